#pragma once
// A Prompt for tests: records every box, answers questions and save dialogs
// from queues (default: No / cancel), never blocks.

#include "ui/prompt.h"

#include <QList>
#include <QQueue>
#include <QString>

#include <functional>

namespace orvantis::test {

class ScriptedPrompt final : public Prompt {
public:
    enum class Kind { Information, Question, SaveFile, Warning };
    struct Asked {
        Kind kind;
        QString title;
        QString text;
        QWidget *parent;
        bool no_by_default = false;  // a question whose default button is No
        QString folder;              // the folder a save dialog opens in
        QStringList whole_lines;     // a warning's lines that never wrap
    };

    // Installs itself for its lifetime.
    ScriptedPrompt() { _previous = set_prompt(this); }
    ~ScriptedPrompt() override { set_prompt(_previous); }

    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        asked.append({Kind::Information, title, text, parent, false, {}, {}});
        if (on_ask)
            on_ask(asked.constLast());
        if (on_information)
            on_information();
    }
    // Recorded text: the text alone; the unwrapped lines in whole_lines.
    void warning(QWidget *parent, const QString &title, const QString &text, const QStringList &whole_lines) override
    {
        asked.append({Kind::Warning, title, text, parent, false, {}, whole_lines});
        if (on_ask)
            on_ask(asked.constLast());
        if (on_information)
            on_information();
    }
    using Prompt::question;
    bool question(QWidget *parent, const QString &title, const QString &text, DefaultButton default_button) override
    {
        asked.append({Kind::Question, title, text, parent, default_button == DefaultButton::No, {}, {}});
        if (on_ask)
            on_ask(asked.constLast());
        return answers.isEmpty() ? false : answers.dequeue();
    }
    // Recorded text: "<proposed>|<filter>|<default suffix>"; the folder apart.
    QString save_file(QWidget *parent, const QString &title, const QString &proposed, const QString &filter,
                      const QString &default_suffix) override
    {
        return save_file_in({}, parent, title, proposed, filter, default_suffix);
    }
    QString save_file_in(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                         const QString &filter, const QString &default_suffix) override
    {
        asked.append({Kind::SaveFile, title, proposed + QLatin1Char('|') + filter + QLatin1Char('|') + default_suffix,
                      parent, false, folder, {}});
        if (on_ask)
            on_ask(asked.constLast());
        return paths.isEmpty() ? QString() : paths.dequeue();
    }

    // The same; the type chosen comes from `types` (default: the one the
    // dialog opens on, else the first of filter's). Recorded as save_file_in.
    SaveChoice save_file_typed(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                               const QString &filter, const QString &default_suffix, const QString &type) override
    {
        opened_on.append(type);
        const QString path = save_file_in(folder, parent, title, proposed, filter, default_suffix);
        const QString chosen = !types.isEmpty() ? types.dequeue()
                               : type.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0)
                                                : type;
        return {path, chosen};
    }

    QList<Asked> of_kind(Kind kind) const
    {
        QList<Asked> out;
        for (const Asked &a : asked)
            if (a.kind == kind)
                out.append(a);
        return out;
    }

    QList<Asked> asked;
    QQueue<bool> answers;   // for question()
    QQueue<QString> paths;  // for save_file()
    QQueue<QString> types;  // the types chosen in save_file_typed()
    QList<QString> opened_on;  // the type each save_file_typed() opened on
    // Runs inside information(), as if the box's nested event loop ran it.
    std::function<void()> on_information;
    // Runs inside every prompt, after it was recorded and before it answers,
    // as if the box's or dialog's nested event loop ran it.
    std::function<void(const Asked &)> on_ask;

private:
    Prompt *_previous = nullptr;
};

}  // namespace orvantis::test
