#include "cli/progress.h"

#include <algorithm>
#include <cmath>

namespace orvantis::cli {

namespace {

constexpr int BAR_WIDTH = 30;      // characters between the brackets
constexpr qint64 REDRAW_MS = 100;  // a bar is redrawn at most this often

}  // namespace

ReadProgress::ReadProgress(const Console &console, bool chinese, bool quiet)
    : _console(console), _chinese(chinese), _quiet(quiet)
{
}

qint64 ReadProgress::seconds_left(qint64 elapsed_ns, int done, int total)
{
    if (total <= 0 || done >= total || qint64(done) * 100 < qint64(total) * 2 || done <= 0)
        return -1;
    // At the pace so far, in whole seconds rounded up.
    const double left_ns = double(elapsed_ns) * double(total - done) / double(done);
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
    return quint32(quint64(records) * quint64(std::max(done, 0)) / quint64(total));
}

QString ReadProgress::bar_text(bool chinese, quint32 done, quint32 records, int percent, qint64 rate, qint64 left_s)
{
    const int filled = std::clamp(percent, 0, 100) * BAR_WIDTH / 100;
    const QString bar = QString(filled, QLatin1Char('#')) + QString(BAR_WIDTH - filled, QLatin1Char('-'));
    QString text = chinese ? QStringLiteral("[%1] %2%  %3/%4 条记录  %5 条/秒").arg(bar).arg(percent, 3).arg(done).arg(records).arg(rate)
                           : QStringLiteral("[%1] %2%  %3/%4 records  %5 records/s")
                                 .arg(bar)
                                 .arg(percent, 3)
                                 .arg(done)
                                 .arg(records)
                                 .arg(rate);
    if (left_s >= 0) {
        const QString left = QStringLiteral("%1:%2").arg(left_s / 60).arg(left_s % 60, 2, 10, QLatin1Char('0'));
        text += chinese ? QStringLiteral("  剩余 %1").arg(left) : QStringLiteral("  %1 left").arg(left);
    }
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
    const qint64 elapsed_ns = _clock.isValid() ? _clock.nsecsElapsed() : 0;
    const qint64 elapsed_ms = elapsed_ns / 1'000'000;
    // From nanoseconds: a read without wire delays can end within a millisecond.
    const qint64 rate = elapsed_ns > 0 ? qint64(double(records) * 1e9 / double(elapsed_ns)) : 0;
    const bool last = done >= total;

    if (!_console.terminal) {
        const int decile = percent / 10;
        if (decile <= _last_decile)
            return;
        _last_decile = decile;
        _console.tell(line_text(_chinese, records, _records, percent, rate));
        return;
    }
    // Redrawn when it changed, but not for every block of a fast read.
    if (!last && _last_draw_ms >= 0 && elapsed_ms - _last_draw_ms < REDRAW_MS)
        return;
    const QString text = bar_text(_chinese, records, _records, percent, rate, seconds_left(elapsed_ns, done, total));
    if (text == _last_bar)
        return;
    _last_draw_ms = elapsed_ms;
    // Padded to the last bar's length, so nothing of a longer one stays behind.
    _console.tell_partial(QLatin1Char('\r') + text.leftJustified(_last_bar.size()));
    _last_bar = text;
    _bar_open = true;
}

void ReadProgress::end()
{
    if (_bar_open)
        _console.tell_partial(QStringLiteral("\n"));
    _bar_open = false;
}

}  // namespace orvantis::cli
