/*
 * Puts messages, warnings, Yes/No questions and save dialogs in front of the user through one
 * replaceable Prompt. msg and ask pick the wording for the language and go to prompt(), which
 * returns the object installed with set_prompt, or else a shared Qt implementation. In the Qt
 * class the save calls run from the simple form to save_file_typed, where the dialog is built; in
 * the Prompt base they run the other way and end in save_file. The installed pointer is shared
 * without a lock, so calls belong on the GUI thread.
 */
#include "ui/prompt.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QListView>
#include <QMessageBox>
#include <QRegularExpression>
#include <QScreen>
#include <QSplitter>
#include <QTreeView>
#include <QWidget>

#include <algorithm>

namespace orvantis {

namespace {

QString warning_html(const QString &text, const QStringList &whole_lines);

// An absolute proposal wins over the folder: "a.xlsx" with folder "/data" gives "/data/a.xlsx",
// while "/tmp/a.xlsx" stays as it is.
QString in_folder(const QString &folder, const QString &proposed)
{
    return folder.isEmpty() || !QFileInfo(proposed).isRelative() ? proposed : QDir(folder).filePath(proposed);
}

class QtPrompt final : public Prompt {
public:
    void information(QWidget *parent, const QString &title, const QString &text) override
    {
        QMessageBox::information(parent, title, text);
    }
    void warning(QWidget *parent, const QString &title, const QString &text, const QStringList &whole_lines) override
    {
        // The box renders HTML, so the plain text must go through warning_html, which escapes it;
        // a raw "<" or "&" would be taken as markup.
        QMessageBox box(QMessageBox::Warning, title, warning_html(text, whole_lines), QMessageBox::Ok, parent);
        box.setTextFormat(Qt::RichText);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse);  // the command can be copied
        box.exec();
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
        return save_file_in({}, parent, title, proposed, filter, default_suffix);
    }
    QString save_file_in(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                         const QString &filter, const QString &default_suffix) override
    {
        // A cancelled dialog yields an empty SaveChoice, so callers see an empty path.
        return save_file_typed(folder, parent, title, proposed, filter, default_suffix, {}).path;
    }
    SaveChoice save_file_typed(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                               const QString &filter, const QString &default_suffix, const QString &type) override
    {
        QFileDialog dialog(parent, title, in_folder(folder, proposed), filter);
        // Qt's own dialog (where the platform has no native one) opens wide
        // enough for the file list, the name and the type unelided; a native
        // dialog sizes itself.
        const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        // With no screen, twice the preferred size is passed: nine tenths of that is still 1.8
        // times the preferred size, so the cap doesn't shrink the dialog.
        fit_save_dialog(dialog, screen ? screen->availableGeometry().size() : SAVE_DIALOG_SIZE * 2);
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
            // Takes the first pattern only; a filter such as "All (*)" doesn't match and leaves
            // the suffix as it was.
            static const QRegularExpression suffix(QStringLiteral(R"(\*\.(\w+))"));
            if (const QRegularExpressionMatch match = suffix.match(filter); match.hasMatch())
                dialog.setDefaultSuffix(match.captured(1));
        };
        // An empty default_suffix means the caller wants nothing appended, so the chosen type must
        // not set one either.
        if (!default_suffix.isEmpty())
            QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, take_suffix);
        // Preselecting a type isn't a choice by the user, so the suffix is set here directly
        // instead of relying on filterSelected.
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

// Escaping comes first; the other way round the inserted <br> would itself be escaped and shown as
// text. "a<b" becomes "a&lt;b".
QString html_line(const QString &line) { return line.toHtmlEscaped().replace(QLatin1Char('\n'), QLatin1String("<br>")); }

QtPrompt &qt_prompt()
{
    static QtPrompt instance;
    return instance;
}

Prompt *installed = nullptr;  // GUI thread only

QString warning_html(const QString &text, const QStringList &whole_lines)
{
    // A path or command quoted in the text doesn't break there either.
    QString body = html_line(text);
    // The search uses the escaped form because body is already escaped: "a&b" is found as
    // "a&amp;b". Empty entries are skipped, since replacing an empty string would insert the span
    // around each character.
    for (const QString &line : whole_lines)
        if (!line.isEmpty())
            body.replace(line.toHtmlEscaped(), QStringLiteral("<span style=\"white-space:pre\">") +
                                                   line.toHtmlEscaped() + QStringLiteral("</span>"));
    QString html = QStringLiteral("<p>") + body + QStringLiteral("</p>");
    for (const QString &line : whole_lines)
        html += QStringLiteral("<p style=\"white-space:pre\"><code>") + line.toHtmlEscaped() + QStringLiteral("</code></p>");
    return html;
}

QString title(bool chinese) { return chinese ? QStringLiteral("提示") : QStringLiteral("Tip"); }

}  // namespace

// Width and height are capped separately at nine tenths of the free area: 1000x800 free allows at
// most 900x720.
QSize save_dialog_size(const QSize &free) { return SAVE_DIALOG_SIZE.boundedTo(free * 9 / 10); }

QSize save_dialog_size(const QWidget *parent)
{
    const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
    return screen ? save_dialog_size(screen->availableGeometry().size()) : SAVE_DIALOG_SIZE;
}

// A Prompt that implements only save_file gets the folder handled here, by joining it into the
// proposed name.
QString Prompt::save_file_in(const QString &folder, QWidget *parent, const QString &title, const QString &proposed,
                             const QString &filter, const QString &default_suffix)
{
    return save_file(parent, title, in_folder(folder, proposed), filter, default_suffix);
}

void fit_save_dialog(QFileDialog &dialog, const QSize &free)
{
    dialog.resize(save_dialog_size(free));
    // Qt's own dialog builds these children; a native one has none.
    auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
    auto *split = dialog.findChild<QSplitter *>(QStringLiteral("splitter"));
    // The sidebar gets the width of its longest entry plus 48 and the icon: 120 + 16 + 48 = 184.
    // In a 900 wide dialog, with a splitter no wider than 876, the file pane gets 876 - 184 = 692.
    // It is never given less than the sidebar.
    if (places && split && split->count() == 2) {
        int widest = 0;
        for (int row = 0; row < places->model()->rowCount(); ++row)
            widest = std::max(widest, places->fontMetrics().horizontalAdvance(
                                          places->model()->index(row, 0).data().toString()));
        // Icon, margins and a scroll bar's room.
        const int side = widest + places->iconSize().width() + 48;
        const int total = std::max(split->width(), dialog.width() - 24);
        split->setSizes({side, std::max(total - side, side)});
    }
    if (auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"))) {
        QHeaderView *header = list->header();
        // Starts after column 0, the file name, and only widens, so a column already wide enough
        // for its title keeps its size.
        for (int col = 1; col < header->count(); ++col)
            header->resizeSection(col, std::max(header->sectionSize(col), header->sectionSizeHint(col) + 8));
    }
}

// save_file_in returns only a path, so the type reported is the one asked for, or else the first
// filter: "PDF (*.pdf);;SVG (*.svg)" gives "PDF (*.pdf)". It is filled in even when the path is
// empty.
Prompt::SaveChoice Prompt::save_file_typed(const QString &folder, QWidget *parent, const QString &title,
                                           const QString &proposed, const QString &filter,
                                           const QString &default_suffix, const QString &type)
{
    const QString path = save_file_in(folder, parent, title, proposed, filter, default_suffix);
    return {path, type.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : type};
}

Prompt &prompt() { return installed ? *installed : qt_prompt(); }

// Doesn't take ownership: p must outlive its time as the installed prompt. Null brings back the Qt
// dialogs, and the returned pointer lets a caller restore what was there before.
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

// default_button only picks the preselected button; with the Qt prompt, the result is true for Yes
// alone, so closing the box counts as No.
bool ask(QWidget *parent, bool chinese, const QString &cn, const QString &en, Prompt::DefaultButton default_button)
{
    return prompt().question(parent, title(chinese), chinese ? cn : en, default_button);
}

}  // namespace orvantis
