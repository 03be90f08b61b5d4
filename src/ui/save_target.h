#pragma once
// Where the window saves a file, and the one question it asks before one
// replaces another. Every save of the window goes through here: the workbook
// of the records page and of the spectrum dialog, the chart and diagram
// pictures. GUI thread only; every dialog and box goes through the prompt seam.
//
//     SaveDialog dialog{title, proposed, filter, {".png", ".svg"}};
//     for (;;) {
//         const SaveTarget target = choose_save_target(window, chinese, dialog);
//         if (target.path.isEmpty())
//             return;                                    // cancelled
//         AtomicFile file(target.path);                 // FileWriteError
//         file.write(bytes);
//         if (commit_save(window, chinese, target, file))
//             return;                                    // written
//         dialog.proposed = target.path;                // kept: the dialog again
//     }

#include <QString>
#include <QStringList>

class QWidget;

namespace orvantis {

class AtomicFile;

// The save-file dialog to show.
struct SaveDialog {
    QString title;
    QString proposed;      // a name, or a path whose folder the dialog opens in
    QString filter;        // Qt's filter text ("PNG (*.png);;SVG (*.svg)")
    QStringList suffixes;  // with the dot; a name ending in none of them (any
                           // case) gets the chosen type's, else the first; the dialog
                           // adds it to a bare name
    QString type;          // the type (one of filter's) the dialog opens on; empty: the first
};

// The chosen path, and whether the user agreed to replace a file there.
struct SaveTarget {
    QString path;  // empty: the dialog was cancelled
    bool replace = false;
    QString type;  // the file type chosen in the dialog (one of filter's)
};

// "文件已存在，是否替换？" / "The file already exists. Replace it?", below a
// first line with the file's name (no folder). No is the default button.
// True for Yes.
bool ask_replace(QWidget *window, bool chinese, const QString &path);

// The dialog until the user settles on a path: the suffix rule, then the
// replace question when a file (not a folder) is at the final path; No shows
// the dialog again, proposing the path chosen. A bare name is proposed in
// save_folder() (the folder of the last save, else Documents); the folder
// of the path settled on is remembered for the next save dialog.
SaveTarget choose_save_target(QWidget *window, bool chinese, SaveDialog dialog);

// Commits `file` (written in full) at target.path. A file that is there by
// now though the user didn't agree to replace one (it appeared after the
// dialog) is asked about first, in one step with the rename: Yes replaces
// it, No keeps it and drops what was written (false). FileWriteError when
// the commit fails.
bool commit_save(QWidget *window, bool chinese, const SaveTarget &target, AtomicFile &file);

}  // namespace orvantis
