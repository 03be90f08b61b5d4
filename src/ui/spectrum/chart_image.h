#pragma once
// A chart as a picture: copied to the clipboard at its on-screen size, or
// saved as PNG (at twice that size) or SVG, through the prompt seam's
// save-file dialog. Serves any widget that paints itself in full (the
// spectrum chart, and any other diagram beside it): the picture is what its
// paintEvent draws, in the window's language, complete (the spectrum chart
// draws it with whole_picture set). GUI thread only.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

class QDateTime;
class QMenu;
class QWidget;

namespace orvantis {

// The widget painted into an image of its size × scale, on white.
QImage chart_image(QWidget *chart, double scale = 1.0);

// Puts the widget's picture, at its on-screen size, on the clipboard.
void copy_chart_image(QWidget *chart);

// The widget's picture as the bytes of a file at path: SVG when path ends in
// .svg (any case), else PNG at twice the on-screen size. std::runtime_error
// when it can't be drawn.
QByteArray chart_image_bytes(QWidget *chart, const QString &path);

// Writes those bytes at path through AtomicFile (records/atomic_file.h):
// whatever was there is replaced only by the whole picture. FileWriteError
// when it can't be written.
void write_chart_image(QWidget *chart, const QString &path);

// Asks for a file ("保存图像"/"Save Image", proposing stem + the export's
// time stamp for now) and writes it; a name without .png or .svg becomes
// PNG. An existing file is replaced only after the replace question of
// ui/save_target.h (No: the dialog again). A failed write says so through
// msg: "保存图像失败！"/"Failed to save the image!", then the cause on a line
// of its own. True once written.
bool save_chart_image(QWidget *chart, bool chinese, const QString &stem);

// The file types the save dialog offers: PNG, and SVG where Qt SVG is built in.
QString chart_image_types();
// The proposed file name: stem + yyyyMMddHHmmss of now, as the export's.
QString chart_file_name(const QString &stem, const QDateTime &now);

// The context menu "复制图像"/"Copy Image" and "保存图像…"/"Save Image…"
// for chart, built afresh with the language of the moment; the caller owns it.
QMenu *chart_image_menu(QWidget *chart, bool chinese, const QString &stem);

// Gives chart that context menu for good; chinese() is asked each time.
void add_chart_image_menu(QWidget *chart, std::function<bool()> chinese, const QString &stem);

}  // namespace orvantis
