#pragma once
// What the user arranged, kept for the next run: a window's size and place,
// a splitter's split, a table header's column widths, the folder of the last
// save. Kept in an INI file (QSettings): the user's settings file in the
// program, a file a test names, or nowhere (the default: a test or tool
// that names no file remembers nothing and touches no user's settings).
// A lost, unreadable or garbled file is the same as none: defaults are
// used and nothing fails. GUI thread only.
//
//     use_memory_file(user_memory_file());        // once, at start-up (run_application)
//     remember(window, QStringLiteral("main"));   // before it is shown
//     remember(splitter, QStringLiteral("spectrum/split"));
//     remember(table->horizontalHeader(), QStringLiteral("spectrum/columns"));

#include <QString>

#include <functional>

class QHeaderView;
class QSplitter;
class QWidget;

namespace orvantis {

// The user's settings file of `program` (organisation "Orvantis"): on Linux
// ~/.config/Orvantis/<program>.ini.
QString user_memory_file(const QString &program = QStringLiteral("orvantis"));

// Where memory is kept from now on; empty: nowhere.
void use_memory_file(const QString &path);
QString memory_file();

// Restores `window`'s size and place under `key` (a top-level widget, before
// it is shown), then keeps them whenever it is hidden or closed. A place on
// no screen present now is not restored. True when something was restored;
// false leaves the window as it was (the caller's default size and state).
bool remember(QWidget *window, const QString &key);

// Restores the splitter's sizes under `key` and keeps them whenever it moves.
bool remember(QSplitter *splitter, const QString &key);

// Column widths of `header`, per column layout: the widths the user dragged
// are kept under `key` and the layout's name (by default the column count),
// and given back when the same layout is shown again: then, and whenever
// apply_remembered_widths is called (after whatever else sets widths, e.g.
// a fit to the content). Only interactive sections take them.
using LayoutName = std::function<QString()>;
void remember(QHeaderView *header, const QString &key, LayoutName layout = {});
void apply_remembered_widths(QHeaderView *header);

// The folder the save dialogs open in: the folder of the last file saved
// when it still exists, else the user's Documents folder (else home).
QString save_folder();
// Keeps the folder of `path` (a file chosen in a save dialog).
void remember_save_folder(const QString &path);

}  // namespace orvantis
