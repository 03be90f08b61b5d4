#pragma once
// Every message box, Yes/No question and save-file dialog of the program goes
// through one Prompt. The default shows Qt's boxes; tests install a scripted
// one that records what was asked and answers without blocking.

#include <QSize>
#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

namespace orvantis {

class Prompt {
public:
    virtual ~Prompt() = default;
    // A modal information box; returns when dismissed.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
    // A modal warning box: `text`, then each of `whole_lines` (a path, a
    // command) on a line of its own that never wraps. Returns when dismissed.
    // By default an information box with the lines appended.
    virtual void warning(QWidget *parent, const QString &title, const QString &text, const QStringList &whole_lines)
    {
        information(parent, title, whole_lines.isEmpty() ? text : text + QLatin1Char('\n') + whole_lines.join(QLatin1Char('\n')));
    }
    // The button that Return (and a bare Enter) presses in a question box.
    enum class DefaultButton { Yes, No };
    // A Yes/No question box; true for Yes.
    virtual bool question(QWidget *parent, const QString &title, const QString &text, DefaultButton default_button) = 0;
    // The same with Yes the default.
    bool question(QWidget *parent, const QString &title, const QString &text)
    {
        return question(parent, title, text, DefaultButton::Yes);
    }
    // A save-file dialog; the chosen path, or empty when the user cancelled.
    // default_suffix (without the dot) is added to a bare name. The dialog
    // never asks whether to replace an existing file: the caller asks, about
    // the path it will write.
    virtual QString save_file(QWidget *parent, const QString &title, const QString &proposed,
                              const QString &filter, const QString &default_suffix = {}) = 0;
    // The same dialog opened in `folder` when `proposed` is a bare name (a
    // path with a folder opens in its own). By default save_file with the
    // name put into the folder.
    virtual QString save_file_in(const QString &folder, QWidget *parent, const QString &title,
                                 const QString &proposed, const QString &filter, const QString &default_suffix);
    // The same, opened in `folder` as save_file_in, where the types mean
    // more than a suffix (a picture's size): the dialog opens on `type` (one
    // of filter's, split at ";;"; empty: the first) and says which the user
    // chose. The default asks save_file_in and answers the type the dialog
    // opened on.
    struct SaveChoice {
        QString path;  // empty: cancelled
        QString type;  // one of filter's
    };
    virtual SaveChoice save_file_typed(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                                       const QString &filter, const QString &default_suffix, const QString &type);
};

// The size Qt's own save dialog opens at: the file list, the name and the
// type unelided at 1366x768; never more than nine tenths of the free area
// of the screen (`free`, or that of the screen `parent` is on).
inline constexpr QSize SAVE_DIALOG_SIZE{900, 560};
QSize save_dialog_size(const QSize &free);
QSize save_dialog_size(const QWidget *parent);

// Readies Qt's own save dialog to be shown: at save_dialog_size(free), the
// places on the left as wide as their longest name, each column of the
// file list at least as wide as its title. A native dialog is left alone.
void fit_save_dialog(QFileDialog &dialog, const QSize &free);

// The prompt in force: the installed one, else the Qt-box default.
Prompt &prompt();

// Installs p (not owned; nullptr restores the default). Returns the previous one.
Prompt *set_prompt(Prompt *p);

// The information box titled "提示"/"Tip" with cn or en, by language.
void msg(QWidget *parent, bool chinese, const QString &cn, const QString &en);

// A Yes/No question titled "提示"/"Tip" with cn or en, by language.
bool ask(QWidget *parent, bool chinese, const QString &cn, const QString &en,
         Prompt::DefaultButton default_button = Prompt::DefaultButton::Yes);

}  // namespace orvantis
