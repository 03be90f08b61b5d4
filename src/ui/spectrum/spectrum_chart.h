#pragma once
// The spectrum chart: curves of 31 band values (400…700 nm) over a fixed
// wavelength grid and a relative power axis, redrawn in full on every paint.
// It draws whatever curve list it is pointed at and knows nothing of
// instruments. GUI thread only.

#include <QList>
#include <QString>
#include <QWidget>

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

    explicit SpectrumChart(QWidget *parent = nullptr);

    // The list drawn: the owner's own list, shared, never copied. The owner
    // keeps it alive and calls update() after every change to it. nullptr
    // draws no curve.
    const CurveList *curves = nullptr;
    // Axis titles in Chinese or English.
    bool chinese = true;

    // The scale maximum for the shown curves: the larger of SCALE_FLOOR and
    // HEADROOM × the largest finite value of any shown curve (negative values
    // count as 0). Values that aren't finite numbers take no part.
    static double scale_maximum(const CurveList &curves);

    // The colour of the curve at index i of the whole list (hidden curves counted).
    static QColor curve_colour(qsizetype index);

protected:
    void paintEvent(QPaintEvent *event) override;
};

}  // namespace orvantis
