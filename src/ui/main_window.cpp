#include "ui/main_window.h"

#include "config/qt_translation.h"
#include "records/access_denied.h"
#include "records/acceptance.h"
#include "records/initialization_error.h"
#include "ui/pages/records_page.h"
#include "ui/prompt.h"
#include "ui/widgets/keys.h"

#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace orvantis {

namespace {

// One line of diagnosis for a user who started the program from a terminal
// (UTF-8 everywhere, as the command line writes; the local 8-bit encoding of
// Windows has no Chinese).
void tell_stderr(const QString &line)
{
    std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    std::fflush(stderr);
}

}  // namespace

// The steps below run in this order on purpose: the supervisor's pieces
// slot in between them, and the page needs the device before it exists.
MainWindow::MainWindow(HidBackend &backend, HotplugFactory hotplug, QWidget *parent)
    : QDialog(parent), transport(backend)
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
    _show_lamp(LinkState::Disconnected);
    en = new QPushButton(QStringLiteral("English"), this);
    zh = new QPushButton(QStringLiteral("中文"), this);
    // A dialog presses its default button on Return, wherever the key was
    // typed (the table, a name editor): no button here may become one.
    for (QPushButton *button : {en, zh}) {
        button->setAutoDefault(false);
        button->setDefault(false);
        press_on_return(button);  // the focused button, and only it
    }
    bar->addWidget(status, 1);
    bar->addStretch(30);
    bar->addWidget(en, 4);
    bar->addWidget(zh, 4);
    _root->addLayout(bar);

    // Content area: the records page, told whether the instrument is ready.
    page = new RecordsPage(device, [this] { return _ready; }, this);
    _root->addWidget(page);
    // Qt's own buttons and dialogs speak the window's language too.
    use_qt_translation(page->chinese);

    connect(en, &QPushButton::clicked, this, [this] { language(false); });
    connect(zh, &QPushButton::clicked, this, [this] { language(true); });

    // Supervision, last: the periodic poll, arrival/removal notifications
    // (where the source starts; otherwise the polls alone notice changes)
    // and a first poll soon after start rather than after a whole period.
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &MainWindow::poll);
    timer->start(POLL_INTERVAL_MS);
    if (hotplug) {
        // The notification may come after the window is gone: look before calling.
        _hotplug = hotplug([this] { return static_cast<quintptr>(winId()); },
                           [window = QPointer<MainWindow>(this)](const QString &event) {
                               if (window)
                                   window->_usb_hotplug(event);
                           });
    }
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

void MainWindow::language(bool chinese)
{
    page->set_language(chinese);
    use_qt_translation(chinese);
    _show_lamp(_link_state);
}

QString MainWindow::link_state_text(LinkState state, bool chinese)
{
    switch (state) {
    case LinkState::Connected:
        return chinese ? QStringLiteral("仪器已连接") : QStringLiteral("Instrument connected");
    case LinkState::NoPermission:
        return chinese ? QStringLiteral("已找到仪器，但无权限打开")
                       : QStringLiteral("Instrument found, but no permission to open it");
    case LinkState::Disconnected:
        break;
    }
    return chinese ? QStringLiteral("未连接仪器") : QStringLiteral("No instrument connected");
}

QString MainWindow::already_opened_title() { return QStringLiteral("Warn"); }
QString MainWindow::already_opened_text() { return QStringLiteral("Device already opened!"); }

QString MainWindow::key_info_failure_cn() { return identification_failure_message().cn; }
QString MainWindow::key_info_failure_en() { return identification_failure_message().en; }

void MainWindow::poll()
{
    if (_busy)
        return;  // an attempt is running (its notice's event loop delivers the timer)
    if (_shut)
        return;  // closed: a poll still pending (the first, an arrival's) must not reopen

    LinkerUSB::Presence presence = LinkerUSB::Presence::Absent;
    try {
        presence = transport.presence();
    } catch (...) {
        presence = LinkerUSB::Presence::Absent;  // a presence query that fails counts as absent
    }

    if (presence == LinkerUSB::Presence::Absent) {
        _disconnect();
        _init_failures = 0;
        _failure_notified = false;
        _blocked_present = false;
        _permission_reported = false;
        _in_use_reported = false;
        return;
    }
    if (_ready && transport.connected()) {
        // The open node now belongs to another device (the old one was
        // pulled and this one plugged in within one period): what the window
        // shows is no longer true.
        if (presence == LinkerUSB::Presence::Replaced) {
            _usb_hotplug(QStringLiteral("removal"));
            _usb_hotplug(QStringLiteral("arrival"));
        }
        return;
    }
    if (_blocked_present)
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
        page->update_instrument_state();
        _init_failures = 0;
        _failure_notified = false;
        _show_lamp(LinkState::Connected);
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

    // Another program (of any user) holds the instrument's node: said once,
    // as at start-up, until the instrument has been seen absent. It is no
    // failure of the attempt; the polls go on and take the instrument once
    // the other program lets it go.
    if (node_in_use(error.cause())) {
        if (!_in_use_reported) {
            _in_use_reported = true;
            const QString text = already_opened_text();
            tell_stderr(text);
            prompt().information(this, already_opened_title(), text);
        }
        return;
    }

    ++_init_failures;

    // Access to the node refused: only the user can mend that, so the lamp,
    // stderr and the notice say how.
    QString cn = error.cn();
    QString en = error.en();
    const std::optional<QString> node = permission_denied_node(error.cause());
    if (node) {
        _show_lamp(LinkState::NoPermission);
        page->show_no_permission(*node);
        if (!_permission_reported) {
            _permission_reported = true;
            tell_stderr(no_permission_text(page->chinese, *node));
        }
        cn += QLatin1Char('\n') + no_permission_text(true, *node);
        en += QLatin1Char('\n') + no_permission_text(false, *node);
    }

    if (!error.retryable()) {
        // Refused: said every time it happens; the block keeps it from repeating.
        _blocked_present = true;
        _notify_failure(cn, en, node);
    } else if (_init_failures >= 3 && !_failure_notified) {
        _failure_notified = true;
        _notify_failure(cn, en, node);
    }
}

void MainWindow::_notify_failure(const QString &cn, const QString &en, const std::optional<QString> &denied_node)
{
    if (!denied_node) {
        msg(this, page->chinese, cn, en);
        return;
    }
    const bool chinese = page->chinese;
    prompt().warning(this, chinese ? QStringLiteral("提示") : QStringLiteral("Tip"), chinese ? cn : en,
                     {*denied_node, permission_fix_command()});
}

QString MainWindow::permission_fix_command(const QStringList &udev_dirs, const QString &installed)
{
    const QString reload = QStringLiteral("sudo udevadm control --reload-rules && sudo udevadm trigger");
    const QString name = QFileInfo(installed).fileName();
    for (const QString &dir : udev_dirs)
        if (QFileInfo(QDir(dir).filePath(name)).isFile())
            return reload;
    const QString source = installed.contains(QLatin1Char(' ')) ? QLatin1Char('\'') + installed + QLatin1Char('\'') : installed;
    return QStringLiteral("sudo cp %1 /etc/udev/rules.d/ && ").arg(source) + reload;
}

QString MainWindow::permission_fix_command()
{
    const QString rule = QStringLiteral("70-orvantis.rules");
    // Installed: <prefix>/bin/orvantis and <prefix>/lib/udev/rules.d; in a
    // build tree the packaging folder's copy.
    QString installed = QDir(application_dir()).absoluteFilePath(QStringLiteral("../lib/udev/rules.d/") + rule);
    if (!QFileInfo(installed).isFile())
        installed = QStringLiteral("packaging/linux/") + rule;
    return permission_fix_command({QStringLiteral("/etc/udev/rules.d"), QStringLiteral("/usr/lib/udev/rules.d"),
                                   QStringLiteral("/lib/udev/rules.d")},
                                  QDir::cleanPath(installed));
}

void MainWindow::_disconnect()
{
    transport.close();
    _ready = false;
    _show_lamp(LinkState::Disconnected);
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

void MainWindow::_show_lamp(LinkState state)
{
    _link_state = state;
    const bool on = state == LinkState::Connected;
    status->setPixmap(QPixmap(resource_path(on ? QStringLiteral("image/led_on.png") : QStringLiteral("image/led_off.png"))));
    // The page is built after the lamp; until then the program's first language.
    const QString text = link_state_text(state, page ? page->chinese : true);
    status->setToolTip(text);
    status->setAccessibleName(text);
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
