#pragma once
// Where the command line writes and how it waits: standard output for what
// was asked (--list, --help, --version), standard error for progress and
// every message. Tests hand in files and a pause of their own.

#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdio>
#include <functional>

namespace orvantis::cli {

// A standard output the program was started without (">&-") stays
// unwritable: its descriptor is taken by /dev/null opened read-only, so that
// writes fail (EBADF) and no file or socket opened later becomes "standard
// output". The entry point calls it first, before anything opens a file.
void keep_standard_output_closed();

// Writes to a pipe whose reader has gone fail (EPIPE) instead of ending the
// process with SIGPIPE. Nothing to do on Windows.
void failed_writes_not_signals();

// Whether a window system is named: always on Windows and macOS; elsewhere
// when DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM is set or argv names a
// platform or display (-platform, -display, one dash or two).
bool window_system_named(int argc, const char *const *argv);
// Whether the window can reach a window system: always on Windows and
// macOS; elsewhere when QT_QPA_PLATFORM is set or argv names a platform or
// display (taken at their word), or the server WAYLAND_DISPLAY or DISPLAY
// names takes a connection (a local socket; for a DISPLAY with a host, TCP
// within two seconds).
bool window_system_reachable(int argc, const char *const *argv);

// One message as it leaves for its stream, always in one write so that no
// character is cut between two: to a console (`console`) as UTF-16 `text`
// for WriteConsoleW, which shows it whatever the console's code page; to a
// file or pipe as `bytes`, UTF-8 (`utf8`, Windows) or the locale's encoding.
// A line end is "\n" and part of the same write.
struct Outgoing {
    bool console = false;
    QString text;
    QByteArray bytes;
};
Outgoing outgoing_text(const QString &text, bool line_end, bool console, bool utf8);
// Bytes for `out` (a list, CSV, JSON, a workbook): as they are, except to a
// console, which is given their text (UTF-8 decoded).
Outgoing outgoing_bytes(const QByteArray &bytes, bool console);

struct Console {
    std::FILE *out = stdout;
    std::FILE *err = stderr;
    // `err` is a terminal: progress is one bar line redrawn in place,
    // otherwise a plain line at every 10 %.
    bool terminal = false;
    // `out` is a terminal (a workbook's bytes are not written there).
    bool out_terminal = false;
    // The width of the terminal `err` is, in columns; 80 when it can't be
    // told. A progress bar never takes more.
    int columns = 80;
    // errno of the last `put` that failed.
    mutable int last_error = 0;
    // Waits between two attempts to find the instrument (called before every
    // attempt but the first, with the time until it is due, 0 or more);
    // empty: sleeps.
    std::function<void(std::chrono::milliseconds)> pause;
    // The time attempts are scheduled by; empty: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> clock;

    // stdout and stderr, `terminal` from whether stderr is one.
    static Console standard();

    // `text` and a line end, flushed, in one write (outgoing_text): to a
    // Windows console as UTF-16, to files and pipes in UTF-8 on Windows (no
    // CR added), in the locale's encoding elsewhere.
    void print(const QString &text) const;
    void tell(const QString &text) const;
    // Without a line end, flushed: a progress bar being redrawn.
    void tell_partial(const QString &text) const;
    // `bytes` as they are to `out`, flushed (to a Windows console: their
    // UTF-8 text, see outgoing_bytes). Empty when all went out,
    // otherwise the system's reason ("No space left on device").
    QString put(const QByteArray &bytes) const;
    // Whether `error` (last_error) says the reader of `out` went away (EPIPE).
    static bool closed_pipe(int error);
    void wait(std::chrono::milliseconds duration) const;
    std::chrono::steady_clock::time_point now() const;
};

}  // namespace orvantis::cli
