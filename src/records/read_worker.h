#pragma once
// Reading every stored record off the instrument as one task of a thread
// pool: the work function with its four stages and two cancel checkpoints,
// the runnable that carries it, and the signals that bring its progress,
// result or failure to the thread that started it. No widgets: the records
// page, the spectrum dialog and the command line all read through it.

#include "core/device.h"
#include "records/colour.h"
#include "records/message.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QObject>
#include <QRunnable>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>

namespace orvantis {

// The user stopped the read. Never wrapped in a ReadStageError.
class ReadCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "read cancelled"; }
};

// A read failure tagged with the stage it happened in: "units", "mode",
// "count" or "records". Its message is the cause's.
class ReadStageError : public std::runtime_error {
public:
    ReadStageError(QString stage, std::exception_ptr cause);
    QString stage() const { return _stage; }
    std::exception_ptr cause() const noexcept { return _cause; }

private:
    QString _stage;
    std::exception_ptr _cause;
};

// What a read brings back: the 60 unit numbers, the mode (0 for families
// without one), the raw 196-byte records and, for families 4 and 6, one name
// per record. A read that works out its records' colours as well (the
// spectrum dialog's does, on the pool thread) gives them in `colours`, in
// record order, one per record from the first (fewer when a record can't be
// decoded); other reads leave it empty.
struct ReadResult {
    QList<quint16> unit_numbers;
    int mode = 0;
    QList<QByteArray> records;
    QStringList names;
    QList<ColourPoint> colours = {};
};

// A failed read as a value that crosses threads: whether the user cancelled,
// the stage ("records" for a failure outside any stage) and whether the
// stage's cause was a record-name failure. `error` keeps the exception.
struct ReadFailure {
    bool cancelled = false;
    QString stage;
    bool name_failure = false;
    std::exception_ptr error;

    static ReadFailure from(std::exception_ptr error);
};

// The message of a failed (not cancelled) read, by stage and cause.
Message read_failure_message(const ReadFailure &failure);
// The message when loaded records can't become rows or curves.
Message load_failure_message();

// Records the record memory can hold: it runs from 0x80000000 up to the
// name memory at 0xC0000000. A larger count can only be a wrong one.
inline constexpr quint32 MAX_RECORD_COUNT = (NAME_MEMORY - RECORD_MEMORY) / RECORD_SIZE;

// cancelled(): whether the user asked to stop; report(done, total): after
// every memory block.
using CancelTest = std::function<bool()>;
using ReadFunction = std::function<ReadResult(const CancelTest &cancelled, const SpectralDevice::Progress &report)>;

// Told the record count once the count stage has read it, before the first block.
using CountReport = std::function<void(quint32 count)>;

// The work function of a read from `device` for layout family `family`:
// checkpoint, "units", "mode" (families 1 and 4 only), checkpoint, "count"
// (a count beyond MAX_RECORD_COUNT fails there), "records" (nothing read for
// a count of 0). A stage's failure is thrown as ReadStageError; ReadCancelled,
// from a checkpoint or from report, passes unwrapped. `counted`, when given,
// hears the count between the count and the records stages (a failure it
// throws passes unwrapped, like a cancel). With `first` (0-based), the
// records stage reads only records first .. count - 1 (and their names).
//
// With `chunk`, the records stage reads RECORDS_PER_CHUNK records (and their
// names) at a time and hands each batch to `chunk` at once, with the result
// so far (units and mode; no records) and the 0-based index of the batch's
// first record; the result then holds no records. The blocks asked are the
// same as in one read (a batch is a whole number of blocks), only the names
// come after each batch's records; progress counts over the whole read. A
// failure `chunk` throws passes unwrapped.
using RecordChunk = std::function<void(const ReadResult &so_far, quint32 first, RecordSet &&batch)>;
// A batch is a whole number of blocks (64 records are 49 record blocks and 4
// name blocks), small enough that its rows are written within a second.
inline constexpr quint32 RECORDS_PER_CHUNK = 64 * 16;
ReadResult read_records_from(SpectralDevice &device, int family, const CancelTest &cancelled,
                             const SpectralDevice::Progress &report, const CountReport &counted = {},
                             quint32 first = 0, const RecordChunk &chunk = {});

// The work function over read_records_from, for a ReadWorker.
ReadFunction record_reader(SpectralDevice &device, int family);

// The four signals of one read. Emitted on the pool thread; a receiver on
// another thread gets them queued, in the order of emission: progress
// reports, then result or error, then finished.
class ReadSignals : public QObject {
    Q_OBJECT

signals:
    void result(const orvantis::ReadResult &result);
    void error(const orvantis::ReadFailure &failure);
    void progress(int value, int total);
    void finished();
};

// One read as a pool task. Not deleted by the pool: its host keeps it (and
// so its signals and cancel flag) until `finished` has been handled.
class ReadWorker : public QRunnable {
public:
    explicit ReadWorker(ReadFunction function);
    ~ReadWorker() override;

    // Emits exactly one of result and error, then finished.
    void run() override;
    // Asks the read to stop at its next checkpoint. Any thread.
    void cancel() noexcept { cancel_event.store(true); }

    // The read's signals (named so because `signals` is a Qt keyword).
    ReadSignals *read_signals() const { return _signals.get(); }

    ReadFunction function;
    std::atomic<bool> cancel_event{false};

    // The progress callback handed to the work function: ReadCancelled when
    // the flag is set, otherwise progress(value, total).
    void _progress(int value, int total);

private:
    // Shared with run() while it emits, so the object outlives the last
    // emission even when the host lets go of the worker first; destroyed on
    // its own thread.
    std::shared_ptr<ReadSignals> _signals;
};

}  // namespace orvantis

Q_DECLARE_METATYPE(orvantis::ReadResult)
Q_DECLARE_METATYPE(orvantis::ReadFailure)
