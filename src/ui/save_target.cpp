/*
 * Settles where a save goes and puts the finished file there, asking before an existing one is
 * replaced. choose_save_target loops over dialog, suffix rule and replace question and records the
 * answer in SaveTarget::replace. The caller then writes the AtomicFile, and commit_save uses that
 * answer to choose between replacing outright and a commit that refuses an existing file.
 */
#include "ui/save_target.h"

#include "records/atomic_file.h"
#include "ui/prompt.h"
#include "ui/widgets/window_memory.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace orvantis {

namespace {

bool names_a_file(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

// The suffix of a type ("SVG (*.svg)": ".svg"), when it is one of suffixes.
std::optional<QString> type_suffix(const QString &type, const QStringList &suffixes)
{
    // "PNG 3200×1800 (*.png)" captures ".png". A type with several patterns, such as "(*.jpg
    // *.jpeg)", doesn't match, and the caller falls back to its first suffix.
    static const QRegularExpression pattern(QStringLiteral(R"(\(\*(\.\w+)\)$)"));
    const QRegularExpressionMatch match = pattern.match(type);
    if (!match.hasMatch())
        return std::nullopt;
    for (const QString &suffix : suffixes)
        if (suffix.compare(match.captured(1), Qt::CaseInsensitive) == 0)
            return suffix;
    return std::nullopt;
}

}  // namespace

bool ask_replace(QWidget *window, bool chinese, const QString &path)
{
    const QString name = QFileInfo(path).fileName() + QLatin1Char('\n');
    return ask(window, chinese, name + QStringLiteral("文件已存在，是否替换？"),
               name + QStringLiteral("The file already exists. Replace it?"), Prompt::DefaultButton::No);
}

SaveTarget choose_save_target(QWidget *window, bool chinese, SaveDialog dialog)
{
    const QString first = dialog.suffixes.value(0);
    const QString folder = save_folder();
    for (;;) {
        const Prompt::SaveChoice choice = prompt().save_file_typed(folder, window, dialog.title, dialog.proposed,
                                                                   dialog.filter, first.mid(1), dialog.type);
        QString path = choice.path;
        if (path.isEmpty())
            return {};
        const bool suffixed = std::any_of(dialog.suffixes.cbegin(), dialog.suffixes.cend(), [&](const QString &suffix) {
            return path.endsWith(suffix, Qt::CaseInsensitive);
        });
        // With ".png" and ".svg" allowed, "plot.v2" under "SVG (*.svg)" becomes "plot.v2.svg",
        // while "plot.PNG" stays as typed.
        if (!suffixed)
            path += type_suffix(choice.type, dialog.suffixes).value_or(first);
        dialog.type = choice.type;
        // The dialog asks nothing about replacing (a native one may check the
        // name without the suffix): the question is about the path written.
        if (!names_a_file(path)) {
            remember_save_folder(path);
            return {path, false, choice.type};
        }
        if (ask_replace(window, chinese, path)) {
            remember_save_folder(path);
            return {path, true, choice.type};
        }
        // After No the dialog reopens with the full path, suffix included, on the type just
        // chosen.
        dialog.proposed = path;
    }
}

bool commit_save(QWidget *window, bool chinese, const SaveTarget &target, AtomicFile &file)
{
    if (target.replace) {
        file.commit();
        return true;
    }
    try {
        // Keep makes an existing file raise FileExistsError, so a file that appeared since the
        // dialog is noticed by the commit itself, not by an earlier check that could be out of
        // date.
        file.commit(AtomicFile::IfExists::Keep);
        return true;
    } catch (const FileExistsError &) {
        if (!ask_replace(window, chinese, target.path))
            return false;
    }
    file.commit();
    return true;
}

}  // namespace orvantis
