/*
 * Runs a record read on the thread pool and brings its outcome back to the window. start disables
 * the buttons, shows the progress dialog and queues a worker, whose signals arrive through queued
 * connections so that the handlers touch widgets on the GUI thread. _read_finished ends the read:
 * it drops dialog and worker together and enables the buttons, after which running() is false
 * again.
 */
#include "ui/read/read_host.h"

#include "ui/prompt.h"

#include <QProgressDialog>
#include <QThreadPool>
#include <QWidget>

namespace orvantis {

ReadHost::ReadHost(QWidget *owner, Hooks hooks)
    : QObject(owner), _read_pool(QThreadPool::globalInstance()), _owner(owner), _hooks(std::move(hooks))
{
}

ReadHost::~ReadHost()
{
    if (!_read_worker)
        return;
    // Cut off first, so that nothing the worker still reports reaches a half-destroyed host.
    _read_worker->read_signals()->disconnect(this);
    _read_worker->cancel();
    // tryTake succeeds only for a worker still waiting in the queue. Otherwise waitForDone blocks
    // until the whole pool is idle, other tasks included.
    if (!_read_pool->tryTake(_read_worker.get()))
        _read_pool->waitForDone();
}

void ReadHost::start(ReadFunction function)
{
    const bool chinese = _hooks.chinese();
    _hooks.set_read_enabled(false);

    auto *dialog = new QProgressDialog(_owner);
    dialog->setLabelText(chinese ? QStringLiteral("正在读取记录，请等待……") : QStringLiteral("Reading record, please wait..."));
    dialog->setCancelButtonText(chinese ? QStringLiteral("取消") : QStringLiteral("Cancel"));
    dialog->setRange(0, 0);  // a busy indicator until the first report
    dialog->setWindowModality(Qt::WindowModal);
    // With these on, the dialog would hide itself at value == total, before finished arrives.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->show();

    _read_worker = std::make_unique<ReadWorker>(std::move(function));
    _read_progress = dialog;

    ReadWorker *worker = _read_worker.get();
    ReadSignals *signals_ = worker->read_signals();
    connect(dialog, &QProgressDialog::canceled, this, [worker] { worker->cancel(); });
    connect(signals_, &ReadSignals::progress, this, &ReadHost::_read_progress_changed, Qt::QueuedConnection);
    connect(signals_, &ReadSignals::result, this, [this](const ReadResult &result) { _hooks.records_loaded(result); },
            Qt::QueuedConnection);
    connect(signals_, &ReadSignals::error, this, &ReadHost::_read_failed, Qt::QueuedConnection);
    connect(signals_, &ReadSignals::finished, this, &ReadHost::_read_finished, Qt::QueuedConnection);

    _read_pool->start(worker);
}

void ReadHost::_read_progress_changed(int value, int total)
{
    if (!_read_progress)
        return;
    _read_progress->setRange(0, total);
    _read_progress->setValue(value);
}

void ReadHost::_read_failed(const ReadFailure &failure)
{
    if (failure.cancelled)
        return;
    const Message message = read_failure_message(failure);
    msg(_owner, _hooks.chinese(), message.cn, message.en);
}

void ReadHost::_read_finished()
{
    if (_read_progress) {
        // Closing emits canceled, whose lambda calls the worker through a raw pointer, so the
        // worker is reset only afterwards.
        _read_progress->close();
        _read_progress->deleteLater();
    }
    _read_progress = nullptr;
    _read_worker.reset();
    _hooks.set_read_enabled(true);
}

}  // namespace orvantis
