#pragma once
// Every message box, Yes/No question and save-file dialog of the program goes
// through one Prompt. The default shows Qt's boxes; tests install a scripted
// one that records what was asked and answers without blocking.

#include <QString>

class QWidget;

namespace orvantis {

class Prompt {
public:
    virtual ~Prompt() = default;
    // A modal information box; returns when dismissed.
    virtual void information(QWidget *parent, const QString &title, const QString &text) = 0;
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
    // The same where the types mean more than a suffix (a picture's size):
    // the dialog opens on `type` (one of filter's, split at ";;"; empty: the
    // first) and says which the user chose. The default asks save_file and
    // answers the type the dialog opened on.
    struct SaveChoice {
        QString path;  // empty: cancelled
        QString type;  // one of filter's
    };
    virtual SaveChoice save_file_typed(QWidget *parent, const QString &title, const QString &proposed,
                                       const QString &filter, const QString &default_suffix, const QString &type);
};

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
