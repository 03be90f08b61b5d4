/*
 * Sends text to a Windows console as UTF-16 through WriteConsoleW, past the C stream's own byte
 * output. Both stream functions first resolve their FILE to the Win32 handle beneath it;
 * write_console doesn't test for a console itself, it returns false when the write fails. The
 * message box and the language query use no stream.
 */
#include "cli/console_win.h"

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>

#include <algorithm>

namespace orvantis::cli::windows {

namespace {

HANDLE handle_of(std::FILE *file)
{
    const int descriptor = file ? _fileno(file) : -1;
    // _fileno gives -2 for a standard stream with no output, so the test is for below zero, not
    // for -1 alone.
    return descriptor < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
}

}  // namespace

bool is_console(std::FILE *file)
{
    const HANDLE handle = handle_of(file);
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && handle != nullptr && GetConsoleMode(handle, &mode) != 0;
}

bool write_console(std::FILE *file, const QString &text)
{
    const HANDLE handle = handle_of(file);
    const auto *at = reinterpret_cast<const wchar_t *>(text.utf16());
    qsizetype left = text.size();
    while (left > 0) {
        // The console takes at most what fits its buffer in one call; a
        // surrogate pair is never cut between two calls.
        DWORD chunk = DWORD(std::min<qsizetype>(left, 16384));
        // Not tested on the last chunk: a lone high surrogate there would cut a chunk of 1 to 0.
        if (chunk < left && QChar::isHighSurrogate(at[chunk - 1]))
            --chunk;
        DWORD written = 0;
        if (!WriteConsoleW(handle, at, chunk, &written, nullptr) || written == 0)
            return false;
        at += written;
        left -= written;
    }
    return true;
}

void show_message(const QString &title, const QString &text)
{
    MessageBoxW(nullptr, reinterpret_cast<const wchar_t *>(text.utf16()), reinterpret_cast<const wchar_t *>(title.utf16()),
                MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

bool user_language_chinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

}  // namespace orvantis::cli::windows
#endif
