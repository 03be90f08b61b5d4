#pragma once
// Qt's own texts (the buttons of its message boxes and questions, the
// save-file dialog, the command-line parser's messages) in the program's
// language: Qt's Chinese catalogue qtbase_zh_CN (Debian's
// qt6-translations-l10n) while the program speaks Chinese, none in English.
// The program's own texts never go through it. Needs the application object;
// GUI (main) thread only.

#include <QString>

namespace orvantis {

// Installs Qt's Chinese catalogue (chinese) or removes it. The catalogue is
// looked for in Qt's translations folder, then in "translations" beside the
// executable (a Windows deployment), and read once per run. Returns whether
// Qt's texts are now in the asked language: false only when Chinese was asked
// and no catalogue was found (Qt's texts then stay English).
bool use_qt_translation(bool chinese);

// Where the Chinese catalogue was found; empty when nowhere.
QString qt_translation_file();

}  // namespace orvantis
