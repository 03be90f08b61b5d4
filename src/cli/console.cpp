/*
 * Writes the command line's output and messages, and finds out whether a window system can be
 * reached. On its way out, text is first turned into an Outgoing, which holds either UTF-16 for a
 * Windows console or bytes for a file, pipe or terminal. Messages are flushed and their failures
 * dropped, while put reports a failure to its caller and keeps the errno in last_error. The
 * display checks go by the environment and argv first, and open a socket only when those leave the
 * answer to a server.
 */
#include "cli/console.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <thread>

#ifdef Q_OS_WIN
#include "cli/console_win.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define orvantis_isatty _isatty
#define orvantis_fileno _fileno
#else
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#define orvantis_isatty isatty
#define orvantis_fileno fileno
#endif

namespace orvantis::cli {

namespace {

void write(std::FILE *file, const QString &text, bool line_end)
{
#ifdef Q_OS_WIN
    const Outgoing going = outgoing_text(text, line_end, windows::is_console(file), true);
    if (going.console) {
        // Text still in the stdio buffer goes out first; write_console doesn't pass through that
        // buffer, so the order on screen would change without this.
        std::fflush(file);
        windows::write_console(file, going.text);
        return;
    }
#else
    const Outgoing going = outgoing_text(text, line_end, false, false);
#endif
    std::fwrite(going.bytes.constData(), 1, size_t(going.bytes.size()), file);
    std::fflush(file);
}

#ifdef Q_OS_WIN
// Standard output and error on Windows. A window program (orvantis.exe
// telling "Device already opened!") started from a console has none of its
// own and writes to its parent's. Line ends stay "\n" (binary mode, no CR
// added). The console's code page is left as it is: text for a console goes
// to it as UTF-16, files and pipes get UTF-8.
void prepare_windows_streams()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    const auto unusable = [](DWORD which) {
        const HANDLE handle = GetStdHandle(which);
        return handle == nullptr || handle == INVALID_HANDLE_VALUE;
    };
    // A console is attached only when a standard handle is missing, and each stream is then looked
    // at again by itself, so one already redirected to a file or pipe stays there.
    if ((unusable(STD_OUTPUT_HANDLE) || unusable(STD_ERROR_HANDLE)) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (unusable(STD_OUTPUT_HANDLE) || _fileno(stdout) < 0)
            (void)std::freopen("CONOUT$", "w", stdout);
        if (unusable(STD_ERROR_HANDLE) || _fileno(stderr) < 0)
            (void)std::freopen("CONOUT$", "w", stderr);
    }
    // Flushed before the mode changes, so that nothing buffered in text mode is written out in
    // binary mode.
    std::fflush(stdout);
    std::fflush(stderr);
    // A stream without a descriptor gives a negative number, which _setmode must not be handed.
    if (_fileno(stdout) >= 0)
        _setmode(_fileno(stdout), _O_BINARY);
    if (_fileno(stderr) >= 0)
        _setmode(_fileno(stderr), _O_BINARY);
}
#endif

// The width of the terminal on stderr; 80 when it isn't one or won't say.
int terminal_columns(bool terminal)
{
    constexpr int FALLBACK = 80;
    if (!terminal)
        return FALLBACK;
#ifdef Q_OS_WIN
    CONSOLE_SCREEN_BUFFER_INFO info;
    // The visible window counts, not the wider scroll buffer. Both edges are inclusive, hence the
    // + 1: Left 0 and Right 119 make 120 columns.
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info))
        return std::max(1, int(info.srWindow.Right - info.srWindow.Left + 1));
#else
    struct winsize size {};
    // A terminal that doesn't know its size reports 0 columns, which falls through to 80.
    if (ioctl(orvantis_fileno(stderr), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
#endif
    return FALLBACK;
}

}  // namespace

void keep_standard_output_closed()
{
#ifndef Q_OS_WIN
    if (fcntl(1, F_GETFD) == -1 && errno == EBADF) {
        // The lowest free descriptor, 1 itself when 0 is open.
        const int null = ::open("/dev/null", O_RDONLY);
        // With 0 closed as well, open returns 0: it is copied to 1 and closed again, so standard
        // input is left as it was found. When open returns 1 itself, closing it would undo the
        // work.
        if (null >= 0 && null != 1) {
            dup2(null, 1);
            ::close(null);
        }
    }
#endif
}

void failed_writes_not_signals()
{
#ifndef Q_OS_WIN
    // Holds for the whole process, sockets included. A failed write then comes back to put as
    // EPIPE, which closed_pipe recognises.
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

#if !defined(Q_OS_WIN) && !defined(Q_OS_MACOS)
namespace {

// Whether a stream socket at `path` (in the abstract namespace when
// `abstract`) takes a connection.
bool connects_unix(const QByteArray &path, bool abstract)
{
    // The zeroes matter: they supply the NUL that ends a path and the leading NUL that marks an
    // abstract name.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (size_t(path.size()) + offset + 1 > sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    // An abstract name is measured by its length, so a trailing NUL would become part of it; a
    // path counts its NUL. For the 17 bytes of "/tmp/.X11-unix/X1" both come to 18 bytes of
    // sun_path.
    const auto length = socklen_t(offsetof(sockaddr_un, sun_path) + offset + size_t(path.size()) + (abstract ? 0 : 1));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), length) == 0;
    ::close(fd);
    return connected;
}

// Whether `host`:`port` takes a TCP connection within two seconds.
bool connects_tcp(const QByteArray &host, int port)
{
    addrinfo hints{};
    // One entry for each address; without a socket type, each address could come back once per
    // type. The family stays open, so IPv4 and IPv6 are both tried.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    if (::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &found) != 0)
        return false;
    bool connected = false;
    for (const addrinfo *at = found; at && !connected; at = at->ai_next) {
        const int fd = ::socket(at->ai_family, at->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, at->ai_addr, at->ai_addrlen) == 0) {
            connected = true;
        } else if (errno == EINPROGRESS) {
            pollfd wait{fd, POLLOUT, 0};
            int error = 0;
            socklen_t size = sizeof error;
            // A writable socket only means that the attempt has ended; SO_ERROR tells whether it
            // succeeded, for instance not when the connection was refused. The 2000 ms apply to
            // each address in turn, and don't cover the name lookup.
            connected = ::poll(&wait, 1, 2000) == 1 && ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
                        error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return connected;
}

// DISPLAY: [host]:number[.screen]; no host (or "unix") is the local socket.
bool x_display_reachable(const QByteArray &display)
{
    // The last colon, since a host may contain colons itself. "localhost:10.0" gives the host
    // "localhost" and display 10, the screen being dropped, and so port 6010 below.
    const qsizetype colon = display.lastIndexOf(':');
    if (colon < 0)
        return false;
    const QByteArray host = display.left(colon);
    bool ok = false;
    const int number = display.mid(colon + 1).split('.').constFirst().toInt(&ok);
    if (!ok || number < 0)
        return false;
    if (host.startsWith('/') || host.endsWith(':'))  // a launchd socket, DECnet: not told apart here
        return true;
    if (host.isEmpty() || host == "unix") {
        const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(number);
        return connects_unix(path, false) || connects_unix(path, true);
    }
    return connects_tcp(host, 6000 + number);
}

// WAYLAND_DISPLAY: a socket's name in XDG_RUNTIME_DIR, or its path.
bool wayland_reachable(const QByteArray &name)
{
    return connects_unix(name.startsWith('/') ? name : qgetenv("XDG_RUNTIME_DIR") + '/' + name, false);
}

}  // namespace
#endif

bool window_system_named(int argc, const char *const *argv)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY") ||
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    for (int i = 1; i < argc && argv[i]; ++i)
        for (const char *name : {"-platform", "--platform", "-display", "--display"})
            if (std::strcmp(argv[i], name) == 0)
                return true;
    return false;
#endif
}

bool window_system_reachable(int argc, const char *const *argv)
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return true;
#else
    // A platform or display chosen by name is taken at its word.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc && argv[i]; ++i)
        for (const char *name : {"-platform", "--platform", "-display", "--display"})
            if (std::strcmp(argv[i], name) == 0)
                return true;
    // One reachable server is enough. Wayland is asked first, so a DISPLAY on another host costs
    // no waiting when Wayland answers.
    return (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && wayland_reachable(qgetenv("WAYLAND_DISPLAY"))) ||
           (!qEnvironmentVariableIsEmpty("DISPLAY") && x_display_reachable(qgetenv("DISPLAY")));
#endif
}

Outgoing outgoing_text(const QString &text, bool line_end, bool console, bool utf8)
{
    // Only one of text and bytes is filled, so callers must look at `console` before using either.
    Outgoing going;
    going.console = console;
    if (console) {
        going.text = line_end ? text + QLatin1Char('\n') : text;
        return going;
    }
    going.bytes = utf8 ? text.toUtf8() : text.toLocal8Bit();
    if (line_end)
        going.bytes.append('\n');
    return going;
}

Outgoing outgoing_bytes(const QByteArray &bytes, bool console)
{
    Outgoing going;
    going.console = console;
    if (console)
        going.text = QString::fromUtf8(bytes);
    else
        going.bytes = bytes;
    return going;
}

Console Console::standard()
{
#ifdef Q_OS_WIN
    // Comes before the questions below, because it may reopen the streams they ask about.
    prepare_windows_streams();
#endif
    Console console;
    console.terminal = orvantis_isatty(orvantis_fileno(stderr)) != 0;
    console.out_terminal = orvantis_isatty(orvantis_fileno(stdout)) != 0;
    console.columns = terminal_columns(console.terminal);
    return console;
}

void Console::print(const QString &text) const { write(out, text, true); }
void Console::tell(const QString &text) const { write(err, text, true); }
void Console::tell_partial(const QString &text) const { write(err, text, false); }

QString Console::put(const QByteArray &bytes) const
{
#ifdef Q_OS_WIN
    // A console shows text (a list, CSV, JSON), written whole as UTF-16;
    // elsewhere the bytes as they are, with no CR put before every LF.
    if (const Outgoing going = outgoing_bytes(bytes, windows::is_console(out)); going.console) {
        std::fflush(out);
        if (windows::write_console(out, going.text))
            return {};
        // write_console only says whether it worked, so a general I/O error stands in for the
        // reason.
        last_error = EIO;
        return QString::fromLocal8Bit(std::strerror(EIO));
    }
    _setmode(_fileno(out), _O_BINARY);
#endif
    // An error flag left by an earlier write would make this one count as failed, and a stale
    // errno would give the wrong reason.
    std::clearerr(out);
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), out);
    const int after_write = errno;
    // A short text may fit in the stdio buffer whole, so a full disk or closed pipe often shows
    // only at the flush.
    if (written == size_t(bytes.size()) && std::fflush(out) == 0 && !std::ferror(out))
        return {};
    const int reason = errno != 0 ? errno : after_write;
    // Never 0 after a failure, even when the library gave no reason.
    last_error = reason != 0 ? reason : EIO;
    return QString::fromLocal8Bit(std::strerror(reason != 0 ? reason : EIO));
}

bool Console::closed_pipe(int error) { return error == EPIPE; }

void Console::wait(std::chrono::milliseconds duration) const
{
    // An attempt already overdue gives a negative time. `pause` is still called, with 0, while the
    // real sleep is skipped.
    duration = std::max(duration, std::chrono::milliseconds::zero());
    if (pause)
        pause(duration);
    else if (duration > std::chrono::milliseconds::zero())
        std::this_thread::sleep_for(duration);
}

std::chrono::steady_clock::time_point Console::now() const
{
    return clock ? clock() : std::chrono::steady_clock::now();
}

}  // namespace orvantis::cli
