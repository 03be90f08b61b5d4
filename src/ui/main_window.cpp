#include "ui/main_window.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace orvantis {

// The steps below run in this order on purpose: the supervisor's pieces
// slot in between them, and the page needs the device before it exists.
MainWindow::MainWindow(HidBackend &backend, QWidget *parent) : QDialog(parent), transport(backend)
{
    // Frame. The title is the same in both languages.
    setWindowTitle(QStringLiteral("Orvantis V1.04"));
    setWindowIcon(QIcon(resource_path(QStringLiteral("image/app_icon_trimmed.ico"))));
    resize(NORMAL_SIZE);  // the size a restore from maximised returns to
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);

    // Instrument objects: the transport starts closed and the device wraps
    // it (both members); the model table is read now, once per run.
    models = load_models();

    // Top bar: lamp, a wide gap, the two language buttons.
    _root = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    status = new QLabel(this);
    status->setFixedHeight(LAMP_HEIGHT);
    status->setAlignment(Qt::AlignCenter);
    status->setPixmap(QPixmap(resource_path(QStringLiteral("image/led_off.png"))));
    en = new QPushButton(QStringLiteral("English"), this);
    zh = new QPushButton(QStringLiteral("中文"), this);
    bar->addWidget(status, 1);
    bar->addStretch(30);
    bar->addWidget(en, 4);
    bar->addWidget(zh, 4);
    _root->addLayout(bar);

    // Content area: the records page goes here, created with this window as
    // parent and added to _root under the bar without a stretch factor.

    connect(en, &QPushButton::clicked, this, [this] { language(false); });
    connect(zh, &QPushButton::clicked, this, [this] { language(true); });

    // Poll timer, hot-plug filter and the first poll go here, last.
}

MainWindow::~MainWindow()
{
    // Child widgets (the page among them) may refer to device and transport,
    // which as members die before QWidget deletes its children: delete them now.
    while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    transport.close();
}

void MainWindow::language(bool chinese)
{
    // The records page's set_language(chinese) is called from here once the
    // page exists; nothing else changes with the language.
    Q_UNUSED(chinese);
}

}  // namespace orvantis
