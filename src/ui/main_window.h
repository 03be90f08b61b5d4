#pragma once
// The program's only top-level window: a thin top bar (connection lamp,
// language buttons) over the records page. The connection supervisor lives
// in the same object and owns the instrument objects for the whole run.

#include "comm/linker_usb.h"
#include "config/config.h"
#include "core/device.h"

#include <QDialog>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace orvantis {

class MainWindow : public QDialog {
    Q_OBJECT

public:
    static constexpr int LAMP_HEIGHT = 30;  // px
    static constexpr QSize NORMAL_SIZE{1333, 712};

    // The backend outlives the window. Throws ConfigError when the model
    // table can't be used. Built but not shown.
    explicit MainWindow(HidBackend &backend, QWidget *parent = nullptr);
    ~MainWindow() override;

    // The language relay: forwards the choice to the records page, nothing else.
    void language(bool chinese);

    // The supervisor's instrument objects.
    LinkerUSB transport;
    SpectralDevice device{transport};
    ModelTable models;

    // The top bar.
    QLabel *status = nullptr;  // the lamp: image/led_off.png or image/led_on.png
    QPushButton *en = nullptr;
    QPushButton *zh = nullptr;

private:
    // The supervisor's state (see the connection supervisor).
    bool _busy = false;
    bool _ready = false;
    int _init_failures = 0;
    bool _failure_notified = false;
    bool _blocked_present = false;

    QVBoxLayout *_root = nullptr;  // top bar, then the content area
};

}  // namespace orvantis
