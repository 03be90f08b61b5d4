#include "cli/console.h"

#include <QByteArray>

#include <algorithm>
#include <thread>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#define orvantis_isatty _isatty
#define orvantis_fileno _fileno
#else
#include <unistd.h>
#define orvantis_isatty isatty
#define orvantis_fileno fileno
#endif

namespace orvantis::cli {

namespace {

void write(std::FILE *file, const QString &text, bool line_end)
{
#ifdef Q_OS_WIN
    // UTF-8 on Windows too: the console is switched to it, and files and
    // pipes get the same bytes as on Linux. The local code page would turn
    // the Chinese texts into question marks.
    const QByteArray bytes = text.toUtf8();
#else
    const QByteArray bytes = text.toLocal8Bit();
#endif
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    if (line_end)
        std::fputc('\n', file);
    std::fflush(file);
}

#ifdef Q_OS_WIN
// Standard output and error of the command line on Windows. orvantis.exe is
// a window program: started from a console, it has none of its own and
// writes to its parent's. Line ends stay "\n" (binary mode, no CR added),
// and the console shows UTF-8.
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
    if ((unusable(STD_OUTPUT_HANDLE) || unusable(STD_ERROR_HANDLE)) && AttachConsole(ATTACH_PARENT_PROCESS)) {
        if (unusable(STD_OUTPUT_HANDLE) || _fileno(stdout) < 0)
            (void)std::freopen("CONOUT$", "w", stdout);
        if (unusable(STD_ERROR_HANDLE) || _fileno(stderr) < 0)
            (void)std::freopen("CONOUT$", "w", stderr);
    }
    SetConsoleOutputCP(CP_UTF8);
    std::fflush(stdout);
    std::fflush(stderr);
    if (_fileno(stdout) >= 0)
        _setmode(_fileno(stdout), _O_BINARY);
    if (_fileno(stderr) >= 0)
        _setmode(_fileno(stderr), _O_BINARY);
}
#endif

}  // namespace

Console Console::standard()
{
#ifdef Q_OS_WIN
    prepare_windows_streams();
#endif
    Console console;
    console.terminal = orvantis_isatty(orvantis_fileno(stderr)) != 0;
    return console;
}

void Console::print(const QString &text) const { write(out, text, true); }
void Console::tell(const QString &text) const { write(err, text, true); }
void Console::tell_partial(const QString &text) const { write(err, text, false); }

void Console::wait(std::chrono::milliseconds duration) const
{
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
