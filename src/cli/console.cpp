#include "cli/console.h"

#include <QByteArray>

#include <algorithm>
#include <thread>

#ifdef Q_OS_WIN
#include <io.h>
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
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), file);
    if (line_end)
        std::fputc('\n', file);
    std::fflush(file);
}

}  // namespace

Console Console::standard()
{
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
