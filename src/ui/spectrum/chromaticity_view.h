#pragma once
// The chromaticity diagram: the CIE 1931 x, y plane (or CIE 1976 u′, v′) with the spectral locus
// (380–700 nm) closed by the purple line, the Planckian locus from 1500 K to
// 20000 K with its temperature ticks, iso-temperature lines across it at the
// usual nominal CCTs for Duv −0.02 … +0.02, the Duv ±0.006 band along it,
// and one point per shown curve in the
// curve's colour (none for a curve without x, y or outside the spectral
// locus, or whose colour is still being worked out); selected curves' points
// are larger and on top, the others faded. The colours are the curves' own
// (Curve::colour_point), worked out before; the diagram computes none.
// On screen, everything but the points is kept as a picture, made again only
// when the size, the view, the plane, the language or the font changes; the
// points are stamped from small pictures made once per colour and look.
// Clicking a point reports its curve. Hovering
// over a point shows the text its owner gives for that curve. GUI thread only.

#include "records/colour.h"
#include "ui/spectrum/spectrum_chart.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>
#include <utility>

namespace orvantis {

// Places labels first come, first served: a box that leaves the room or
// overlaps a box placed before it is refused (and blocks nothing).
class LabelLayout {
public:
    explicit LabelLayout(const QRectF &room) : _room(room) {}
    bool place(const QRectF &box);
    const QList<QRectF> &placed() const { return _placed; }

private:
    QRectF _room;
    QList<QRectF> _placed;
};

class ChromaticityView : public QWidget {
    Q_OBJECT

public:
    // Temperatures with a tick and a label on the Planckian locus (the
    // iso-temperature lines mark the others).
    static constexpr std::array<int, 2> LABELLED_KELVIN{2000, 10000};
    // Nominal CCTs with an iso-temperature line from Duv −ISO_DUV to +ISO_DUV.
    static constexpr std::array<int, 7> ISO_KELVIN{2700, 3000, 3500, 4000, 5000, 5700, 6500};
    static constexpr double ISO_DUV = 0.02;
    // The band drawn along the locus, at Duv −BAND_DUV and +BAND_DUV.
    static constexpr double BAND_DUV = 0.006;

    // The point at `duv` from the Planckian locus at `kelvin`, along the
    // locus's normal in the CIE 1960 (u, v) diagram (positive above it), as x, y.
    static Chromaticity planckian_offset(double kelvin, double duv);

    explicit ChromaticityView(QWidget *parent = nullptr);

    // The list drawn, shared with the owner as the spectrum chart shares it;
    // the owner calls update() after every change.
    const CurveList *curves = nullptr;
    // Texts in Chinese or English.
    bool chinese = true;
    // The hover text of the curve at an index of the list.
    std::function<QString(qsizetype)> describe;

    // Indexes (in the curve list) of the selected curves.
    void set_selected(QSet<qsizetype> selected);
    const QSet<qsizetype> &selected() const { return _selected; }


    // The plane drawn: CIE 1931 x, y (false, the start) or CIE 1976 u′, v′;
    // key U switches. The whole diagram and the white region stay so in the
    // other plane; a view zoomed by hand keeps what it showed.
    bool uv_1976() const { return _uv_1976; }
    void set_uv_1976(bool on);

    // Where chromaticity (x, y) (CIE 1931, whichever plane is drawn) lies on
    // the widget at its current size and view.
    QPointF to_widget(double x, double y) const;
    // The chromaticity (x, y) (CIE 1931) under a point of the widget.
    QPointF from_widget(const QPointF &position) const;

    // What the plot shows, kept through resizing: the whole diagram, or the
    // white region (x 0.28 … 0.52, y 0.28 … 0.46) where lamps lie. Keys Home
    // and W do the same. The wheel zooms about the pointer (as zoom_at does,
    // by 1.25 a notch; + and − about the centre), a drag pans.
    void show_whole();
    void show_white_region();
    void zoom_at(const QPointF &position, double factor);
    // The plot's area on the widget, inside the axes.
    QRectF plot_area() const { return _plot(); }
    // The labels of the last painting, with where they were drawn.
    const QList<std::pair<QString, QRectF>> &labels() const { return _labels; }
    // The index of the shown curve whose point lies under `position`
    // (a selected one first), if any.
    std::optional<qsizetype> curve_at(const QPointF &position);

    // The index of the shown curve whose point is nearest to `position`,
    // within CLICK_REACH pixels of its centre, if any.
    std::optional<qsizetype> point_near(const QPointF &position);

    // The legend text of the curve at an index in a picture of the diagram:
    // its number, then its name where it has one. Unset: index + 1.
    std::function<QString(qsizetype index)> label;
    QString curve_label(qsizetype index) const;
    // The curves a picture of the diagram shows a point of: the shown ones
    // with a colour point inside the locus, in list order.
    QList<qsizetype> picture_curves();
    // Draws the diagram as a picture onto painter, filling (0, 0, size), in
    // the widget's font and the view shown; every point alike, none marked
    // as selected.
    void draw_picture(QPainter &painter, QSizeF size);

    static constexpr double POINT_RADIUS = 3.5;
    static constexpr double SELECTED_RADIUS = 6.5;
    // The others' points while a selected curve's point is shown.
    static constexpr double FADED_OPACITY = 1.0 / 3.0;
    static constexpr double CLICK_REACH = 6.0;   // pixels
    static constexpr double CLICK_SLACK = 4.0;   // pixels a click may move before it pans

signals:
    // A click (not a drag) on or beside a point: the curve's index, for the
    // owner to select its row.
    void point_clicked(qsizetype index);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Everything but the points, then the points; both clip to the plot.
    void _draw_backdrop(QPainter &painter);
    void _draw_points(QPainter &painter);
    QSizeF _area() const;
    QRectF _plot() const;
    double _scale() const;  // pixels per unit of chromaticity
    enum class Shown { Whole, WhiteRegion, Other };
    void _show(const QRectF &view, Shown shown);
    // Between the drawn plane (x, y or u′, v′) and the widget.
    QPointF _plane_to_widget(const QPointF &p) const;
    QPointF _widget_to_plane(const QPointF &position) const;
    // The shown curves with a colour point, selected ones last.
    QList<std::pair<qsizetype, QPointF>> _points();

    QSet<qsizetype> _selected;
    // The size drawn at: a picture's while one is drawn, else the widget's.
    std::optional<QSizeF> _picture_size;
    QList<std::pair<QString, QRectF>> _labels;
    // The chromaticities the plot fits in (left x, top the lowest y).
    QRectF _view;
    Shown _shown = Shown::Whole;
    bool _uv_1976 = false;
    bool _dragging = false;
    bool _panned = false;  // the press has become a drag
    QPointF _press, _last;
    // The backdrop as last drawn on screen, what it was drawn for, and its labels.
    struct BackdropKey {
        QSize size;
        qreal pixel_ratio = 1;
        QRectF view;
        bool uv_1976 = false;
        bool chinese = false;
        QFont font;
        bool operator==(const BackdropKey &) const = default;
    };
    BackdropKey _backdrop_key;
    QImage _backdrop;
    QList<std::pair<QString, QRectF>> _backdrop_labels;
    // A point's picture by its colour and look (selected, faded).
    QHash<quint64, QImage> _stamps;
    const QImage &_stamp(const QColor &colour, bool chosen, bool faded, qreal pixel_ratio);
};

}  // namespace orvantis
