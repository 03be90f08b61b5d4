#pragma once
// The spectrum chart: curves of 31 band values (400…700 nm) over a fixed
// wavelength grid and a relative power axis. It draws whatever curve list it
// is pointed at and knows nothing of instruments. Selected curves are drawn
// last, over the others, with a wider pen; a click on a curve reports it;
// hovering shows the nearest shown curve at the band under the pointer.
// While a curve is selected the others are faded; the chart can show the
// selected curves alone, each curve divided by its own peak, and a crosshair
// that follows the pointer with a readout of the band and a curve's value.
//
// On screen the curves are kept as pictures: one of every shown curve and
// one of the selected ones, made again only when what they show changes
// (the list's contents, the size, the selection for the second). A paint
// that finds a picture out of date draws at most `slice` of its curves into
// it, shows what is ready and asks for another paint, so that however many
// curves there are, no paint keeps the window from input for long. A picture
// of the chart for the clipboard or a file (draw_picture, see chart_image.h)
// is drawn whole, straight onto its painter, at the picture's size, without
// the selection's marks. The chart takes the keyboard's focus when its owner
// makes it focusable and then shows it with a dotted frame. GUI thread only.

#include "ui/spectrum/curve_colour.h"

#include <QImage>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace orvantis {

// One curve: its band values, whether it is shown, its record's name and
// the colour of its bands (both kept for the owner; the chart uses neither).
// The colour is worked out off the GUI thread; copies of a curve share it.
struct Curve {
    QList<double> values;
    bool visible = true;
    QString name;
    QByteArray raw = {};  // the record read (196 bytes), for its report; empty for a curve given by values
    std::shared_ptr<CurveColour> colour = nullptr;

    // The colour of the bands, or nullptr while it is being worked out (or
    // for a curve given no slot).
    const ColourPoint *colour_point() const { return colour ? colour->point() : nullptr; }
};
using CurveList = QList<Curve>;

class SpectrumChart : public QWidget {
    Q_OBJECT

public:
    static constexpr int BANDS = 31;             // 400, 410 … 700 nm
    static constexpr double SCALE_FLOOR = 0.0012;
    static constexpr double HEADROOM = 1.2;      // the tallest curve peaks at 1/1.2 of the plot
    static constexpr int PEN = 2;                // pixels, a curve
    static constexpr int SELECTED_PEN = 4;       // pixels, a selected curve
    static constexpr double CLICK_REACH = 6.0;   // pixels from a curve that still hit it
    static constexpr double FADED = 0.2;         // opacity of the others while a curve is selected

    explicit SpectrumChart(QWidget *parent = nullptr);

    // The list drawn: the owner's own list, shared, never copied. The owner
    // keeps it alive and calls update() after every change to it (each paint
    // tells a changed list by its contents). nullptr draws no curve.
    const CurveList *curves = nullptr;
    // Axis titles in Chinese or English.
    bool chinese = true;
    // Indices into curves of the selected ones; the owner calls update() after a change.
    QList<qsizetype> selected;
    // While a shown curve is selected, the others are drawn at FADED opacity,
    // in their own colours, under the selected ones. On screen only: whole
    // paints and pictures aren't faded.
    bool fade = true;
    // Only the selected curves are shown (none while none is selected); the
    // scale follows them.
    bool selected_only = false;
    // Each curve is drawn divided by its own largest value, so that shapes
    // compare; the power axis is titled "相对功率(归一化)"/"Relative power
    // (normalised)". A curve with no value above 0 is drawn as it is.
    bool normalised = false;
    // A crosshair follows the pointer over the plot: a line at the band
    // under it, a line and a dot at the value there of the selected curve
    // nearest to the pointer (of any shown curve while none is selected),
    // and a readout above the plot.
    bool crosshair = false;
    // The crosshair's readout for curve `index` at band `band`. Unset: the
    // wavelength and the curve's value, "550nm: 0.123".
    std::function<QString(qsizetype index, int band)> readout;
    // The legend text of curve `index` in a picture of the chart: its
    // number, then its name where it has one. Unset: index + 1.
    std::function<QString(qsizetype index)> label;
    QString curve_label(qsizetype index) const;
    // The curves a picture of the chart draws: the shown ones (the selected
    // ones alone while selected_only is set), in list order.
    QList<qsizetype> picture_curves() const;
    // Draws the chart as a picture onto painter, filling (0, 0, size): frame,
    // texts in the widget's font and picture_curves(), each with the PEN
    // width, on a scale of their own; no fading, no selection, no crosshair.
    void draw_picture(QPainter &painter, QSizeF size);

    // Paints draw the whole chart at once, straight onto the painter (the
    // selected curves wider and on top, as on screen), not from the
    // pictures kept for the screen; no fading, no crosshair.
    bool whole_picture = false;

    // How much of an out-of-date curve picture one paint draws: at least
    // `at_least` curves, then more until `ms` milliseconds are spent, never
    // more than `curves`. A few curves are thus always drawn in one paint.
    struct Slice {
        int ms = 25;
        qsizetype at_least = 64;
        qsizetype curves = qsizetype(1) << 30;
    };
    Slice slice;

    // How far the curve pictures are, as of the last paint on screen.
    struct Progress {
        qsizetype drawn = 0;       // curves drawn into the pictures so far
        qsizetype total = 0;       // curves the pictures hold once complete
        qsizetype last_slice = 0;  // curves the last paint drew into them
        int started = 0;           // times the picture of every curve was begun afresh
        bool complete() const { return drawn == total; }
    };
    Progress progress() const;
    // The hover text for curve `index` at band `band` (0..30). Unset: the
    // curve's position in the list from 1, the wavelength and the value.
    std::function<QString(qsizetype index, int band)> describe;

    // A curve and a band, as found under the pointer.
    struct Spot {
        qsizetype index;
        int band;
    };
    // The shown curve nearest to pos at the band nearest to pos, for a pos
    // over the plot (half a band beside it counts); on a tie the curve drawn
    // on top. No curve shown, or pos elsewhere: nothing.
    std::optional<Spot> nearest(QPointF pos) const;
    // The shown curve whose line passes within CLICK_REACH pixels of pos,
    // the nearest, on a tie the one drawn on top; -1 for none.
    qsizetype curve_at(QPointF pos) const;
    // The point of band j with value v on the widget now (v finite).
    QPointF point(int band, double value, double maximum) const;
    // The value curve `index` is drawn with at `band`: its own, or divided by
    // its largest value when normalised.
    double drawn_value(qsizetype index, int band) const;
    // The scale maximum of what is drawn now (the selected curves alone, or
    // normalised values, as the flags say).
    double drawn_maximum() const;
    // Where the crosshair is: the band under the pointer and the curve it
    // reads (index -1 when no curve has a value there); nothing while the
    // crosshair is off or the pointer is off the plot.
    std::optional<Spot> crosshair_spot() const;
    // The readout the crosshair shows now; empty when none.
    QString crosshair_text() const;
    // The text hovering at pos shows; empty where nothing is shown.
    QString hover_text(QPointF pos) const;

    // The scale maximum for the shown curves: the larger of SCALE_FLOOR and
    // HEADROOM × the largest finite value of any shown curve (negative values
    // count as 0). Values that aren't finite numbers take no part.
    static double scale_maximum(const CurveList &curves);

    // The colour of the curve at index i of the whole list (hidden curves counted).
    static QColor curve_colour(qsizetype index);

signals:
    // The user clicked on the line of curve `index`.
    void curve_clicked(qsizetype index);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    // A picture of some curves with one pen width, drawn a slice at a time.
    struct Layer {
        QImage image;
        quint64 key = 0;           // what it shows: contents, size, scale (and selection)
        bool valid = false;        // key means something
        QList<qsizetype> order;    // its curves, in drawing order
        qsizetype next = 0;        // the first of them not drawn yet
        int pen = PEN;
        bool complete() const { return next >= order.size(); }
    };

    // Drawn curves in drawing order: the others, then the selected ones.
    QList<qsizetype> _drawing_order() const;
    // The drawn curve nearest to pos at band, among the selected ones only
    // when `chosen`; -1 for none.
    qsizetype _nearest_at(int band, double y, bool chosen) const;
    // What curve divides its values by: its largest when normalised, else 1.
    double _divisor(const Curve &curve) const;
    // The band nearest to pos, for a pos over the plot (half a band beside it counts).
    std::optional<int> _band_at(QPointF pos) const;
    QString _readout(Spot spot) const;
    void _draw_crosshair(QPainter &painter) const;
    // Per curve of the list, whether it is selected.
    QList<bool> _selected_flags() const;
    // The curve list's contents as one number, and the scale maximum of the
    // shown curves (normalised or not).
    std::pair<quint64, double> _scan() const;
    void _draw_frame(QPainter &painter) const;
    void _draw_curve(QPainter &painter, qsizetype index, double maximum, int pen) const;
    // Begins layer afresh for key, unless it already shows key; true when begun.
    bool _renew(Layer &layer, quint64 key, QList<qsizetype> order, int pen);
    // What one paint may still draw into the pictures.
    struct Budget;
    // Draws layer's next curves until the paint's budget is spent.
    void _advance(Layer &layer, double maximum, Budget &budget);

    Layer _shown;     // every shown curve, selected ones too, in list order
    Layer _chosen;    // the selected shown curves, wider, in list order
    Progress _progress;
    QTimer _more;     // the next paint of an unfinished picture
    std::optional<QPointF> _pointer;  // over the widget, for the crosshair
    // The size drawn at: a picture's while one is drawn, else the widget's.
    std::optional<QSizeF> _picture_size;
    QSizeF _area() const;
};

}  // namespace orvantis
