#pragma once
// A chart as a picture: copied to the clipboard, or saved as PNG or SVG
// through the prompt seam's save-file dialog. The picture is the chart
// alone, as it shows its curves, without the marks of the moment (hover,
// selection, fading, crosshair), with a legend of the curves it draws at its
// right. Serves the spectrum chart and the chromaticity diagram; any other
// widget is drawn as its paintEvent draws it, without a legend. GUI thread only.
//
// Sizes: the shown size keeps the chart at its size on screen and grows the
// picture by the legend's column (and downwards when the legend is taller);
// a size given in pixels is the whole picture's, the legend's column taken
// from it. Beyond PICTURE_LAYOUT the layout of PICTURE_LAYOUT is drawn scaled
// up, texts and lines with it, so that they stay readable.

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QDateTime;
class QMenu;
class QWidget;

namespace orvantis {

// More curves than this, and the legend is one line that counts them.
inline constexpr qsizetype LEGEND_MOST = 20;
// The largest layout drawn as it is; larger pictures are this one scaled up.
inline constexpr QSize PICTURE_LAYOUT{1600, 900};

// One line of a picture's legend: a swatch of the curve's colour (invalid:
// no swatch) and its text.
struct LegendEntry {
    QColor colour;
    QString text;
    bool operator==(const LegendEntry &) const = default;
};

// The legend of chart's picture: per curve drawn, its colour and its label
// ("number name"), in list order; more than LEGEND_MOST curves: one line
// "N条记录"/"N records". Empty when no curve is drawn (or chart is another widget).
QList<LegendEntry> legend_entries(QWidget *chart, bool chinese);

// The chart's picture, on white: at the shown size when size is empty, else
// exactly size pixels.
QImage chart_image(QWidget *chart, bool chinese, QSize size = {});

// Puts the chart's picture, at the shown size, on the clipboard.
void copy_chart_image(QWidget *chart, bool chinese);

// The chart's picture as the bytes of a file at path: SVG when path ends in
// .svg (any case), at the shown size; else PNG of size pixels (empty: the
// shown size). std::runtime_error when it can't be drawn.
QByteArray chart_image_bytes(QWidget *chart, bool chinese, const QString &path, QSize size = {});

// Writes those bytes at path through AtomicFile (records/atomic_file.h):
// whatever was there is replaced only by the whole picture. FileWriteError
// when it can't be written.
void write_chart_image(QWidget *chart, bool chinese, const QString &path, QSize size = {});

// A file type of the save dialog: its filter text and, for PNG, the size
// (empty: the shown size).
struct PictureType {
    QString filter;
    QSize size;
    bool svg = false;
};
// The types offered, in order: PNG 1600×900 (the first, chosen unless the
// user picks another), PNG 3200×1800, PNG at the shown size, and SVG where
// Qt SVG is built in.
QList<PictureType> chart_image_types(bool chinese);

// Asks for a file and a type ("保存图像"/"Save Image", proposing stem + the
// export's time stamp for now, opening on the type chosen last) and writes
// it; the path's suffix picks PNG or SVG, a name without .png or .svg takes
// the chosen type's; a PNG is drawn at the chosen type's size (a PNG named
// under the SVG type: 1600×900). An existing file is replaced only after
// the replace question of ui/save_target.h (No: the dialog again). A failed
// write says so through msg: "保存图像失败！"/"Failed to save the image!",
// then the cause on a line of its own. True once written.
bool save_chart_image(QWidget *chart, bool chinese, const QString &stem);

// The proposed file name: stem + yyyyMMddHHmmss of now, as the export's.
QString chart_file_name(const QString &stem, const QDateTime &now);

// The context menu "复制图像"/"Copy Image" and "保存图像…"/"Save Image…"
// for chart, with their keys (COPY_IMAGE_KEYS, SAVE_IMAGE_KEYS of
// ui/widgets/keys.h) shown, built afresh with the language of the
// moment; the caller owns it.
QMenu *chart_image_menu(QWidget *chart, bool chinese, const QString &stem);

// Gives chart that context menu for good, opened by the right button, the
// Menu key and Shift+F10 (the chart takes focus by click and Tab); chinese()
// is asked each time. The window chart is in at the call gets the two keys
// as its shortcuts (with its children focused); they act on the chart given
// here that is visible (of several, the one with focus, else the first
// given): of two charts on the tabs of one window, the shown one.
void add_chart_image_menu(QWidget *chart, std::function<bool()> chinese, const QString &stem);

}  // namespace orvantis
