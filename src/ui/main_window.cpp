#include "ui/main_window.h"

#include "records/initialization_error.h"
#include "ui/pages/records_page.h"
#include "ui/prompt.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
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

    // Content area: the records page, told whether the instrument is ready.
    page = new RecordsPage(device, [this] { return _ready; }, this);
    _root->addWidget(page);

    connect(en, &QPushButton::clicked, this, [this] { language(false); });
    connect(zh, &QPushButton::clicked, this, [this] { language(true); });

    // Supervision, last: the periodic poll, arrival/removal notifications
    // (Windows only; elsewhere the polls alone notice changes) and a first
    // poll soon after start rather than after a whole period.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MainWindow::poll);
    timer->start(POLL_INTERVAL_MS);
    // The notification may come after the window is gone: look before calling.
    _hotplug = install_hid_hotplug(this, [window = QPointer<MainWindow>(this)](const QString &event) {
        if (window)
            window->_usb_hotplug(event);
    });
    QTimer::singleShot(FIRST_POLL_MS, this, &MainWindow::poll);

    // Esc rejects the dialog, which closes it without a close event: the
    // same tear-down then runs from here.
    connect(this, &QDialog::finished, this, &MainWindow::_shut_down);
}

MainWindow::~MainWindow()
{
    // Child widgets (the page among them) may refer to device and transport,
    // which as members die before QWidget deletes its children: delete them now.
    while (QWidget *child = findChild<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    transport.close();
}

void MainWindow::language(bool chinese) { page->set_language(chinese); }

QString MainWindow::key_info_failure_cn() { return QStringLiteral("读取关键信息失败!"); }
QString MainWindow::key_info_failure_en() { return QStringLiteral("Failed to read key infomation!"); }

void MainWindow::poll()
{
    if (_busy)
        return;  // an attempt is running (its notice's event loop delivers the timer)
    if (_shut)
        return;  // closed: a poll still pending (the first, an arrival's) must not reopen

    bool present = false;
    try {
        present = transport.device_present();
    } catch (...) {
        present = false;  // a presence query that fails counts as absent
    }

    if (!present) {
        _disconnect();
        _init_failures = 0;
        _failure_notified = false;
        _blocked_present = false;
        return;
    }
    if ((_ready && transport.connected()) || _blocked_present)
        return;

    // One attempt. _busy stays set until any notice has been dismissed.
    _busy = true;
    struct ClearBusy {
        bool &busy;
        ~ClearBusy() { busy = false; }
    } clear_busy{_busy};
    try {
        transport.close();
        transport.open();
        Identity identity;
        try {
            identity = device.identity();
        } catch (...) {
            throw InitializationError(key_info_failure_cn(), key_info_failure_en(), true, std::current_exception());
        }
        page->initialize(identity, models);
        _ready = true;
        _init_failures = 0;
        _failure_notified = false;
        _show_lamp(true);
    } catch (const InitializationError &error) {
        _initialization_failed(error);
    } catch (...) {
        _initialization_failed(
            InitializationError(key_info_failure_cn(), key_info_failure_en(), true, std::current_exception()));
    }
}

void MainWindow::_initialization_failed(const InitializationError &error)
{
    _disconnect();
    ++_init_failures;
    if (!error.retryable()) {
        // Refused: said every time it happens; the block keeps it from repeating.
        _blocked_present = true;
        msg(this, page->chinese, error.cn(), error.en());
    } else if (_init_failures >= 3 && !_failure_notified) {
        _failure_notified = true;
        msg(this, page->chinese, error.cn(), error.en());
    }
}

void MainWindow::_disconnect()
{
    transport.close();
    _ready = false;
    _show_lamp(false);
    page->clear_device();
}

void MainWindow::_usb_hotplug(const QString &event)
{
    if (event == QLatin1String("removal")) {
        _disconnect();  // the counters wait for a poll that sees the instrument gone
        return;
    }
    _blocked_present = false;
    QTimer::singleShot(ARRIVAL_POLL_MS, this, &MainWindow::poll);
}

void MainWindow::_show_lamp(bool on)
{
    status->setPixmap(QPixmap(resource_path(on ? QStringLiteral("image/led_on.png") : QStringLiteral("image/led_off.png"))));
}

void MainWindow::_shut_down()
{
    _shut = true;
    if (timer)
        timer->stop();
    if (_hotplug) {
        _hotplug->close();
        _hotplug.reset();
    }
    transport.close();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    _shut_down();
    QDialog::closeEvent(event);
}

}  // namespace orvantis
