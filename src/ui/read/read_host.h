#pragma once
// Hosts background record reads for one window (the records page, the
// spectrum dialog): the window-modal progress dialog with its Cancel button,
// the worker on the global thread pool, and the handlers that the worker's
// signals reach on the GUI thread. The window supplies what differs: which
// buttons a read disables and what becomes of a loaded result.

#include "records/read_worker.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class QProgressDialog;
class QThreadPool;
class QWidget;

namespace orvantis {

class ReadHost : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(bool enabled)> set_read_enabled;   // the window's buttons
        std::function<void(const ReadResult &)> records_loaded;  // a successful read
        std::function<bool()> chinese;                          // the window's language now
    };

    // owner: the window; parent of the progress dialog and of every message.
    ReadHost(QWidget *owner, Hooks hooks);
    // A read still running is cancelled and waited for: the worker refers to
    // the device, which may go with the window.
    ~ReadHost() override;

    bool running() const { return _read_worker != nullptr; }

    // Disables the buttons, shows the progress dialog (busy until the first
    // report) and starts `function` on the pool. The caller has checked that
    // no read runs and the instrument is ready, and run the pre-import step.
    void start(ReadFunction function);

    // Handlers of the worker's progress, error and finished signals.
    void _read_progress_changed(int value, int total);
    void _read_failed(const ReadFailure &failure);
    void _read_finished();

    std::unique_ptr<ReadWorker> _read_worker;  // empty when no read runs
    QPointer<QProgressDialog> _read_progress;  // empty when no read runs
    QThreadPool *_read_pool;                   // the application's global pool

private:
    QWidget *_owner;
    Hooks _hooks;
};

}  // namespace orvantis
