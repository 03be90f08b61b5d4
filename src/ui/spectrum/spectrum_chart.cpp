#include "ui/spectrum/spectrum_chart.h"

#include <QPainter>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

namespace orvantis {

namespace {

bool is_shown(const Curve &curve) { return curve.visible && !curve.values.isEmpty(); }

}  // namespace

SpectrumChart::SpectrumChart(QWidget *parent) : QWidget(parent) { setMinimumHeight(200); }

double SpectrumChart::scale_maximum(const CurveList &curves)
{
    double maximum = SCALE_FLOOR;
    for (const Curve &curve : curves) {
        if (!is_shown(curve))
            continue;
        double largest = 0.0;
        for (double v : curve.values)
            if (std::isfinite(v))
                largest = std::max(largest, v);
        maximum = std::max(maximum, HEADROOM * largest);
    }
    return maximum;
}

QColor SpectrumChart::curve_colour(qsizetype index)
{
    return QColor(int(index % 100), int((100 * index) % 256), int((200 * index) % 256));
}

void SpectrumChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const double w = width();
    const double h = height();
    const double left = 0.2 * w;
    const double top = 0.2 * h;
    const double cw = 0.6 * w;
    const double ch = 0.6 * h;

    // Grid: 12 horizontal lines (the x axis takes the bottom edge), one
    // vertical line per band.
    painter.setPen(QPen(QColor(QStringLiteral("gray")), 1, Qt::DashLine));
    for (int i = 0; i < 12; ++i) {
        const double y = top + ch * i / 12;
        painter.drawLine(QPointF(left, y), QPointF(left + cw, y));
    }
    for (int i = 0; i < BANDS; ++i) {
        const double x = left + cw * i / 30;
        painter.drawLine(QPointF(x, top), QPointF(x, top + ch));
    }

    // Axes; the same pen writes every text.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(left, top + ch), QPointF(left + cw, top + ch));
    painter.drawLine(QPointF(left, top), QPointF(left, top + ch));

    for (int nm = 400; nm <= 700; nm += 50)
        painter.drawText(QRectF(left + cw * (nm - 400) / 300 - 25, top + ch, 50, 0.1 * h), Qt::AlignCenter,
                         QString::number(nm));
    painter.drawText(QRectF(0, 0.9 * h, w, 0.1 * h), Qt::AlignCenter,
                     chinese ? QStringLiteral("波段(nm)") : QStringLiteral("Wavelength(nm)"));

    const double label_left = left - 0.07 * w;
    painter.drawText(QRectF(label_left, top + ch - 15, 0.06 * w, 20), Qt::AlignRight, QStringLiteral("0"));
    painter.drawText(QRectF(label_left, top + ch / 2 - 10, 0.06 * w, 20), Qt::AlignRight, QStringLiteral("0.5"));
    painter.drawText(QRectF(label_left, top - 10, 0.06 * w, 20), Qt::AlignRight, QStringLiteral("1.0"));

    painter.save();
    painter.translate(0.08 * w, 0.5 * h);
    painter.rotate(-90);
    painter.drawText(QRectF(-0.15 * h, -15, 0.3 * h, 30), Qt::AlignCenter,
                     chinese ? QStringLiteral("功率") : QStringLiteral("Power"));
    painter.restore();

    if (!curves)
        return;
    const double maximum = scale_maximum(*curves);
    QPolygonF line;
    for (qsizetype i = 0; i < curves->size(); ++i) {
        const Curve &curve = curves->at(i);
        if (!is_shown(curve))
            continue;
        painter.setPen(QPen(curve_colour(i), 2));
        // A value that isn't a finite number has no place on the chart: the
        // line breaks there and goes on at the next number.
        line.clear();
        for (qsizetype j = 0; j < curve.values.size(); ++j) {
            const double v = curve.values[j];
            if (!std::isfinite(v)) {
                painter.drawPolyline(line);
                line.clear();
                continue;
            }
            line.append(QPointF(left + cw * double(j) / 30, top + ch - ch * std::max(0.0, v) / maximum));
        }
        painter.drawPolyline(line);
    }
}

}  // namespace orvantis
