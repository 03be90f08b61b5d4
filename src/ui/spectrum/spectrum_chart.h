#pragma once
// The spectrum chart: curves of 31 band values (400…700 nm) over a fixed
// wavelength grid and a relative power axis, redrawn in full on every paint.
// It draws whatever curve list it is pointed at and knows nothing of
// instruments. Selected curves are drawn last, over the others, with a wider
// pen; a click on a curve reports it; hovering shows the nearest shown curve
// at the band under the pointer. GUI thread only.

#include <QList>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace orvantis {

// One curve: its band values, whether it is shown, and its record's name
// (kept for the owner; the chart doesn't use it).
struct Curve {
    QList<double> values;
    bool visible = true;
    QString name;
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

    explicit SpectrumChart(QWidget *parent = nullptr);

    // The list drawn: the owner's own list, shared, never copied. The owner
    // keeps it alive and calls update() after every change to it. nullptr
    // draws no curve.
    const CurveList *curves = nullptr;
    // Axis titles in Chinese or English.
    bool chinese = true;
    // Indices into curves of the selected ones; the owner calls update() after a change.
    QList<qsizetype> selected;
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

private:
    // Shown curves in drawing order: the others, then the selected ones.
    QList<qsizetype> _drawing_order() const;
};

}  // namespace orvantis
