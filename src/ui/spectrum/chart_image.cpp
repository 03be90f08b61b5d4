/*
 * Turns a chart widget into a picture with a legend beside it, for the clipboard or for a PNG or
 * SVG file. layout_for first decides where chart and legend lie, in layout pixels; draw_picture
 * then paints that layout on any painter, so raster and vector output share one path.
 * add_chart_image_menu is the entry for a window: it wires the context menu, the menu keys and the
 * window's shortcuts, which all end in copy_chart_image or save_chart_image. The file type last
 * chosen is kept for the run and shared by all charts.
 */
#include "ui/spectrum/chart_image.h"

#include "records/atomic_file.h"
#include "ui/export/excel_export.h"
#include "ui/prompt.h"
#include "ui/save_target.h"
#include "ui/spectrum/chromaticity_view.h"
#include "ui/spectrum/spectrum_chart.h"
#include "ui/widgets/keys.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDateTime>
#include <QEvent>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QShortcut>
#ifdef ORVANTIS_HAVE_SVG
#include <QSvgGenerator>
#endif
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

namespace orvantis {

namespace {

// The legend's measures, in pixels of the layout.
constexpr double LEGEND_PAD = 10;     // around the column's contents
constexpr double SWATCH_W = 22;       // a swatch's width
constexpr double SWATCH_GAP = 8;      // between a swatch and its text
constexpr double LEGEND_SHARE = 0.3;  // of the picture's width, at most, for the column

// Where a picture's parts lie, in pixels of the layout.
struct Layout {
    QSizeF size;    // the whole picture
    QSizeF chart;   // the chart, from the top left corner
    QRectF legend;  // the legend's column; empty: none
    // Height of one legend line. layout_for measures the column with it and draw_legend steps by
    // it, so the two must use the same font, the chart's.
    double row = 0;
    QList<LegendEntry> entries;
};

// Rounded up to whole pixels: a font height of 16 gives 22.4, so 23.
double row_height(const QFontMetricsF &metrics) { return std::ceil(metrics.height() * 1.4); }

// The width at which no text is elided. A text 80 wide with a swatch needs 80 + 22 + 8 + 2 * 10 =
// 130; the count line has no swatch, and the same text there needs 100.
double legend_width(const QList<LegendEntry> &entries, const QFontMetricsF &metrics)
{
    double widest = 0;
    for (const LegendEntry &entry : entries)
        widest = std::max(widest, metrics.horizontalAdvance(entry.text) +
                                      (entry.colour.isValid() ? SWATCH_W + SWATCH_GAP : 0.0));
    return std::ceil(widest + 2 * LEGEND_PAD);
}

QString count_line(qsizetype n, bool chinese)
{
    return chinese ? QStringLiteral("%1条记录").arg(n) : QStringLiteral("%1 records").arg(n);
}

// The legend's first line level with the top of the spectrum chart's plot,
// as far as the picture has room below.
void level_with_plot(QWidget *chart, Layout &layout)
{
    if (!qobject_cast<SpectrumChart *>(chart))
        return;
    // Zero when the legend is as tall as the picture or taller, which pins it to the top; it also
    // keeps the clamp's upper bound from falling below its lower one.
    const double room = std::max(0.0, layout.size.height() - layout.legend.height());
    // Puts the middle of the first line at a fifth of the chart's height. With a chart 500 high
    // and rows of 20, the top is 100 - 10 - 10 = 80, and the line's middle is 80 + 10 + 10 = 100.
    layout.legend.moveTop(std::clamp(0.2 * layout.chart.height() - LEGEND_PAD - layout.row / 2, 0.0, room));
}

// The layout of chart's picture of `size` (empty: the shown size).
Layout layout_for(QWidget *chart, bool chinese, QSizeF size)
{
    Layout layout;
    layout.entries = legend_entries(chart, chinese);
    const QFontMetricsF metrics(chart->font());
    layout.row = row_height(metrics);
    // Worked out at each call, not stored, because the entries may be swapped for the single count
    // line further down and the height must follow.
    const auto legend_height = [&layout] { return layout.entries.size() * layout.row + 2 * LEGEND_PAD; };
    // At the shown size the chart keeps its own size and the legend is added to its right, so the
    // picture grows wider, and taller too if the legend needs it.
    if (size.isEmpty()) {
        layout.chart = chart->size();
        if (layout.entries.isEmpty()) {
            layout.size = layout.chart;
            return layout;
        }
        // A chart 600 wide allows a column of up to 360; one 200 wide would allow 120 and gets the
        // floor of 160 instead. Longer texts are elided when drawn.
        const double width = std::min(legend_width(layout.entries, metrics),
                                      std::max(160.0, LEGEND_SHARE * 2 * layout.chart.width()));
        layout.legend = QRectF(layout.chart.width(), 0, width, legend_height());
        layout.size = QSizeF(layout.chart.width() + width, std::max(layout.chart.height(), layout.legend.height()));
        level_with_plot(chart, layout);
        return layout;
    }
    layout.size = size;
    layout.chart = size;
    if (layout.entries.isEmpty())
        return layout;
    // A list taller than the picture gives way to the line that counts it.
    if (legend_height() > size.height() && layout.entries.constFirst().colour.isValid())
        layout.entries = {{QColor(), count_line(layout.entries.size(), chinese)}};
    // At a fixed size the column is taken out of the picture instead of added to it: of a layout
    // 1000 wide the legend gets at most 300, and the chart keeps the remaining 700 or more.
    const double width = std::min(legend_width(layout.entries, metrics), LEGEND_SHARE * size.width());
    layout.chart = QSizeF(size.width() - width, size.height());
    layout.legend = QRectF(layout.chart.width(), 0, width, legend_height());
    level_with_plot(chart, layout);
    return layout;
}

void draw_legend(QPainter &painter, const Layout &layout, const QFont &font)
{
    if (layout.legend.isEmpty())
        return;
    painter.save();
    painter.setFont(font);
    painter.setRenderHint(QPainter::Antialiasing);
    const QFontMetricsF metrics(font);
    double y = layout.legend.top() + LEGEND_PAD;
    for (const LegendEntry &entry : layout.entries) {
        double x = layout.legend.left() + LEGEND_PAD;
        if (entry.colour.isValid()) {
            // Ten pixels high and centred on the row: in a row of 20 it covers 5 to 15.
            const QRectF swatch(x, y + layout.row / 2 - 5, SWATCH_W, 10);
            painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 0.8));
            painter.setBrush(entry.colour);
            painter.drawRect(swatch);
            x += SWATCH_W + SWATCH_GAP;
        }
        // What is left between the text's start and the right padding. It is smaller than the text
        // when layout_for capped the column, hence the elision.
        const double room = layout.legend.right() - LEGEND_PAD - x;
        painter.setPen(Qt::black);
        painter.drawText(QRectF(x, y, room, layout.row), Qt::AlignLeft | Qt::AlignVCenter,
                         metrics.elidedText(entry.text, Qt::ElideRight, room));
        y += layout.row;
    }
    painter.restore();
}

// The picture drawn onto painter in the layout's pixels.
void draw_picture(QWidget *chart, QPainter &painter, const Layout &layout)
{
    if (auto *spectrum = qobject_cast<SpectrumChart *>(chart)) {
        spectrum->draw_picture(painter, layout.chart);
    } else if (auto *diagram = qobject_cast<ChromaticityView *>(chart)) {
        diagram->draw_picture(painter, layout.chart);
    } else {
        // Any other widget is rendered as shown and stretched to the chart's area, each axis by
        // its own factor: 400×300 into 800×450 scales by 2 and 1.5. The max keeps a widget without
        // extent from dividing by zero.
        painter.save();
        painter.scale(layout.chart.width() / std::max(1, chart->width()),
                      layout.chart.height() / std::max(1, chart->height()));
        chart->render(&painter);
        painter.restore();
    }
    draw_legend(painter, layout, chart->font());
}

// The layout's scale for a picture of `pixels` (empty: the shown size, 1).
double scale_for(QSize pixels)
{
    if (pixels.isEmpty())
        return 1.0;
    // The smaller ratio wins, so the layout is never smaller than PICTURE_LAYOUT in either
    // direction unless the picture itself is. Twice PICTURE_LAYOUT both ways gives 2: the same
    // arrangement with twice the pixels per side. A smaller picture stays at 1 and is laid out at
    // its own size.
    return std::max(1.0, std::min(double(pixels.width()) / PICTURE_LAYOUT.width(),
                                  double(pixels.height()) / PICTURE_LAYOUT.height()));
}

QShortcut *make_shortcut(QWidget *window, const QKeySequence &keys)
{
    auto *shortcut = new QShortcut(keys, window);
    // The keys work while the focus is in the window or in a child of it, so they needn't be tied
    // to one chart.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    return shortcut;
}

// The picture keys of one window, shared by the charts in it.
class ChartKeys final : public QObject {
public:
    struct Chart {
        QPointer<QWidget> widget;
        std::function<bool()> chinese;
        QString stem;
    };

    // One pair of shortcuts serves the whole window. If each chart made its own, the same keys
    // would be ambiguous in Qt and activated would not be emitted.
    explicit ChartKeys(QWidget *window) : QObject(window)
    {
        setObjectName(QStringLiteral("chart_image_keys"));
        connect(make_shortcut(window, QKeySequence(COPY_IMAGE_KEYS)), &QShortcut::activated, this, [this] {
            if (const Chart *chart = _target())
                copy_chart_image(chart->widget, chart->chinese());
        });
        connect(make_shortcut(window, QKeySequence(SAVE_IMAGE_KEYS)), &QShortcut::activated, this, [this] {
            if (const Chart *chart = _target())
                save_chart_image(chart->widget, chart->chinese(), chart->stem);
        });
    }

    static ChartKeys *of(QWidget *window)
    {
        // ChartKeys has no Q_OBJECT, so the object name is what tells it from the window's other
        // children. Making it on first use, as the window's child, ties its lifetime to the
        // window.
        auto *keys = window->findChild<ChartKeys *>(QStringLiteral("chart_image_keys"), Qt::FindDirectChildrenOnly);
        return keys ? keys : new ChartKeys(window);
    }

    QList<Chart> charts;

private:
    // Picks the chart that the keys act on: the visible one with the focus, else the first visible
    // one in the order they were added, else none. A destroyed chart leaves a null QPointer in the
    // list and is skipped.
    const Chart *_target() const
    {
        const Chart *first = nullptr;
        for (const Chart &chart : charts) {
            if (!chart.widget || !chart.widget->isVisible())
                continue;
            if (chart.widget->hasFocus())
                return &chart;
            if (!first)
                first = &chart;
        }
        return first;
    }
};

// Opens chart's menu at `at` (the chart's own coordinates), unless one is open.
void open_menu(QWidget *chart, const std::function<bool()> &chinese, const QString &stem, QPoint at)
{
    // The visibility is checked too, since a closed menu remains a child of the chart until its
    // deferred deletion.
    auto *open = chart->findChild<QMenu *>(QStringLiteral("chart_image_menu"), Qt::FindDirectChildrenOnly);
    if (open && open->isVisible())
        return;
    // Built anew at each opening, so that its texts follow the language of the moment.
    QMenu *menu = chart_image_menu(chart, chinese(), stem);
    menu->setObjectName(QStringLiteral("chart_image_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // popup returns at once, so nobody is left here to delete the menu; WA_DeleteOnClose does it.
    menu->popup(chart->mapToGlobal(at));
}

// The Menu key and Shift+F10 on the chart open its menu at its middle.
class MenuKeys final : public QObject {
public:
    MenuKeys(QWidget *chart, std::function<bool()> chinese, QString stem)
        : QObject(chart), _chinese(std::move(chinese)), _stem(std::move(stem))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool menu_key = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shift_f10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        // Other keys go on to the chart. The modifiers must match exactly, so Ctrl+Shift+F10 isn't
        // taken.
        if (!menu_key && !shift_f10)
            return false;
        // The cast holds because add_chart_image_menu installs this filter on the chart widget
        // alone.
        auto *chart = static_cast<QWidget *>(watched);
        open_menu(chart, _chinese, _stem, chart->rect().center());
        return true;
    }

private:
    std::function<bool()> _chinese;
    QString _stem;
};

}  // namespace

// Lists the curves that the picture draws, in the chart's order. A widget of neither kind leaves
// the list empty, so the unset label is never called. Exactly LEGEND_MOST curves are still listed
// one by one; one more gives the count line, known by its invalid colour.
QList<LegendEntry> legend_entries(QWidget *chart, bool chinese)
{
    QList<qsizetype> drawn;
    std::function<QString(qsizetype)> label;
    if (auto *spectrum = qobject_cast<SpectrumChart *>(chart)) {
        drawn = spectrum->picture_curves();
        label = [spectrum](qsizetype i) { return spectrum->curve_label(i); };
    } else if (auto *diagram = qobject_cast<ChromaticityView *>(chart)) {
        drawn = diagram->picture_curves();
        label = [diagram](qsizetype i) { return diagram->curve_label(i); };
    }
    if (drawn.isEmpty())
        return {};
    if (drawn.size() > LEGEND_MOST)
        return {{QColor(), count_line(drawn.size(), chinese)}};
    QList<LegendEntry> entries;
    // The colour goes by the curve's own index, not its place in the legend: if only curves 0 and
    // 3 are drawn, the second entry takes the colour of curve 3.
    for (qsizetype i : drawn)
        entries.append({SpectrumChart::curve_colour(i), label(i)});
    return entries;
}

QImage chart_image(QWidget *chart, bool chinese, QSize size)
{
    const double scale = scale_for(size);
    // Dividing by the scale here and scaling the painter by it below cancel out, so the layout
    // fills the requested pixels exactly. For an empty size the scale is 1 and the layout sets the
    // size.
    const Layout layout = layout_for(chart, chinese, size.isEmpty() ? QSizeF() : QSizeF(size) / scale);
    const QSize pixels = size.isEmpty() ? layout.size.toSize() : size;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents, and neither the legend nor the space below it paints a
    // background.
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.scale(scale, scale);
    draw_picture(chart, painter, layout);
    return image;
}

void copy_chart_image(QWidget *chart, bool chinese)
{
    QApplication::clipboard()->setImage(chart_image(chart, chinese));
}

QByteArray chart_image_bytes(QWidget *chart, bool chinese, const QString &path, QSize size)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The path's ending decides the format, not the type chosen in the dialog; anything but .svg
    // becomes a PNG.
    if (!path.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        QImageWriter writer(&buffer, "png");
        if (!writer.write(chart_image(chart, chinese, size)))
            throw std::runtime_error(writer.errorString().toStdString());
        return bytes;
    }
#ifndef ORVANTIS_HAVE_SVG
    throw std::runtime_error("SVG is not built into this program");
#else
    // A vector picture keeps the shown layout: it scales without loss.
    const Layout layout = layout_for(chart, chinese, {});
    const QSize extent = layout.size.toSize();
    QSvgGenerator svg;
    svg.setOutputDevice(&buffer);
    svg.setSize(extent);
    svg.setViewBox(QRect(QPoint(0, 0), extent));
    svg.setTitle(chart->accessibleName());
    QPainter painter;
    // begin is called explicitly because its result tells whether the generator can be painted on;
    // a failure reaches the caller as an exception.
    if (!painter.begin(&svg))
        throw std::runtime_error("the SVG picture can't be drawn");
    painter.fillRect(QRect(QPoint(0, 0), extent), Qt::white);
    draw_picture(chart, painter, layout);
    // The generator completes the document only when painting ends. Left to the painter's
    // destructor, that would come after bytes had been copied for the return.
    painter.end();
    return bytes;
#endif
}

void write_chart_image(QWidget *chart, bool chinese, const QString &path, QSize size)
{
    // The picture is made in full before the file is touched, so a drawing failure leaves an
    // existing file as it was.
    const QByteArray bytes = chart_image_bytes(chart, chinese, path, size);
    AtomicFile::write_file(path, bytes);
}

QList<PictureType> chart_image_types(bool chinese)
{
    // The order matters: last_type remembers a position in this list, and the first entry is the
    // fallback. An empty QSize stands for the shown size.
    QList<PictureType> types{
        {QStringLiteral("PNG 1600×900 (*.png)"), QSize(1600, 900)},
        {QStringLiteral("PNG 3200×1800 (*.png)"), QSize(3200, 1800)},
        {chinese ? QStringLiteral("PNG 屏幕尺寸 (*.png)") : QStringLiteral("PNG as shown (*.png)"), QSize()},
    };
#ifdef ORVANTIS_HAVE_SVG
    types.append({QStringLiteral("SVG (*.svg)"), QSize(), true});
#endif
    return types;
}

// A bare name without a suffix, so the dialog opens in the remembered folder and the chosen type
// supplies the ending.
QString chart_file_name(const QString &stem, const QDateTime &now) { return stem + ExcelExport::time_stamp(now); }

namespace {

// The type the save dialog chose last in this run, by position (the texts
// change with the language).
qsizetype last_type = 0;

}  // namespace

bool save_chart_image(QWidget *chart, bool chinese, const QString &stem)
{
    QWidget *window = chart->window();
    const QList<PictureType> types = chart_image_types(chinese);
    QStringList filters;
    for (const PictureType &type : types)
        filters.append(type.filter);
    SaveDialog dialog{chinese ? QStringLiteral("保存图像") : QStringLiteral("Save Image"),
                      chart_file_name(stem, QDateTime::currentDateTime()), filters.join(QStringLiteral(";;")),
                      {QStringLiteral(".png")}, {}};
#ifdef ORVANTIS_HAVE_SVG
    dialog.suffixes.append(QStringLiteral(".svg"));
#endif
    // A position outside the list falls back to the first type.
    dialog.type = types.value(last_type, types.constFirst()).filter;
    for (;;) {
        const SaveTarget target = choose_save_target(window, chinese, dialog);
        if (target.path.isEmpty())
            return false;
        // indexOf gives -1 for a type that isn't in the list, which counts as the first one.
        const qsizetype chosen = std::max<qsizetype>(0, filters.indexOf(target.type));
        last_type = chosen;
        dialog.type = types[chosen].filter;
        // A PNG named under the SVG type takes the first size.
        const QSize size = types[chosen].svg ? types.constFirst().size : types[chosen].size;
        try {
            AtomicFile file(target.path);
            // Goes by the path again: a name typed with .svg under a PNG type is written as SVG,
            // and the size is ignored.
            file.write(chart_image_bytes(chart, chinese, target.path, size));
            if (commit_save(window, chinese, target, file))
                return true;
            dialog.proposed = target.path;  // a file appeared there and the user kept it
        } catch (const std::exception &failure) {
            const QString reason = QString::fromLocal8Bit(failure.what());
            // A FileWriteError carries a separate reason for display; other failures have just
            // their what() text.
            const auto *write = dynamic_cast<const FileWriteError *>(&failure);
            const QString cause = write ? write->reason() : reason;
            msg(window, chinese, QStringLiteral("保存图像失败！\n") + cause,
                QStringLiteral("Failed to save the image!\n") + cause);
            // The same result as a cancelled dialog, but the user has already been told why, so a
            // caller needn't report it.
            return false;
        }
    }
}

// The language and the stem are fixed when the menu is built. The chart is its parent and also the
// context of both connections, so neither action can run on a destroyed chart.
QMenu *chart_image_menu(QWidget *chart, bool chinese, const QString &stem)
{
    auto *menu = new QMenu(chart);
    QAction *copy = menu->addAction(chinese ? QStringLiteral("复制图像") : QStringLiteral("Copy Image"));
    QAction *save = menu->addAction(chinese ? QStringLiteral("保存图像…") : QStringLiteral("Save Image…"));
    // The keys are the window's shortcuts; here they are shown, and serve
    // while the menu is open.
    copy->setShortcut(QKeySequence(COPY_IMAGE_KEYS));
    save->setShortcut(QKeySequence(SAVE_IMAGE_KEYS));
    for (QAction *action : {copy, save}) {
        // Limited to the menu widget, so that these don't compete with the window's shortcuts for
        // the same keys.
        action->setShortcutContext(Qt::WidgetShortcut);
        action->setShortcutVisibleInContextMenu(true);
    }
    QObject::connect(copy, &QAction::triggered, chart, [chart, chinese] { copy_chart_image(chart, chinese); });
    QObject::connect(save, &QAction::triggered, chart,
                     [chart, chinese, stem] { save_chart_image(chart, chinese, stem); });
    return menu;
}

// Call it once per chart, after the chart has been placed in its final window: the shortcuts go to
// whatever window() returns now, and a later move to another window doesn't take them along.
void add_chart_image_menu(QWidget *chart, std::function<bool()> chinese, const QString &stem)
{
    // Without the focus the chart would get no key presses for MenuKeys, and ChartKeys couldn't
    // prefer it over its neighbours.
    if (chart->focusPolicy() == Qt::NoFocus)
        chart->setFocusPolicy(Qt::StrongFocus);
    chart->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(chart, &QWidget::customContextMenuRequested, chart,
                     [chart, chinese, stem](const QPoint &pos) { open_menu(chart, chinese, stem, pos); });
    chart->installEventFilter(new MenuKeys(chart, chinese, stem));
    // Comes last because it moves chinese away, after the menu connection and the key filter have
    // taken their copies.
    ChartKeys::of(chart->window())->charts.append({chart, std::move(chinese), stem});
}

}  // namespace orvantis
