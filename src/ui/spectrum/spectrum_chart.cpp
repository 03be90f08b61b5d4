#include "ui/spectrum/spectrum_chart.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace orvantis {

namespace {

bool is_shown(const Curve &curve) { return curve.visible && !curve.values.isEmpty(); }

}  // namespace

SpectrumChart::SpectrumChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(200);
    // A shown tooltip follows the pointer from curve to curve.
    setMouseTracking(true);
}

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
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        painter.setPen(QPen(curve_colour(i), selected.contains(i) ? SELECTED_PEN : PEN));
        // A value that isn't a finite number has no place on the chart: the
        // line breaks there and goes on at the next number.
        line.clear();
        for (qsizetype j = 0; j < curve.values.size(); ++j) {
            const double v = curve.values[j];
            if (!std::isfinite(v)) {
                if (!line.isEmpty())
                    painter.drawPolyline(line);
                line.clear();
                continue;
            }
            line.append(point(int(j), v, maximum));
        }
        if (!line.isEmpty())
            painter.drawPolyline(line);
    }
}

QList<qsizetype> SpectrumChart::_drawing_order() const
{
    QList<qsizetype> order;
    if (!curves)
        return order;
    for (int pass = 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < curves->size(); ++i)
            if (is_shown(curves->at(i)) && selected.contains(i) == (pass == 1))
                order.append(i);
    return order;
}

QPointF SpectrumChart::point(int band, double value, double maximum) const
{
    const double left = 0.2 * width();
    const double top = 0.2 * height();
    const double cw = 0.6 * width();
    const double ch = 0.6 * height();
    return {left + cw * double(band) / 30, top + ch - ch * std::max(0.0, value) / maximum};
}

std::optional<SpectrumChart::Spot> SpectrumChart::nearest(QPointF pos) const
{
    if (!curves)
        return std::nullopt;
    const double left = 0.2 * width();
    const double top = 0.2 * height();
    const double cw = 0.6 * width();
    const double ch = 0.6 * height();
    const double half_band = cw / 60;
    if (pos.x() < left - half_band || pos.x() > left + cw + half_band || pos.y() < top - half_band
        || pos.y() > top + ch + half_band)
        return std::nullopt;
    const int band = std::clamp(int(std::lround((pos.x() - left) / cw * 30)), 0, BANDS - 1);
    const double maximum = scale_maximum(*curves);
    std::optional<Spot> best;
    double best_distance = 0;
    // In drawing order, so that on a tie the curve on top wins.
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        if (band >= curve.values.size() || !std::isfinite(curve.values[band]))
            continue;
        const double distance = std::abs(point(band, curve.values[band], maximum).y() - pos.y());
        if (!best || distance <= best_distance) {
            best = Spot{i, band};
            best_distance = distance;
        }
    }
    return best;
}

qsizetype SpectrumChart::curve_at(QPointF pos) const
{
    if (!curves)
        return -1;
    const double maximum = scale_maximum(*curves);
    qsizetype best = -1;
    double best_distance = CLICK_REACH;
    const auto segment_distance = [pos](QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double length = QPointF::dotProduct(d, d);
        const double t = length > 0 ? std::clamp(QPointF::dotProduct(pos - a, d) / length, 0.0, 1.0) : 0.0;
        const QPointF nearest_point = a + t * d;
        return std::hypot(pos.x() - nearest_point.x(), pos.y() - nearest_point.y());
    };
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        for (qsizetype j = 0; j < curve.values.size(); ++j) {
            const double v = curve.values[j];
            if (!std::isfinite(v))
                continue;
            const QPointF a = point(int(j), v, maximum);
            double distance = std::hypot(pos.x() - a.x(), pos.y() - a.y());
            if (j + 1 < curve.values.size() && std::isfinite(curve.values[j + 1]))
                distance = segment_distance(a, point(int(j + 1), curve.values[j + 1], maximum));
            if (distance <= best_distance) {
                best = i;
                best_distance = distance;
            }
        }
    }
    return best;
}

QString SpectrumChart::hover_text(QPointF pos) const
{
    const std::optional<Spot> spot = nearest(pos);
    if (!spot)
        return {};
    if (describe)
        return describe(spot->index, spot->band);
    return QStringLiteral("%1\n%2nm: %3")
        .arg(spot->index + 1)
        .arg(400 + 10 * spot->band)
        .arg(curves->at(spot->index).values[spot->band]);
}

bool SpectrumChart::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString text = hover_text(help->pos());
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, this);
        return true;
    }
    return QWidget::event(event);
}

void SpectrumChart::mouseMoveEvent(QMouseEvent *event)
{
    // Once shown, the tooltip follows the pointer without waiting again.
    if (QToolTip::isVisible()) {
        const QString text = hover_text(event->position());
        if (text.isEmpty())
            QToolTip::hideText();
        else if (text != QToolTip::text())
            QToolTip::showText(event->globalPosition().toPoint(), text, this);
    }
    QWidget::mouseMoveEvent(event);
}

void SpectrumChart::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const qsizetype index = curve_at(event->position());
        if (index >= 0) {
            emit curve_clicked(index);
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

}  // namespace orvantis
