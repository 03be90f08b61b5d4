#pragma once
// The few Windows calls of the command line's console, kept apart so that
// the rest stays portable (and tested on Linux). Built on Windows only.

#include <QString>

#include <cstdio>

namespace orvantis::cli::windows {

// Whether `file` is a console (its handle takes GetConsoleMode), which
// shows text, not bytes.
bool is_console(std::FILE *file);

// `text` to the console `file` is, in WriteConsoleW calls that go on until
// all of it is out. False when the console took it short.
bool write_console(std::FILE *file, const QString &text);

// A message box of the system's own (MessageBoxW), for a window program with
// no window up yet.
void show_message(const QString &title, const QString &text);

// The system's language for its user interface is Chinese.
bool user_language_chinese();

}  // namespace orvantis::cli::windows
