#include "ui/prompt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>

namespace orvantis {

namespace {

class QtPrompt final : public Prompt {
public:
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::information(parent, title, text);
    }
    bool question(QWidget *parent, const QString &title, const QString &text, DefaultButton default_button) override
    {
        return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     default_button == DefaultButton::No ? QMessageBox::No : QMessageBox::Yes) ==
               QMessageBox::Yes;
    }
    QString save_file(QWidget *parent, const QString &title, const QString &proposed, const QString &filter,
                      const QString &default_suffix) override
    {
        return save_file_typed(parent, title, proposed, filter, default_suffix, {}).path;
    }
    SaveChoice save_file_typed(QWidget *parent, const QString &title, const QString &proposed, const QString &filter,
                               const QString &default_suffix, const QString &type) override
    {
        QFileDialog dialog(parent, title, proposed, filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(default_suffix);
        // The caller asks about replacing once the final name is known: a
        // native dialog (GTK, the desktop portal) checks the typed name,
        // before Qt appends the suffix, and would let the file with the
        // suffix be replaced unasked.
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
        // With several types to choose from, a bare name takes the suffix of
        // the type chosen ("SVG (*.svg)": .svg).
        const auto take_suffix = [&dialog](const QString &filter) {
            static const QRegularExpression suffix(QStringLiteral(R"(\*\.(\w+))"));
            if (const QRegularExpressionMatch match = suffix.match(filter); match.hasMatch())
                dialog.setDefaultSuffix(match.captured(1));
        };
        if (!default_suffix.isEmpty())
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, take_suffix);
        if (!type.isEmpty()) {
            dialog.selectNameFilter(type);
            if (!default_suffix.isEmpty())
                take_suffix(type);
        }
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return {dialog.selectedFiles().constFirst(), dialog.selectedNameFilter()};
    }
};

QtPrompt &qt_prompt()
{
    static QtPrompt instance;
    return instance;
}

Prompt *installed = nullptr;  // GUI thread only

QString title(bool chinese) { return chinese ? QStringLiteral("提示") : QStringLiteral("Tip"); }

}  // namespace

Prompt::SaveChoice Prompt::save_file_typed(QWidget *parent, const QString &title, const QString &proposed,
                                           const QString &filter, const QString &default_suffix, const QString &type)
{
    const QString path = save_file(parent, title, proposed, filter, default_suffix);
    return {path, type.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : type};
}

Prompt &prompt() { return installed ? *installed : qt_prompt(); }

Prompt *set_prompt(Prompt *p)
{
    Prompt *previous = installed;
    installed = p;
    return previous;
}

void msg(QWidget *parent, bool chinese, const QString &cn, const QString &en)
{
    prompt().information(parent, title(chinese), chinese ? cn : en);
}

bool ask(QWidget *parent, bool chinese, const QString &cn, const QString &en, Prompt::DefaultButton default_button)
{
    return prompt().question(parent, title(chinese), chinese ? cn : en, default_button);
}

}  // namespace orvantis
