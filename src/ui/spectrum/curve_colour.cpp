/*
 * Works out curve colours and hands them from thread to thread. ColourWorks::start cuts its jobs
 * into batches for the global pool; a task fills its slots through CurveColour::set, then posts a
 * report through the shared relay to the relay's thread, where the pending count drops and
 * batch_done is emitted. record_colours serves reads instead: with_colours runs it right after the
 * read, on the same thread. Both routes go through curve_colour_of, which counts the calls made on
 * the GUI thread.
 */
#include "ui/spectrum/curve_colour.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <exception>
#include <utility>

namespace orvantis {

namespace {

std::atomic<qint64> gui_thread_colours{0};

bool on_gui_thread()
{
    const QCoreApplication *app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

void CurveColour::set(const ColourPoint &point) noexcept
{
    bool expected = false;
    // Claiming comes before writing, so two racing calls can't both write _point; the loser
    // returns at once, perhaps before the winner's colour can be read.
    if (!_taken.compare_exchange_strong(expected, true, std::memory_order_acq_rel))
        return;
    _point = point;
    // Pairs with the acquire load in point(): a thread that sees true here also sees the whole of
    // _point.
    _ready.store(true, std::memory_order_release);
}

QList<std::shared_ptr<CurveColour>> colour_slots(qsizetype count)
{
    QList<std::shared_ptr<CurveColour>> made;
    if (count <= 0)
        return made;
    // Each pointer made from this shares the block's reference count but points at its own
    // element.
    const std::shared_ptr<CurveColour[]> block(new CurveColour[std::size_t(count)]);
    made.reserve(count);
    for (qsizetype i = 0; i < count; ++i)
        made.append(std::shared_ptr<CurveColour>(block, &block[std::size_t(i)]));
    return made;
}

ColourPoint curve_colour_of(const QList<double> &bands)
{
    if (on_gui_thread())
        gui_thread_colours.fetch_add(1, std::memory_order_relaxed);
    return colour_of(bands);
}

qint64 colours_worked_on_gui_thread() { return gui_thread_colours.load(std::memory_order_relaxed); }

QList<ColourPoint> record_colours(const ReadResult &result, int family)
{
    QList<ColourPoint> colours;
    colours.reserve(result.records.size());
    const int start = spectrum_start_slot(family, result.mode);
    try {
        for (const QByteArray &raw : result.records)
            colours.append(curve_colour_of(spectrum_values(record_floats(raw, false), start)));
    } catch (const std::exception &) {
        // The dialog says so when it loads that record; the colours before it stand.
    }
    return colours;
}

ReadFunction with_colours(ReadFunction read, int family)
{
    return [read = std::move(read), family](const CancelTest &cancelled, const SpectralDevice::Progress &report) {
        ReadResult result = read(cancelled, report);
        result.colours = record_colours(result, family);
        return result;
    };
}

// Lives on the thread of its ColourWorks, for as long as a task holds it;
// the tasks report through it, so none refers to a ColourWorks gone meanwhile.
class ColourWorks::Relay : public QObject {
public:
    QPointer<ColourWorks> works;
};

// The last holder of the relay may be a pool task, so deleteLater leaves the deletion to the
// relay's own thread.
ColourWorks::ColourWorks(QObject *parent)
    : QObject(parent), _relay(new Relay, [](Relay *relay) { relay->deleteLater(); })
{
    _relay->works = this;
}

ColourWorks::~ColourWorks() = default;

void ColourWorks::start(QList<Job> jobs)
{
    // 5000 jobs make batches of 2048, 2048 and 904.
    for (qsizetype first = 0; first < jobs.size(); first += BATCH) {
        QList<Job> batch = jobs.mid(first, BATCH);
        ++_pending;
        QThreadPool::globalInstance()->start([batch = std::move(batch), relay = _relay] {
            for (const Job &job : batch)
                job.slot->set(curve_colour_of(job.bands));
            QMetaObject::invokeMethod(
                relay.get(),
                [relay = relay.get()] {
                    if (ColourWorks *works = relay->works) {
                        --works->_pending;
                        emit works->batch_done();
                    }
                },
                Qt::QueuedConnection);
        });
    }
}

}  // namespace orvantis
