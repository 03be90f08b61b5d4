#pragma once
// The colour of a curve's bands, worked out once per record off the GUI
// thread and kept beside the curve: the chromaticity diagram, the dialog's
// comparison line and the hover texts all read that one value. A slot
// travels with its curve, so deleting or moving rows can never pair a row
// with another row's colour.

#include "records/colour.h"
#include "records/read_worker.h"

#include <QList>
#include <QObject>

#include <atomic>
#include <memory>

namespace orvantis {

// One curve's colour: empty while it is being worked out, then fixed.
// Written once, by whichever thread works it out; read by any thread.
class CurveColour {
public:
    CurveColour() = default;
    CurveColour(const CurveColour &) = delete;
    CurveColour &operator=(const CurveColour &) = delete;

    // The colour, or nullptr while it is still being worked out.
    const ColourPoint *point() const noexcept
    {
        return _ready.load(std::memory_order_acquire) ? &_point : nullptr;
    }
    // Sets the colour; only the first call counts.
    void set(const ColourPoint &point) noexcept;

private:
    ColourPoint _point;
    std::atomic<bool> _ready{false};
    std::atomic<bool> _taken{false};
};

// Empty colour places for `count` curves, in one block (freed with the last of
// them), empty.
QList<std::shared_ptr<CurveColour>> colour_slots(qsizetype count);

// The colour of a curve's 31 band values. The one place the dialog's curves
// get their colours from: it counts the colours worked out on the
// application's GUI thread, which the dialog never asks it for.
ColourPoint curve_colour_of(const QList<double> &bands);
qint64 colours_worked_on_gui_thread();

// The colours of a read's records, as the spectrum dialog's curves hold
// their bands (from slot spectrum_start_slot(family, mode), a marker as 0),
// in record order; it stops at a record that can't be decoded.
QList<ColourPoint> record_colours(const ReadResult &result, int family);
// `read`, then on the same thread the colours of what it read, into the
// result's `colours`.
ReadFunction with_colours(ReadFunction read, int family);

// Works out colours on the global thread pool, in batches of BATCH curves,
// and says so on its own thread after each batch. The curves may be deleted
// meanwhile: a task holds its curves' band values and slots, not the curves.
class ColourWorks : public QObject {
    Q_OBJECT

public:
    static constexpr qsizetype BATCH = 2048;

    explicit ColourWorks(QObject *parent = nullptr);
    ~ColourWorks() override;

    struct Job {
        QList<double> bands;
        std::shared_ptr<CurveColour> slot;
    };
    // Starts working out these slots' colours.
    void start(QList<Job> jobs);
    // Batches started and not yet reported done.
    int pending() const { return _pending; }

signals:
    // A batch is done: its slots hold their colours.
    void batch_done();

private:
    class Relay;
    std::shared_ptr<Relay> _relay;
    int _pending = 0;
};

}  // namespace orvantis
