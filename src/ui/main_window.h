#pragma once
// The program's only top-level window: a thin top bar (connection lamp,
// language buttons) over the records page. The connection supervisor lives
// in the same object and owns the instrument objects for the whole run.

#include "comm/hotplug_source.h"
#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"

#include <QDialog>

#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace orvantis {

class InitializationError;
class RecordsPage;

class MainWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int LAMP_HEIGHT = 30;  // px
    static constexpr QSize NORMAL_SIZE{1333, 712};
    static constexpr int POLL_INTERVAL_MS = 1000;
    static constexpr int FIRST_POLL_MS = 300;    // after construction
    static constexpr int ARRIVAL_POLL_MS = 100;  // after an arrival notification

    // The backend outlives the window. `hotplug` starts the source of
    // arrival/removal notifications (empty, or a source that won't start:
    // the polls alone notice changes). Throws ConfigError when the model
    // table can't be used. Built but not shown.
    explicit MainWindow(HidBackend &backend, HotplugFactory hotplug = {}, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The language relay: forwards the choice to the records page,
    // re-words the lamp's tooltip and accessible name, and puts Qt's own
    // texts (its boxes' buttons, the save dialog) in the same language.
    void language(bool chinese);

    // What the lamp tells, in its tooltip and accessible name:
    // "未连接仪器" / "No instrument connected", "仪器已连接" / "Instrument
    // connected", "已找到仪器，但无权限打开" / "Instrument found, but no
    // permission to open it" (the last attempt was refused access to the node).
    enum class LinkState { Disconnected, Connected, NoPermission };
    LinkState link_state() const { return _link_state; }
    static QString link_state_text(LinkState state, bool chinese);

    // One supervisor run: notices whether the instrument is attached and,
    // when it is attached but not ready, makes one initialisation attempt.
    // While ready it also notices a device swapped in on the same node
    // (LinkerUSB::Presence::Replaced), which counts as a removal followed by
    // an arrival. Runs every 1000 ms, 300 ms after construction and 100 ms
    // after each arrival notification; does nothing once the window has been
    // closed. Never throws. An attempt that finds the instrument's node held
    // by another program shows already_opened_text() once (again only after
    // the instrument was absent) and is not counted as a failure.
    void poll();

    // The hot-plug callback: "arrival" or "removal". A removal tears the
    // connection down at once; an arrival lifts a block and polls 100 ms later.
    void _usb_hotplug(const QString &event);

    // The ready predicate handed to the page: the supervisor holds the
    // instrument identified and accepted. Asks nothing of the transport.
    bool ready() const { return _ready; }

    // The notice, in every language, that another program holds the
    // instrument: "Warn" / "Device already opened!" (also the start-up's
    // refusal while another copy runs).
    static QString already_opened_title();
    static QString already_opened_text();

    // The one command that lets the user open the instrument's node: udev
    // reloads and applies its rules when the rule lies where udev reads it
    // (in one of udev_dirs); else the rule installed with the program
    // (`installed`) is copied to /etc/udev/rules.d first. The other form
    // looks in udev's folders and beside the program (<prefix>/lib/udev/rules.d).
    static QString permission_fix_command(const QStringList &udev_dirs, const QString &installed);
    static QString permission_fix_command();

    // Texts of a failed attempt that is not the page's own refusal.
    static QString key_info_failure_cn();
    static QString key_info_failure_en();

    // The supervisor's instrument objects.
    LinkerUSB transport;
    SpectralDevice device{transport};
    ModelTable models;

    // The top bar.
    QLabel *status = nullptr;  // the lamp: image/led_off.png or image/led_on.png
    QPushButton *en = nullptr;
    QPushButton *zh = nullptr;

    // The content area.
    RecordsPage *page = nullptr;

    // Drives poll every 1000 ms.
    QTimer *timer = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void _disconnect();
    void _initialization_failed(const InitializationError &error);
    void _show_lamp(LinkState state);
    // The failure notice; for a node refused for lack of permission a
    // warning that adds the node and the command that mends it.
    void _notify_failure(const QString &cn, const QString &en, const std::optional<QString> &denied_node);
    // Stops the timer, releases the hot-plug filter and closes the transport.
    void _shut_down();

    // The supervisor's state (see the connection supervisor).
    bool _busy = false;
    bool _ready = false;
    int _init_failures = 0;
    bool _failure_notified = false;
    bool _blocked_present = false;
    // The "no permission" line went to stderr; again only after a poll has
    // seen the instrument absent.
    bool _permission_reported = false;
    // "Device already opened!" was said; again only after a poll has seen
    // the instrument absent.
    bool _in_use_reported = false;
    LinkState _link_state = LinkState::Disconnected;
    bool _shut = false;  // set by the close: no poll runs after it
    std::unique_ptr<HotplugSource> _hotplug;  // null without notifications

    QVBoxLayout *_root = nullptr;  // top bar, then the content area
};

}  // namespace orvantis
