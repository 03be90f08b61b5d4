#pragma once
// The progress of a read on standard error: records done, their total and
// records per second, counted from the memory blocks read. On a terminal one
// bar line redrawn in place; elsewhere (a pipe, a log file) a plain line each
// time another 10 % is done. On a terminal the bar also shows the time left
// once 2 % is read. Quiet, it shows nothing at all.

#include "cli/console.h"

#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>

namespace orvantis::cli {

class ReadProgress {
public:
    // A bar is never wider than `columns` - 1 terminal columns (the last
    // one left free, so that no terminal wraps it).
    ReadProgress(const Console &console, bool chinese, bool quiet = false, int columns = 80);

    // The read knows how many records it reads: the clock starts.
    void counted(quint32 records);
    // After each memory block: `done` of `total` blocks (records, then names).
    void blocks(int done, int total);
    // The read ended (either way): a bar line gets its line end.
    void end();

    // Records a block count stands for: proportional, all of them at the last block.
    static quint32 records_done(quint32 records, int done, int total);
    // The texts drawn: "[#####-----]  50%  18/36 records  120 records/s" on a
    // terminal, with "  0:42 left" once `left_s` is 0 or more, and
    // "Reading records: 50% (18/36), 120 records/s" elsewhere. Within
    // `columns` (0: no limit) a narrower bar, then no rate, then no time
    // left, then no bar; cut at the end as a last resort.
    static QString bar_text(bool chinese, quint32 done, quint32 records, int percent, qint64 rate,
                            qint64 left_s = -1, int columns = 0);
    // Terminal columns `text` takes: two for a wide (CJK) character.
    static int display_width(const QString &text);
    // Seconds left at `elapsed_ns` with `done` of `total` blocks read; -1
    // below 2 % or at the end.
    static qint64 seconds_left(qint64 elapsed_ns, int done, int total);
    static QString line_text(bool chinese, quint32 done, quint32 records, int percent, qint64 rate);

private:
    const Console &_console;
    bool _chinese;
    bool _quiet;
    int _columns;
    quint32 _records = 0;
    QElapsedTimer _clock;
    int _last_decile = 0;      // plain lines: tenths already reported
    qint64 _last_draw_ms = -1; // bar: when it was last drawn
    QString _last_bar;
    bool _bar_open = false;    // a bar line waits for its line end
};

// The pages of a report as they are drawn, on standard error: on a terminal
// one line redrawn in place ("Drawing the report: 40% (400/1001 pages)"),
// elsewhere that line each time another 10 % is done. Quiet: nothing.
class PageProgress {
public:
    PageProgress(const Console &console, bool chinese, bool quiet = false);
    void pages(int done, int total);
    void end();
    static QString text(bool chinese, int done, int total);

private:
    const Console &_console;
    bool _chinese;
    bool _quiet;
    int _last_decile = 0;
    QElapsedTimer _clock;  // the line is redrawn at most every REDRAW_MS
    bool _line_open = false;
};

}  // namespace orvantis::cli
