/*
 * Draws spectrum curves over a fixed frame and finds the curve or band under the pointer. A paint
 * hashes what is to be shown, restarts the cached layer of all curves or of the selected ones if
 * its key has changed, adds a limited slice of curves to them, and lays them over the frame; a
 * timer asks for further paints until both are complete. draw_picture and whole_picture skip the
 * layers and draw everything at once. Hit tests, tooltips and the crosshair use the same scale and
 * the same point() mapping as the drawing, so these must change together.
 */
#include "ui/spectrum/spectrum_chart.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygonF>
#include <QToolTip>

#include <algorithm>
#include <bit>
#include <cmath>

namespace orvantis {

namespace {

// Scaling, drawing and hit tests all skip a curve that fails this test.
bool is_shown(const Curve &curve) { return curve.visible && !curve.values.isEmpty(); }

// One step of a running hash of 64-bit words (FNV-1a's prime, a word at a
// time): a word changed anywhere changes the result.
quint64 mix(quint64 hash, quint64 word) { return (hash ^ word) * 0x100000001b3ULL; }

// The keyboard's focus on the chart: a dotted frame along its edge.
void draw_focus(QPainter &painter, const QWidget &widget)
{
    painter.save();
    painter.setPen(QPen(widget.palette().color(QPalette::Highlight), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // Half a pixel inwards, the 1-wide pen covers the outermost pixels whole: a width of 100 gives
    // edges at 0.5 and 99.5, where 0 and 100 would lose half the line outside the widget.
    painter.drawRect(QRectF(widget.rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

}  // namespace

SpectrumChart::SpectrumChart(QWidget *parent) : QWidget(parent)
{
    setMinimumHeight(200);
    // A shown tooltip follows the pointer from curve to curve.
    setMouseTracking(true);
    // With an interval of 0 the timer fires once the waiting window events are handled, so input
    // gets its turn between two slices of a long drawing.
    _more.setSingleShot(true);
    _more.setInterval(0);
    connect(&_more, &QTimer::timeout, this, [this] { update(); });
}

// Works on the values as given, whatever `normalised` says. Negative and non-finite values never
// raise the result, and an empty list or one with nothing shown gives SCALE_FLOOR.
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

// The colour follows from the place in the list alone: index 3 gives red 3, green 300 % 256 = 44
// and blue 600 % 256 = 88. Removing a curve therefore recolours those after it, and the colours
// repeat after 1600 curves.
QColor SpectrumChart::curve_colour(qsizetype index)
{
    return QColor(int(index % 100), int((100 * index) % 256), int((200 * index) % 256));
}

SpectrumChart::Progress SpectrumChart::progress() const { return _progress; }

// One budget is shared by both layers in a paint, so what the selected curves use up is no longer
// there for the rest.
struct SpectrumChart::Budget {
    QElapsedTimer clock;
    qsizetype left;       // curves
    qsizetype drawn = 0;  // curves, this paint
};

// While draw_picture runs this is the picture's size, otherwise the widget's. The frame and
// point() must measure by it, or a picture of another size would come out with the widget's
// proportions.
QSizeF SpectrumChart::_area() const { return _picture_size ? *_picture_size : QSizeF(size()); }

// Gives list order, unlike _drawing_order, which puts the selected curves last.
QList<qsizetype> SpectrumChart::picture_curves() const
{
    QList<qsizetype> order;
    if (!curves)
        return order;
    const QList<bool> chosen = _selected_flags();
    for (qsizetype i = 0; i < curves->size(); ++i)
        if (is_shown(curves->at(i)) && (!selected_only || chosen[i]))
            order.append(i);
    return order;
}

QString SpectrumChart::curve_label(qsizetype index) const
{
    return label ? label(index) : QString::number(index + 1);
}

void SpectrumChart::draw_picture(QPainter &painter, QSizeF size)
{
    // The override must be undone before returning, since _area() would otherwise keep answering
    // with this picture's size in later paints and hit tests.
    const std::optional<QSizeF> was = std::exchange(_picture_size, size);
    painter.save();
    painter.setFont(font());
    _draw_frame(painter);
    if (curves) {
        // As shown, without the marks of the moment: every curve with the
        // same pen, in list order, none faded.
        const QList<qsizetype> order = picture_curves();
        double maximum = SCALE_FLOOR;
        for (qsizetype i : order) {
            const Curve &curve = curves->at(i);
            double largest = 0.0;
            for (double v : curve.values)
                if (std::isfinite(v))
                    largest = std::max(largest, v);
            // Normalised, a curve with a value above 0 contributes exactly HEADROOM here, because
            // its largest value is divided by itself.
            maximum = std::max(maximum, HEADROOM * largest / _divisor(curve));
        }
        for (qsizetype i : order)
            _draw_curve(painter, i, maximum, PEN);
    }
    painter.restore();
    _picture_size = was;
}

void SpectrumChart::paintEvent(QPaintEvent *)
{
    // At least one curve per paint, even if slice.curves is 0 or less: without progress the layers
    // would never complete and the timer would ask for paints without end.
    Budget budget{{}, std::max<qsizetype>(slice.curves, 1)};
    budget.clock.start();
    QPainter painter(this);
    _draw_frame(painter);
    if (whole_picture) {
        if (!curves)
            return;
        // Fading marks the selection on screen; a picture isn't faded.
        const double maximum = drawn_maximum();
        const QList<bool> chosen = _selected_flags();
        for (qsizetype i : _drawing_order())
            _draw_curve(painter, i, maximum, chosen[i] ? SELECTED_PEN : PEN);
        return;
    }

    // What the pictures must show now: a picture that shows something else is
    // begun afresh.
    const auto [contents, shown_maximum] = _scan();
    QList<qsizetype> shown;
    QList<qsizetype> chosen;
    if (curves) {
        const QList<bool> is_selected = _selected_flags();
        for (qsizetype i = 0; i < curves->size(); ++i)
            if (is_shown(curves->at(i))) {
                shown.append(i);
                if (is_selected[i])
                    chosen.append(i);
            }
    }
    // Shown alone, the selected curves set the scale themselves.
    const double maximum = selected_only ? drawn_maximum() : shown_maximum;
    // Whatever changes the picture of all curves must go into this key, or a stale layer stays on
    // screen. The maximum is left out because it follows from the contents and `normalised`, which
    // are both in it.
    const quint64 shown_key = mix(mix(mix(mix(contents, quint64(width())), quint64(height())),
                                      std::bit_cast<quint64>(double(devicePixelRatioF()))),
                                  quint64(normalised));
    // Here the maximum has to be included: with selected_only it comes from the selected curves,
    // otherwise from all shown ones, so the same selection can need a different scale.
    quint64 chosen_key = mix(mix(shown_key, std::bit_cast<quint64>(maximum)), quint64(chosen.size()));
    for (qsizetype i : chosen)
        chosen_key = mix(chosen_key, quint64(i));
    // Shown alone, the selected curves leave the picture of all as it is.
    if (!selected_only && _renew(_shown, shown_key, std::move(shown), PEN))
        ++_progress.started;
    // _renew takes the list by value, so `chosen` is given up even when the layer is kept; the key
    // had to be worked out before this.
    _renew(_chosen, chosen_key, std::move(chosen), SELECTED_PEN);
    // An empty layer stands in for _shown while the selection is shown alone, so the counts and
    // the drawing below need no case of their own.
    Layer none;
    const Layer &all = selected_only ? none : _shown;

    // The selected curves first: they are the ones looked at.
    const qsizetype before = all.next + _chosen.next;
    _advance(_chosen, maximum, budget);
    if (!selected_only)
        _advance(_shown, maximum, budget);
    // `all` is a reference, so this reads the count as _advance has just left it, not as it was
    // when `before` was taken.
    _progress.drawn = all.next + _chosen.next;
    _progress.total = all.order.size() + _chosen.order.size();
    _progress.last_slice = _progress.drawn - before;

    if (!all.image.isNull()) {
        // The whole layer is faded as it is laid down, not curve by curve, so switching `fade`
        // needs no redrawing of the curves.
        painter.setOpacity(fade && !_chosen.order.isEmpty() ? FADED : 1.0);
        painter.drawImage(QPointF(0, 0), all.image);
        painter.setOpacity(1.0);
    }
    if (!_chosen.image.isNull())
        painter.drawImage(QPointF(0, 0), _chosen.image);
    if (crosshair)
        _draw_crosshair(painter);
    if (hasFocus())
        draw_focus(painter, *this);
    // The timer's update() leads back here, one slice further on. Once both layers are complete
    // nothing restarts it.
    if (!_progress.complete())
        _more.start();
}

// Returns true if the layer was begun afresh. With an unchanged key the image and the place
// reached in it stay, which is what lets a drawing go on over several paints.
bool SpectrumChart::_renew(Layer &layer, quint64 key, QList<qsizetype> order, int pen)
{
    if (layer.valid && layer.key == key)
        return false;
    layer.valid = true;
    layer.key = key;
    layer.order = std::move(order);
    layer.next = 0;
    layer.pen = pen;
    // Nothing to draw: the image is dropped, and paintEvent skips a layer whose image is null.
    if (layer.order.isEmpty()) {
        layer.image = QImage();
        return true;
    }
    const qreal ratio = devicePixelRatioF();
    // Rounded up so that a fraction of a pixel at the edge is still covered: a width of 801 at a
    // ratio of 1.25 is 1001.25, which takes 1002 pixels.
    const QSize pixels(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio)));
    if (layer.image.size() != pixels || layer.image.devicePixelRatio() != ratio) {
        layer.image = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        layer.image.setDevicePixelRatio(ratio);
    }
    // An image of the right size is used again, so the old curves must be wiped. Transparent,
    // because the frame is painted beneath the layers.
    layer.image.fill(Qt::transparent);
    return true;
}

// Continues where the last slice ended. All slices of a layer must be drawn with the same maximum,
// or its curves would differ in scale; the keys see to that by restarting the layer when the scale
// changes.
void SpectrumChart::_advance(Layer &layer, double maximum, Budget &budget)
{
    // Also keeps a painter from being opened on the null image of an empty layer.
    if (layer.complete() || budget.left <= 0)
        return;
    QPainter painter(&layer.image);
    while (!layer.complete() && budget.left > 0) {
        _draw_curve(painter, layer.order[layer.next++], maximum, layer.pen);
        --budget.left;
        // The clock counts only after slice.at_least curves in this paint, taken over both layers,
        // so a slow machine still gets ahead. Setting `left` to 0 stops the layer that comes next
        // as well.
        if (++budget.drawn >= slice.at_least && budget.clock.elapsed() >= slice.ms)
            budget.left = 0;
    }
}

// Gets the content hash and the scale maximum in one pass over the values. The maximum must agree
// with drawn_maximum(), which the hit tests use, or clicks would miss the lines as drawn.
std::pair<quint64, double> SpectrumChart::_scan() const
{
    quint64 contents = 0xcbf29ce484222325ULL;
    double maximum = SCALE_FLOOR;
    if (!curves)
        return {contents, maximum};
    contents = mix(contents, quint64(curves->size()));
    for (const Curve &curve : *curves) {
        const bool shown = is_shown(curve);
        const qsizetype n = curve.values.size();
        // Length and shown flag share one word: 31 values give 63 when shown and 62 when hidden.
        // Hiding a curve thus changes the hash, while editing the values of a hidden one doesn't.
        contents = mix(contents, quint64(n) << 1 | quint64(shown));
        if (!shown)
            continue;  // its values draw nothing
        // Four values at a time, each in a lane of its own: a paint of many
        // curves reads them all, and the lanes don't wait for each other.
        const double *v = curve.values.constData();
        // Hashing the bits instead of comparing numbers lets a NaN match itself, so a curve
        // holding one doesn't restart the layers at every paint.
        const auto word = [](double value) { return std::bit_cast<quint64>(value); };
        const auto top = [](double largest, double value) {
            return std::isfinite(value) && value > largest ? value : largest;
        };
        // Different starting values keep lanes that read equal numbers from having equal hashes.
        quint64 h0 = 1, h1 = 2, h2 = 3, h3 = 4;
        double m0 = 0.0, m1 = 0.0, m2 = 0.0, m3 = 0.0;
        qsizetype j = 0;
        for (; j + 4 <= n; j += 4) {
            h0 = mix(h0, word(v[j]));
            h1 = mix(h1, word(v[j + 1]));
            h2 = mix(h2, word(v[j + 2]));
            h3 = mix(h3, word(v[j + 3]));
            m0 = top(m0, v[j]);
            m1 = top(m1, v[j + 1]);
            m2 = top(m2, v[j + 2]);
            m3 = top(m3, v[j + 3]);
        }
        // The rest goes into the first lane: of 31 values, the loop above takes 28 and this one
        // takes 3.
        for (; j < n; ++j) {
            h0 = mix(h0, word(v[j]));
            m0 = top(m0, v[j]);
        }
        contents = mix(mix(mix(mix(contents, h0), h1), h2), h3);
        const double largest = std::max({m0, m1, m2, m3});
        // Normalised, a curve with a value above 0 peaks at 1.
        maximum = std::max(maximum, HEADROOM * (normalised ? (largest > 0.0 ? 1.0 : 0.0) : largest));
    }
    return {contents, maximum};
}

// The plot is the middle 60 percent of the area each way, with 20 percent left on every side for
// the texts. point(), _band_at() and _draw_crosshair() repeat these fractions and must be changed
// along with them.
void SpectrumChart::_draw_frame(QPainter &painter) const
{
    const double w = _area().width();
    const double h = _area().height();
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
        // Band 30 falls on the right edge, since 31 points have 30 gaps between them.
        const double x = left + cw * i / 30;
        painter.drawLine(QPointF(x, top), QPointF(x, top + ch));
    }

    // Axes; the same pen writes every text.
    painter.setPen(QPen(Qt::black, 2));
    painter.drawLine(QPointF(left, top + ch), QPointF(left + cw, top + ch));
    painter.drawLine(QPointF(left, top), QPointF(left, top + ch));

    // Each text box is 50 wide and centred on its wavelength: 550 is halfway along the axis, the
    // same x that point() gives band 15.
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
    // After the turn, x runs up the widget, so the widths of the title boxes below are measured
    // against the height h.
    painter.translate(0.08 * w, 0.5 * h);
    painter.rotate(-90);
    if (normalised)  // a longer title, centred the same way
        painter.drawText(QRectF(-0.4 * h, -15, 0.8 * h, 30), Qt::AlignCenter,
                         chinese ? QStringLiteral("相对功率(归一化)") : QStringLiteral("Relative power (normalised)"));
    else
        painter.drawText(QRectF(-0.15 * h, -15, 0.3 * h, 30), Qt::AlignCenter,
                         chinese ? QStringLiteral("功率") : QStringLiteral("Power"));
    painter.restore();
}

// Needs `curves` to be set and the index to be valid. The colour comes from the index in the full
// list, so a curve keeps it in whichever layer or order it is drawn.
void SpectrumChart::_draw_curve(QPainter &painter, qsizetype index, double maximum, int pen) const
{
    const Curve &curve = curves->at(index);
    const double divisor = _divisor(curve);
    painter.setPen(QPen(curve_colour(index), pen));
    // A value that isn't a finite number has no place on the chart: the line
    // breaks there and goes on at the next number.
    QPolygonF line;
    line.reserve(curve.values.size());
    for (qsizetype j = 0; j < curve.values.size(); ++j) {
        const double v = curve.values[j];
        if (!std::isfinite(v)) {
            if (!line.isEmpty())
                painter.drawPolyline(line);
            // Only the points are dropped, the band count runs on: for 0.2, 0.3, NaN, 0.5, 0.6 the
            // second line starts at band 3, not at band 2.
            line.clear();
            continue;
        }
        line.append(point(int(j), v / divisor, maximum));
    }
    if (!line.isEmpty())
        painter.drawPolyline(line);
}

// Normalised, values of 0.2 and 0.8 are divided by 0.8 and drawn at 0.25 and 1. A curve without a
// value above 0 gets 1, which avoids dividing by zero.
double SpectrumChart::_divisor(const Curve &curve) const
{
    if (!normalised)
        return 1.0;
    double largest = 0.0;
    for (double v : curve.values)
        if (std::isfinite(v))
            largest = std::max(largest, v);
    return largest > 0.0 ? largest : 1.0;
}

// The caller must have checked that the curve has this band; _nearest_at does so before it asks.
double SpectrumChart::drawn_value(qsizetype index, int band) const
{
    const Curve &curve = curves->at(index);
    return curve.values.at(band) / _divisor(curve);
}

// The scale of what is on screen: with selected_only just the selected curves count, otherwise
// every shown one.
double SpectrumChart::drawn_maximum() const
{
    double maximum = SCALE_FLOOR;
    if (!curves)
        return maximum;
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        double largest = 0.0;
        for (double v : curve.values)
            if (std::isfinite(v))
                largest = std::max(largest, v);
        maximum = std::max(maximum, HEADROOM * largest / _divisor(curve));
    }
    return maximum;
}

// One flag per curve makes the lookups in the loops cheap. Indices outside the list are ignored,
// and a repeated one does no harm.
QList<bool> SpectrumChart::_selected_flags() const
{
    QList<bool> flags(curves ? curves->size() : 0, false);
    for (qsizetype i : selected)
        if (i >= 0 && i < flags.size())
            flags[i] = true;
    return flags;
}

// Unselected curves come first and selected ones last, so these end up on top: of four shown
// curves with 1 selected, the order is 0, 2, 3, 1. With selected_only the first pass is left out.
QList<qsizetype> SpectrumChart::_drawing_order() const
{
    QList<qsizetype> order;
    if (!curves)
        return order;
    const QList<bool> chosen = _selected_flags();
    for (int pass = selected_only ? 1 : 0; pass < 2; ++pass)
        for (qsizetype i = 0; i < curves->size(); ++i)
            if (is_shown(curves->at(i)) && chosen[i] == (pass == 1))
                order.append(i);
    return order;
}

// 0 lies on the x axis and `maximum` on the top edge, as y grows downwards; a value of 0.5 with a
// maximum of 2 is a quarter of the way up. Negative values are held on the axis. The value must
// already be divided by the curve's divisor.
QPointF SpectrumChart::point(int band, double value, double maximum) const
{
    const double left = 0.2 * _area().width();
    const double top = 0.2 * _area().height();
    const double cw = 0.6 * _area().width();
    const double ch = 0.6 * _area().height();
    return {left + cw * double(band) / 30, top + ch - ch * std::max(0.0, value) / maximum};
}

// The margin of half a band lets the outer bands be hit as widely as the inner ones. At a width of
// 1000 the plot runs from 200 to 800 and x counts from 190 to 810; 333 gives 6.65, so band 7. At
// 190 the rounding gives -1, which the clamp brings back to 0.
std::optional<int> SpectrumChart::_band_at(QPointF pos) const
{
    const double left = 0.2 * width();
    const double top = 0.2 * height();
    const double cw = 0.6 * width();
    const double ch = 0.6 * height();
    const double half_band = cw / 60;
    if (pos.x() < left - half_band || pos.x() > left + cw + half_band || pos.y() < top - half_band
        || pos.y() > top + ch + half_band)
        return std::nullopt;
    return std::clamp(int(std::lround((pos.x() - left) / cw * 30)), 0, BANDS - 1);
}

// Compares heights at this one band, with no limit on the distance, and returns -1 if no curve has
// a finite number there. With `chosen`, only selected curves are considered.
qsizetype SpectrumChart::_nearest_at(int band, double y, bool chosen) const
{
    const double maximum = drawn_maximum();
    const QList<bool> is_selected = _selected_flags();
    qsizetype best = -1;
    double best_distance = 0;
    // In drawing order, so that on a tie the curve on top wins.
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        if ((chosen && !is_selected[i]) || band >= curve.values.size() || !std::isfinite(curve.values[band]))
            continue;
        const double distance = std::abs(point(band, drawn_value(i, band), maximum).y() - y);
        if (best < 0 || distance <= best_distance) {
            best = i;
            best_distance = distance;
        }
    }
    return best;
}

// Unlike curve_at, this finds a curve anywhere in the plot, however far from the pointer.
std::optional<SpectrumChart::Spot> SpectrumChart::nearest(QPointF pos) const
{
    const std::optional<int> band = curves ? _band_at(pos) : std::nullopt;
    if (!band)
        return std::nullopt;
    const qsizetype index = _nearest_at(*band, pos.y(), false);
    if (index < 0)
        return std::nullopt;
    return Spot{index, *band};
}

// No spot means no crosshair; a spot with index -1 means the band line is drawn without a curve to
// mark.
std::optional<SpectrumChart::Spot> SpectrumChart::crosshair_spot() const
{
    if (!crosshair || !_pointer)
        return std::nullopt;
    const std::optional<int> band = _band_at(*_pointer);
    if (!band)
        return std::nullopt;
    if (!curves)
        return Spot{-1, *band};
    // The selected curve nearest to the pointer; while none is, any.
    qsizetype index = _nearest_at(*band, _pointer->y(), true);
    if (index < 0)
        index = _nearest_at(*band, _pointer->y(), false);
    return Spot{index, *band};
}

QString SpectrumChart::crosshair_text() const
{
    const std::optional<Spot> spot = crosshair_spot();
    return spot ? _readout(*spot) : QString();
}

// Band 15 reads 550nm. The fallback text shows the value as stored, not as normalised for drawing.
QString SpectrumChart::_readout(Spot spot) const
{
    if (spot.index < 0)
        return QStringLiteral("%1nm").arg(400 + 10 * spot.band);
    if (readout)
        return readout(spot.index, spot.band);
    return QStringLiteral("%1nm: %2").arg(400 + 10 * spot.band).arg(curves->at(spot.index).values[spot.band]);
}

void SpectrumChart::_draw_crosshair(QPainter &painter) const
{
    const std::optional<Spot> spot = crosshair_spot();
    if (!spot)
        return;
    const double w = width();
    const double h = height();
    const double left = 0.2 * w;
    const double top = 0.2 * h;
    const double cw = 0.6 * w;
    const double ch = 0.6 * h;
    const double x = left + cw * spot->band / 30;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1, Qt::DotLine));
    painter.drawLine(QPointF(x, top), QPointF(x, top + ch));
    if (spot->index >= 0) {
        const QPointF at = point(spot->band, drawn_value(spot->index, spot->band), drawn_maximum());
        painter.drawLine(QPointF(left, at.y()), QPointF(left + cw, at.y()));
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(curve_colour(spot->index));
        painter.drawEllipse(at, 4, 4);
    }
    // The readout above the plot, over the band, kept inside the widget.
    const QString text = _readout(*spot);
    const QFontMetricsF metrics(painter.font());
    const QSizeF size(metrics.horizontalAdvance(text) + 12, metrics.height() + 6);
    // The inner max keeps the upper bound from falling below 0, which std::clamp doesn't allow,
    // when the text is wider than the widget. In a widget 300 wide, a box of 80 over x = 280 would
    // start at 240 and is moved to 220.
    const double box_left = std::clamp(x - size.width() / 2, 0.0, std::max(0.0, w - size.width()));
    const QRectF box(QPointF(box_left, std::max(0.0, top - size.height() - 4)), size);
    painter.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    painter.setBrush(QColor(255, 255, 255, 235));
    painter.drawRect(box);
    painter.setPen(Qt::black);
    painter.drawText(box, Qt::AlignCenter, text);
    painter.restore();
}

// Measures to the line between neighbouring values, not just to the values, so a click halfway
// between two bands counts. Returns -1 if nothing is within reach.
qsizetype SpectrumChart::curve_at(QPointF pos) const
{
    if (!curves)
        return -1;
    const double maximum = drawn_maximum();
    qsizetype best = -1;
    // Starting at CLICK_REACH rules out anything farther away. As the test below is `<=` and the
    // order is the drawing order, the curve on top wins a tie.
    double best_distance = CLICK_REACH;
    const auto segment_distance = [pos](QPointF a, QPointF b) {
        const QPointF d = b - a;
        const double length = QPointF::dotProduct(d, d);
        // Holds the nearest point between the two ends: from (0, 0) to (10, 0), a click at (14, 3)
        // gives 1.4, held at 1, so the distance is 5 from the end and not 3 from the line
        // prolonged.
        const double t = length > 0 ? std::clamp(QPointF::dotProduct(pos - a, d) / length, 0.0, 1.0) : 0.0;
        const QPointF nearest_point = a + t * d;
        return std::hypot(pos.x() - nearest_point.x(), pos.y() - nearest_point.y());
    };
    for (qsizetype i : _drawing_order()) {
        const Curve &curve = curves->at(i);
        const double divisor = _divisor(curve);
        for (qsizetype j = 0; j < curve.values.size(); ++j) {
            const double v = curve.values[j];
            if (!std::isfinite(v))
                continue;
            const QPointF a = point(int(j), v / divisor, maximum);
            double distance = std::hypot(pos.x() - a.x(), pos.y() - a.y());
            // No segment is tried across a gap, as _draw_curve draws none there; the distance to
            // the value itself stands.
            if (j + 1 < curve.values.size() && std::isfinite(curve.values[j + 1]))
                distance = segment_distance(a, point(int(j + 1), curve.values[j + 1] / divisor, maximum));
            if (distance <= best_distance) {
                best = i;
                best_distance = distance;
            }
        }
    }
    return best;
}

// An empty text tells the callers to hide the tooltip. The fallback counts curves from 1, as
// curve_label does.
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
        // Handled here even when there was no text, so QWidget doesn't go on to show a tooltip of
        // its own.
        return true;
    }
    return QWidget::event(event);
}

void SpectrumChart::mouseMoveEvent(QMouseEvent *event)
{
    if (crosshair) {
        _pointer = event->position();
        // Moving the crosshair leaves the layer keys alone, so the repaint uses the finished
        // images and draws no curve again.
        update();
    }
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

void SpectrumChart::leaveEvent(QEvent *event)
{
    if (_pointer) {
        // Without a pointer crosshair_spot() has no spot, so the repaint asked for next removes
        // the crosshair.
        _pointer.reset();
        update();
    }
    QWidget::leaveEvent(event);
}

// Only a left click that hits a curve is used up here; others go on to QWidget's own handling.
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
