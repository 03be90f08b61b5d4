/*
 * Turns the block counts of a read and the page counts of a report into progress text for a
 * Console. For a read, counted sets the record total and starts the clock, blocks derives percent,
 * records, rate and time left from them, and end closes a bar line still open. The text builders
 * are static and touch no state; blocks and pages remember what was last shown, or when, to decide
 * whether to show more. A terminal line is redrawn after a carriage return, while other outputs
 * get a new line per tenth reached.
 */
#include "cli/progress.h"

#include <algorithm>
#include <utility>
#include <cmath>

namespace orvantis::cli {

namespace {

constexpr int BAR_WIDTH = 30;      // characters between the brackets
// Holds for the read's bar and the report's page line alike; the last block or page isn't held
// back by it.
constexpr qint64 REDRAW_MS = 100;  // a bar is redrawn at most this often

}  // namespace

// At least 2 columns are kept, since bar_text takes 0 as no limit and needs room for one character
// beside the free last column. The console is held by reference and must outlive this object.
ReadProgress::ReadProgress(const Console &console, bool chinese, bool quiet, int columns)
    : _console(console), _chinese(chinese), _quiet(quiet), _columns(std::max(columns, 2))
{
}

int ReadProgress::display_width(const QString &text)
{
    int width = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // East Asian wide and fullwidth ranges of the BMP (the texts drawn
        // hold nothing else that is wide).
        const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                          (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                          (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) || (u >= 0xFFE0 && u <= 0xFFE6);
        // Counted per UTF-16 unit: surrogates lie outside these ranges, so a pair adds 1 + 1 = 2
        // columns.
        width += wide ? 2 : 1;
    }
    return width;
}

qint64 ReadProgress::seconds_left(qint64 elapsed_ns, int done, int total)
{
    // Multiplied in 64 bits, as an int could overflow. Of 1000 blocks, the first estimate comes at
    // block 20.
    if (total <= 0 || done >= total || qint64(done) * 100 < qint64(total) * 2 || done <= 0)
        return -1;
    // At the pace so far, in whole seconds rounded up.
    const double left_ns = double(elapsed_ns) * double(total - done) / double(done);
    // 100 of 1000 blocks in 5.01 s leave 900 blocks, or 45.09 s, given as 46.
    return qint64(std::ceil(left_ns / 1e9));
}

void ReadProgress::counted(quint32 records)
{
    _records = records;
    _clock.start();
}

quint32 ReadProgress::records_done(quint32 records, int done, int total)
{
    if (total <= 0 || done >= total)
        return records;
    // Rounded down, with the product in 64 bits: 36 records at 7 of 10 blocks give 252 / 10 = 25.
    return quint32(quint64(records) * quint64(std::max(done, 0)) / quint64(total));
}

QString ReadProgress::bar_text(bool chinese, quint32 done, quint32 records, int percent, qint64 rate, qint64 left_s,
                               int columns)
{
    const QString counts = chinese ? QStringLiteral("%1/%2 条记录").arg(done).arg(records)
                                   : QStringLiteral("%1/%2 records").arg(done).arg(records);
    const QString speed = chinese ? QStringLiteral("%1 条/秒").arg(rate) : QStringLiteral("%1 records/s").arg(rate);
    QString left;
    if (left_s >= 0) {
        // Minutes don't roll over into hours: 3700 s reads 61:40.
        const QString time = QStringLiteral("%1:%2").arg(left_s / 60).arg(left_s % 60, 2, 10, QLatin1Char('0'));
        left = chinese ? QStringLiteral("剩余 %1").arg(time) : QStringLiteral("%1 left").arg(time);
    }
    const auto compose = [&](int bar_width, bool with_rate, bool with_left) {
        QString text;
        if (bar_width > 0) {
            const int filled = std::clamp(percent, 0, 100) * bar_width / 100;
            text = QStringLiteral("[%1%2] ").arg(QString(filled, QLatin1Char('#')), QString(bar_width - filled, QLatin1Char('-')));
        }
        // The percentage is padded to three characters, so the counts don't shift as it grows from
        // 9 to 10 or to 100.
        text += QStringLiteral("%1%  ").arg(percent, 3) + counts;
        if (with_rate)
            text += QStringLiteral("  ") + speed;
        if (with_left && !left.isEmpty())
            text += QStringLiteral("  ") + left;
        return text;
    };
    QString text = compose(BAR_WIDTH, true, true);
    if (columns <= 0)
        return text;
    const int room = columns - 1;
    const int excess = display_width(text) - room;
    if (excess <= 0)
        return text;
    constexpr int NARROWEST_BAR = 10;
    // Each bar character given up saves one column. A text of 78 columns in a terminal of 70 has
    // room for 69, an excess of 9, so the bar shrinks from 30 to 21.
    const int narrower = BAR_WIDTH - excess;
    if (narrower >= NARROWEST_BAR)
        return compose(narrower, true, true);
    for (const auto &[with_rate, with_left] : {std::pair{false, true}, std::pair{false, false}}) {
        text = compose(NARROWEST_BAR, with_rate, with_left);
        const int over = display_width(text) - room;
        // In a terminal of 50 columns, that same text with a bar of 10 and no rate takes 43 of the
        // 49 free; over is -6 and the bar grows to 16.
        if (over <= 0)  // the bar takes back what is left over
            return compose(std::min(BAR_WIDTH, NARROWEST_BAR - over), with_rate, with_left);
    }
    text = compose(0, false, false);
    while (!text.isEmpty() && display_width(text) > room)
        text.chop(1);
    return text;
}

QString ReadProgress::line_text(bool chinese, quint32 done, quint32 records, int percent, qint64 rate)
{
    return chinese ? QStringLiteral("正在读取记录：%1%（%2/%3），%4 条/秒").arg(percent).arg(done).arg(records).arg(rate)
                   : QStringLiteral("Reading records: %1% (%2/%3), %4 records/s")
                         .arg(percent)
                         .arg(done)
                         .arg(records)
                         .arg(rate);
}

void ReadProgress::blocks(int done, int total)
{
    if (total <= 0 || _quiet)
        return;
    const int percent = int(qint64(std::clamp(done, 0, total)) * 100 / total);
    const quint32 records = records_done(_records, done, total);
    // Before counted the clock isn't valid; time and rate are then 0 and nothing is divided by
    // zero.
    const qint64 elapsed_ns = _clock.isValid() ? _clock.nsecsElapsed() : 0;
    const qint64 elapsed_ms = elapsed_ns / 1'000'000;
    // From nanoseconds: a read without wire delays can end within a millisecond.
    const qint64 rate = elapsed_ns > 0 ? qint64(double(records) * 1e9 / double(elapsed_ns)) : 0;
    const bool last = done >= total;

    if (!_console.terminal) {
        const int decile = percent / 10;
        // Starting from 0, nothing is told below 10 %, and a jump from 8 % to 35 % gives one line,
        // not three.
        if (decile <= _last_decile)
            return;
        _last_decile = decile;
        _console.tell(line_text(_chinese, records, _records, percent, rate));
        return;
    }
    // Redrawn when it changed, but not for every block of a fast read.
    if (!last && _last_draw_ms >= 0 && elapsed_ms - _last_draw_ms < REDRAW_MS)
        return;
    const QString text =
        bar_text(_chinese, records, _records, percent, rate, seconds_left(elapsed_ns, done, total), _columns);
    // The draw time stays as it was here, so the next text that differs needn't wait another
    // interval.
    if (text == _last_bar)
        return;
    _last_draw_ms = elapsed_ms;
    // Padded to the last bar's width, so nothing of a longer one stays
    // behind, and never past the terminal's last column but one.
    const int pad = std::max(0, std::min(display_width(_last_bar), _columns - 1) - display_width(text));
    _console.tell_partial(QLatin1Char('\r') + text + QString(pad, QLatin1Char(' ')));
    // Kept without its padding: those spaces have already wiped the older tail, so the next pad
    // needs only this text's own width.
    _last_bar = text;
    _bar_open = true;
}

void ReadProgress::end()
{
    // Without the line end, the next message would start on the bar's line. A second call adds
    // nothing, as the flag is cleared.
    if (_bar_open)
        _console.tell_partial(QStringLiteral("\n"));
    _bar_open = false;
}

PageProgress::PageProgress(const Console &console, bool chinese, bool quiet)
    : _console(console), _chinese(chinese), _quiet(quiet)
{
}

QString PageProgress::text(bool chinese, int done, int total)
{
    const int percent = total > 0 ? int(qint64(std::clamp(done, 0, total)) * 100 / total) : 100;
    return chinese ? QStringLiteral("正在绘制报告：%1%（%2/%3 页）").arg(percent).arg(done).arg(total)
                   : QStringLiteral("Drawing the report: %1% (%2/%3 pages)").arg(percent).arg(done).arg(total);
}

void PageProgress::pages(int done, int total)
{
    if (_quiet || total <= 0)
        return;
    if (!_console.terminal) {
        const int decile = int(qint64(std::clamp(done, 0, total)) * 10 / total);
        if (decile <= _last_decile)
            return;
        _last_decile = decile;
        _console.tell(text(_chinese, done, total));
        return;
    }
    // The clock isn't valid before the first draw, so the first call always gets through.
    if (done < total && _clock.isValid() && _clock.elapsed() < REDRAW_MS)
        return;
    // Restarted at each draw, so it measures the time since the last one, unlike the read's clock,
    // which runs on for the rate.
    _clock.start();
    // The texts only grow as pages are done: nothing of an earlier one stays.
    _console.tell_partial(QLatin1Char('\r') + text(_chinese, done, total));
    _line_open = true;
}

void PageProgress::end()
{
    if (_line_open)
        _console.tell_partial(QStringLiteral("\n"));
    _line_open = false;
}

}  // namespace orvantis::cli
