/*
 * Draws the diagram and turns the mouse, wheel and keys into changes of one view rectangle, held
 * in the coordinates of the plane drawn. Plot, scale and the maps between plane and widget are
 * worked out afresh from that rectangle and the current drawing size, so painting, zooming and hit
 * tests agree. The view changes through _show, whose update() leads to paintEvent, which redraws
 * the stored backdrop when its key differs and then lays the points on top. draw_picture runs the
 * same drawing steps at another size by swapping members for the time of the call.
 */
#include "ui/spectrum/chromaticity_view.h"

#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QToolTip>

#include <algorithm>
#include <utility>
#include <cmath>

namespace orvantis {

namespace {

// The views: the whole diagram, x 0 … 0.8, y 0 … 0.9, and the white region
// where lamps lie.
const QRectF WHOLE(0, 0, 0.8, 0.9);
// QRectF takes left, top, width and height, so this is x 0.28 … 0.52 and y 0.28 … 0.46. Its top()
// is the lowest y here, as the planes count upwards; the flip to the screen is left to
// _plane_to_widget.
const QRectF WHITE_REGION(0.28, 0.28, 0.24, 0.18);
// The same in u′, v′: the whole locus, and the box around the white region's corners.
const QRectF WHOLE_1976(0, 0, 0.7, 0.65);

// Equal-energy white, x = y = 1/3, gives d = 6.333 and so u′ = 0.2105, v′ = 0.4737. xy_of_1976 is
// the exact inverse and must stay so, or from_widget would no longer undo to_widget.
QPointF uv_1976_of(QPointF xy)
{
    const double d = -2.0 * xy.x() + 12.0 * xy.y() + 3.0;
    return {4.0 * xy.x() / d, 9.0 * xy.y() / d};
}

QPointF xy_of_1976(QPointF uv)
{
    const double d = 6.0 * uv.x() - 16.0 * uv.y() + 12.0;
    return {9.0 * uv.x() / d, 4.0 * uv.y() / d};
}

// The box around the four corners of `box` carried by `map`.
template <typename Map>
QRectF box_around(const QRectF &box, Map map)
{
    // Four corners are enough because both plane maps carry straight edges to straight edges, as
    // long as the denominator keeps its sign over the box. The image is a slanted quadrilateral,
    // so the upright box around it shows a little more than the region itself.
    const QPointF corners[] = {map(box.topLeft()), map(box.topRight()), map(box.bottomLeft()), map(box.bottomRight())};
    double left = corners[0].x(), right = left, low = corners[0].y(), high = low;
    for (const QPointF &c : corners) {
        left = std::min(left, c.x());
        right = std::max(right, c.x());
        low = std::min(low, c.y());
        high = std::max(high, c.y());
    }
    return {left, low, right - left, high - low};
}
// How far the wheel may zoom: the widest and narrowest span shown.
constexpr double SPAN_MAX = 2.0, SPAN_MIN = 0.002;
// Pixels around the plot for the axis numbers, axis names and title. A widget of 400 × 300 is left
// with a plot of 328 × 230.
constexpr double MARGIN_LEFT = 56, MARGIN_RIGHT = 16, MARGIN_TOP = 30, MARGIN_BOTTOM = 40;

// Reads the colour matching table at nm and divides by the sum of the three values; that sum must
// not be zero, so nm has to be a wavelength where the table has a response.
Chromaticity spectral_point(int nm)
{
    const ColourMatch &m = colour_match(nm);
    const double sum = m.x + m.y + m.z;
    return {m.x / sum, m.y / sum};
}

// The spectral locus from 380 to 700 nm, every 5 nm of the table.
const QList<Chromaticity> &spectral_locus()
{
    // Built on the first call and kept for the life of the program, as the table doesn't depend on
    // the view; only the mapping to pixels is repeated when drawing.
    static const QList<Chromaticity> points = [] {
        QList<Chromaticity> list;
        for (int nm = 380; nm <= 700; nm += CMF_STEP_NM)
            list.append(spectral_point(nm));
        return list;
    }();
    return points;
}

// The Planckian locus from 1500 K to 20000 K, evenly in reciprocal temperature.
const QList<Chromaticity> &planckian_locus()
{
    static const QList<Chromaticity> points = [] {
        QList<Chromaticity> list;
        // In reciprocal megakelvin the range runs from 666.7 down to 50, some 5.14 a step. The
        // middle step, i = 60, is 358.3, or about 2791 K: equal steps in kelvin would crowd the
        // cool end and leave the warm, strongly curved end coarse.
        const double first = 1e6 / 1500.0, last = 1e6 / 20000.0;
        constexpr int STEPS = 120;
        for (int i = 0; i <= STEPS; ++i)
            list.append(planck_xy(1e6 / (first + (last - first) * i / STEPS)));
        return list;
    }();
    return points;
}

// A curve without values has no place in the diagram even when it is switched on.
bool is_shown(const Curve &curve) { return curve.visible && !curve.values.isEmpty(); }

// CIE 1960 u, v → x, y.
Chromaticity xy_of(Ucs uv)
{
    const double d = 2.0 * uv.u - 8.0 * uv.v + 4.0;
    return {3.0 * uv.u / d, 2.0 * uv.v / d};
}

// A zero vector has no direction, and dividing by its length would give NaN boxes; straight up on
// the screen stands in for it.
QPointF unit(QPointF d)
{
    const double len = std::hypot(d.x(), d.y());
    return len > 1e-12 ? d / len : QPointF(0, -1);
}

// A box of `size` just beyond `at` in the direction `out` (a unit vector),
// `gap` pixels away.
QRectF box_beyond(QPointF at, QPointF out, QSizeF size, double gap)
{
    // The sum is half the box's extent along `out`, so the box clears the point by the gap in
    // whichever direction it lies. For a 30 × 12 box, gap 3: straight up reaches 3 + 6 = 9 px to
    // the centre, while (0.6, −0.8) reaches 3 + 0.5 · (18 + 9.6) = 16.8 px.
    const double reach = gap + 0.5 * (size.width() * std::abs(out.x()) + size.height() * std::abs(out.y()));
    const QPointF centre = at + reach * out;
    return {centre.x() - size.width() / 2, centre.y() - size.height() / 2, size.width(), size.height()};
}

}  // namespace

// Boxes that merely share an edge don't intersect for QRectF and may both stand. The box is
// recorded only once accepted, so a caller can try a second position after a refusal.
bool LabelLayout::place(const QRectF &box)
{
    if (!_room.contains(box))
        return false;
    for (const QRectF &other : _placed)
        if (other.intersects(box))
            return false;
    _placed.append(box);
    return true;
}

Chromaticity ChromaticityView::planckian_offset(double kelvin, double duv)
{
    const Ucs at = planck_uv(kelvin);
    // The locus's direction is taken from two points 0.01 % to either side of the temperature,
    // then turned by a right angle for the normal. This is done in CIE 1960 u, v because Duv is a
    // distance in that plane; a right angle there is in general not one in x, y.
    const Ucs before = planck_uv(kelvin * (1 - 1e-4)), after = planck_uv(kelvin * (1 + 1e-4));
    double nu = -(after.v - before.v), nv = after.u - before.u;
    const double len = std::hypot(nu, nv);
    nu /= len;
    nv /= len;
    if (nv < 0) {  // above the locus is towards larger v
        nu = -nu;
        nv = -nv;
    }
    return xy_of({at.u + duv * nu, at.v + duv * nv});
}

// The starting view has to match the starting values of _shown (Whole) and _uv_1976 (false), since
// set_uv_1976 relies on the three agreeing.
ChromaticityView::ChromaticityView(QWidget *parent) : QWidget(parent), _view(WHOLE)
{
    setMinimumHeight(200);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
}

// The selection is not part of the backdrop's key, so this repaints the points over the stored
// backdrop.
void ChromaticityView::set_selected(QSet<qsizetype> selected)
{
    _selected = std::move(selected);
    update();
}

// Every measure of the drawing goes through here and not through size(), which is what lets
// draw_picture lay out the same diagram at a different size.
QSizeF ChromaticityView::_area() const { return _picture_size ? *_picture_size : QSizeF(size()); }

QRectF ChromaticityView::_plot() const
{
    // At least one pixel each way, so that the scale stays above zero and the divisions by it hold
    // in a widget smaller than its margins.
    const double room_w = std::max(1.0, _area().width() - MARGIN_LEFT - MARGIN_RIGHT);
    const double room_h = std::max(1.0, _area().height() - MARGIN_TOP - MARGIN_BOTTOM);
    return {MARGIN_LEFT, MARGIN_TOP, room_w, room_h};
}

double ChromaticityView::_scale() const
{
    // One scale for both axes, so the diagram keeps its shape; the view fits.
    const QRectF plot = _plot();
    // The smaller ratio wins: a 328 × 230 plot showing 0.8 × 0.9 gives min(410, 255.6) = 255.6.
    // The other direction then shows more than the view asks for, about 1.28 units across.
    return std::min(plot.width() / _view.width(), plot.height() / _view.height());
}

// The view's centre lies on the plot's centre, and y changes sign because widget coordinates grow
// downwards. _widget_to_plane solves the same equations backwards; change both together.
QPointF ChromaticityView::_plane_to_widget(const QPointF &p) const
{
    const QRectF plot = _plot();
    const double scale = _scale();
    const QPointF centre = _view.center();
    return plot.center() + QPointF((p.x() - centre.x()) * scale, -(p.y() - centre.y()) * scale);
}

QPointF ChromaticityView::_widget_to_plane(const QPointF &position) const
{
    const QPointF d = position - _plot().center();
    const double scale = _scale();
    const QPointF centre = _view.center();
    return {centre.x() + d.x() / scale, centre.y() - d.y() / scale};
}

// Callers pass CIE 1931 x, y whichever plane is drawn, and the conversion happens only here and in
// from_widget. Values already in the drawn plane, such as grid ticks, must use _plane_to_widget
// instead.
QPointF ChromaticityView::to_widget(double x, double y) const
{
    const QPointF xy(x, y);
    return _plane_to_widget(_uv_1976 ? uv_1976_of(xy) : xy);
}

QPointF ChromaticityView::from_widget(const QPointF &position) const
{
    const QPointF p = _widget_to_plane(position);
    return _uv_1976 ? xy_of_1976(p) : p;
}

void ChromaticityView::set_uv_1976(bool on)
{
    if (on == _uv_1976)
        return;
    // Set before the view is chosen, as show_whole and show_white_region read it to pick their
    // rectangle. The named views are chosen anew; a view set by hand is carried over as the box
    // around its corners.
    _uv_1976 = on;
    if (_shown == Shown::Whole)
        show_whole();
    else if (_shown == Shown::WhiteRegion)
        show_white_region();
    else
        _show(box_around(_view, on ? uv_1976_of : xy_of_1976), Shown::Other);
}

// _view and _shown are set together so that the name never outlives the rectangle it stands for.
// The view is part of the backdrop's key, so the next paint redraws the backdrop if it moved.
void ChromaticityView::_show(const QRectF &view, Shown shown)
{
    _view = view;
    _shown = shown;
    update();
}

void ChromaticityView::show_whole() { _show(_uv_1976 ? WHOLE_1976 : WHOLE, Shown::Whole); }
void ChromaticityView::show_white_region()
{
    _show(_uv_1976 ? box_around(WHITE_REGION, uv_1976_of) : WHITE_REGION, Shown::WhiteRegion);
}

void ChromaticityView::zoom_at(const QPointF &position, double factor)
{
    const QRectF plot = _plot();
    const QPointF under = _widget_to_plane(position);
    // The view becomes the plot's own shape, at the new scale.
    double scale = _scale() * factor;
    // The lower limit keeps the longer side from spanning more than SPAN_MAX, the upper one keeps
    // the shorter side from spanning less than SPAN_MIN. A plot of 800 × 600 may go from 400 to
    // 300000 pixels a unit.
    scale = std::clamp(scale, std::max(plot.width(), plot.height()) / SPAN_MAX,
                       std::min(plot.width(), plot.height()) / SPAN_MIN);
    const QPointF d = position - plot.center();
    // Chosen so that the plane's point under `position` maps back to the same pixel at the new
    // scale. Using the clamped scale matters: at a limit the view then stays put instead of
    // drifting.
    const QPointF centre(under.x() - d.x() / scale, under.y() + d.y() / scale);
    const double w = plot.width() / scale, h = plot.height() / scale;
    _show(QRectF(centre.x() - w / 2, centre.y() - h / 2, w, h), Shown::Other);
}

void ChromaticityView::wheelEvent(QWheelEvent *event)
{
    // A wheel event with no vertical turn is ignored so that it can go on to the parent.
    const int steps = event->angleDelta().y();
    if (steps == 0) {
        event->ignore();
        return;
    }
    // One notch is 120 units: +120 zooms by 1.25, −120 by 0.8, and a half notch of 60 by about
    // 1.118, so fine-grained wheels and touchpads add up to the same zoom.
    zoom_at(event->position(), std::pow(1.25, steps / 120.0));
    event->accept();
}

void ChromaticityView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    _dragging = true;
    _panned = false;
    // _press stays where the button went down, for telling a click from a drag; _last follows the
    // pointer, for the distance of each pan step.
    _press = _last = event->position();
    event->accept();
}

void ChromaticityView::mouseMoveEvent(QMouseEvent *event)
{
    if (!_dragging) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // A hand's tremor within a click pans nothing.
    const QPointF from_press = event->position() - _press;
    // Until the slack is passed _last stays at the press, so the first pan step makes up the whole
    // distance and the grabbed point is back under the pointer. Once _panned is set, coming back
    // near the press doesn't turn the drag into a click.
    if (!_panned && std::hypot(from_press.x(), from_press.y()) < CLICK_SLACK)
        return;
    _panned = true;
    const QPointF d = event->position() - _last;
    _last = event->position();
    const double scale = _scale();
    // The view moves against the pointer: at 500 pixels a unit, dragging 50 px to the right shifts
    // it by −0.1. The sign of y is the other way round, since the plane's y grows upwards.
    _show(_view.translated(-d.x() / scale, d.y() / scale), Shown::Other);
}

void ChromaticityView::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !_dragging) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    _dragging = false;
    event->accept();
    // A drag ends without selecting anything, even when it is let go over a point.
    if (_panned)
        return;
    if (const std::optional<qsizetype> index = point_near(event->position()))
        emit point_clicked(*index);
}

std::optional<qsizetype> ChromaticityView::point_near(const QPointF &position)
{
    const QList<std::pair<qsizetype, QPointF>> points = _points();
    std::optional<qsizetype> nearest;
    double best = CLICK_REACH * CLICK_REACH;
    // From the top: of two at one distance, the one drawn over the other.
    for (auto it = points.crbegin(); it != points.crend(); ++it) {
        const QPointF d = it->second - position;
        const double distance = d.x() * d.x() + d.y() * d.y();
        // The first candidate may lie exactly at CLICK_REACH (36 as a square); later ones must be
        // strictly nearer, so a tie stays with the one met first, the topmost.
        if (distance <= best && (!nearest || distance < best)) {
            best = distance;
            nearest = it->first;
        }
    }
    return nearest;
}

void ChromaticityView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Home)
        show_whole();
    else if (event->key() == Qt::Key_W)
        show_white_region();
    else if (event->key() == Qt::Key_U)
        set_uv_1976(!_uv_1976);
    else if (event->key() == Qt::Key_Plus || event->key() == Qt::Key_Equal)
        zoom_at(_plot().center(), 1.25);
    else if (event->key() == Qt::Key_Minus)
        zoom_at(_plot().center(), 1 / 1.25);
    else
        QWidget::keyPressEvent(event);
}

// The order of this list is the drawing order, and both hit tests walk it backwards to find what
// lies on top. Positions are in pixels for the current size and view, so the list is made afresh
// at each use and must not be kept.
QList<std::pair<qsizetype, QPointF>> ChromaticityView::_points()
{
    QList<std::pair<qsizetype, QPointF>> plain, chosen;
    if (!curves)
        return plain;
    for (qsizetype i = 0; i < curves->size(); ++i) {
        const Curve &curve = curves->at(i);
        if (!is_shown(curve))
            continue;
        const ColourPoint *point = curve.colour_point();
        // Outside the spectral locus there is no colour to show (the hover
        // text of its row says so); one being worked out comes with a later paint.
        if (!point || !point->x || !point->y || point->outside_locus)
            continue;
        (_selected.contains(i) ? chosen : plain).append({i, to_widget(*point->x, *point->y)});
    }
    plain.append(chosen);
    return plain;
}

std::optional<qsizetype> ChromaticityView::curve_at(const QPointF &position)
{
    const QList<std::pair<qsizetype, QPointF>> points = _points();
    // The topmost point first: the last drawn.
    for (auto it = points.crbegin(); it != points.crend(); ++it) {
        // Two pixels beyond the drawn radius: 5.5 for a plain point, 8.5 for a selected one.
        // Unlike point_near, the topmost hit wins here, even if another point's centre is nearer.
        const double reach = (_selected.contains(it->first) ? SELECTED_RADIUS : POINT_RADIUS) + 2.0;
        const QPointF d = it->second - position;
        if (d.x() * d.x() + d.y() * d.y() <= reach * reach)
            return it->first;
    }
    return std::nullopt;
}

bool ChromaticityView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        const std::optional<qsizetype> index = curve_at(help->pos());
        if (index && describe)
            QToolTip::showText(help->globalPos(), describe(*index), this);
        else
            QToolTip::hideText();
        // The event counts as handled even with no point below, after any earlier text was hidden.
        return true;
    }
    return QWidget::event(event);
}

QString ChromaticityView::curve_label(qsizetype index) const
{
    return label ? label(index) : QString::number(index + 1);
}

QList<qsizetype> ChromaticityView::picture_curves()
{
    QList<qsizetype> indices;
    for (const auto &[index, at] : _points())
        indices.append(index);
    // _points puts the selected curves last, so the list order has to be restored.
    std::sort(indices.begin(), indices.end());
    return indices;
}

void ChromaticityView::draw_picture(QPainter &painter, QSizeF size)
{
    // The size and the empty selection stand in only while drawing and are put back at the end; an
    // early return between would leave the widget laid out at the picture's size. With nothing
    // selected, no point is enlarged or faded.
    const std::optional<QSizeF> was = std::exchange(_picture_size, size);
    const QSet<qsizetype> chosen = std::exchange(_selected, {});
    painter.save();
    painter.setFont(font());
    // Drawn straight onto the painter, without the stored backdrop, so that it suits any size.
    // This fills _labels with the picture's labels until the next paintEvent puts the screen's
    // back.
    _draw_backdrop(painter);
    _draw_points(painter);
    painter.restore();
    _selected = chosen;
    _picture_size = was;
}

void ChromaticityView::paintEvent(QPaintEvent *)
{
    const qreal ratio = devicePixelRatioF();
    // The key must hold everything _draw_backdrop depends on that can change; a new setting left
    // out of it would keep showing the old backdrop.
    const BackdropKey key{size(), ratio, _view, _uv_1976, chinese, font()};
    if (_backdrop.isNull() || !(key == _backdrop_key)) {
        // Made in device pixels and then marked with the ratio, so drawing goes on in widget
        // coordinates: 400 × 300 at ratio 1.5 is an image of 600 × 450.
        _backdrop = QImage((QSizeF(size()) * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
        _backdrop.setDevicePixelRatio(ratio);
        QPainter into(&_backdrop);
        into.setFont(font());
        _draw_backdrop(into);
        _backdrop_key = key;
        _backdrop_labels = _labels;
    }
    // Also done when the backdrop is reused, as a picture drawn in between may have replaced the
    // labels.
    _labels = _backdrop_labels;
    QPainter painter(this);
    painter.drawImage(QPointF(0, 0), _backdrop);
    _draw_points(painter);
    if (hasFocus()) {  // the keyboard's focus: a dotted frame along the edge
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void ChromaticityView::_draw_backdrop(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillRect(QRectF(QPointF(0, 0), _area()), Qt::white);
    const QRectF plot = _plot();

    // Grid lines at a round step some 40 px apart, with the axis numbers.
    const double scale = _scale();
    // The candidates get finer and the last one at least 44 px wide wins, the width of a number's
    // box below. At 500 pixels a unit that is 0.1 (50 px), at 2500 it is 0.02 (50 px); below 440
    // the step stays 0.2.
    double step = 0.2;
    for (double candidate : {0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001})
        if (candidate * scale >= 44)
            step = candidate;
    const int decimals = step >= 0.1 ? 1 : step >= 0.01 ? 2 : 3;
    const QPointF low = _widget_to_plane(plot.bottomLeft()), high = _widget_to_plane(plot.topRight());
    painter.setPen(QPen(QColor(0xd0, 0xd0, 0xd0), 1, Qt::DashLine));
    QList<double> xs, ys;
    // Each tick counted from zero in whole steps (a sum of steps drifts: the
    // tick at zero would land at -1e-17 and read "-0.0").
    const auto ticks = [step](double from, double to, QList<double> &into) {
        // The small allowances keep a tick that lies on the plot's edge from being lost to
        // rounding. From −0.13 with step 0.1, i starts at −1 and gives −0.1, 0, 0.1 and so on.
        for (auto i = static_cast<long long>(std::ceil(from / step - 1e-9)); i * step <= to + 1e-12; ++i)
            into.append(i == 0 ? 0.0 : static_cast<double>(i) * step);
    };
    ticks(low.x(), high.x(), xs);
    ticks(low.y(), high.y(), ys);
    for (double v : xs) {
        const double at = _plane_to_widget({v, 0}).x();
        painter.drawLine(QPointF(at, plot.top()), QPointF(at, plot.bottom()));
    }
    for (double v : ys) {
        const double at = _plane_to_widget({0, v}).y();
        painter.drawLine(QPointF(plot.left(), at), QPointF(plot.right(), at));
    }
    painter.setPen(QPen(Qt::black, 1.5));
    painter.drawLine(plot.bottomLeft(), plot.bottomRight());
    painter.drawLine(plot.bottomLeft(), plot.topLeft());
    for (double v : xs) {
        const double at = _plane_to_widget({v, 0}).x();
        painter.drawText(QRectF(at - 22, plot.bottom() + 2, 44, 16), Qt::AlignCenter,
                         QString::number(v + 0.0, 'f', decimals));
    }
    for (double v : ys) {
        const double at = _plane_to_widget({0, v}).y();
        painter.drawText(QRectF(plot.left() - 46, at - 8, 42, 16), Qt::AlignRight | Qt::AlignVCenter,
                         QString::number(v + 0.0, 'f', decimals));
    }
    painter.drawText(QRectF(plot.left(), plot.bottom() + 18, plot.width(), 20), Qt::AlignCenter,
                     _uv_1976 ? QStringLiteral("u′") : QStringLiteral("x"));
    painter.drawText(QRectF(plot.left() - 56, plot.top(), 10, plot.height()), Qt::AlignCenter,
                     _uv_1976 ? QStringLiteral("v′") : QStringLiteral("y"));
    QString title = _uv_1976 ? QStringLiteral("CIE 1976 u′v′") : QStringLiteral("CIE 1931 x, y");
    title += chinese ? QStringLiteral(" 色度图") : QStringLiteral(" chromaticity diagram");
    painter.drawText(QRectF(0, 4, _area().width(), MARGIN_TOP - 6), Qt::AlignCenter, title);
    // Everything else stays inside the axes.
    painter.setClipRect(plot.adjusted(1, 0, 0, -1));

    // Spectral locus, closed by the purple line, with some wavelengths marked.
    QPolygonF horseshoe;
    for (const Chromaticity &c : spectral_locus())
        horseshoe.append(to_widget(c.x, c.y));
    painter.setPen(QPen(Qt::black, 1.5));
    painter.setBrush(QColor(0xf4, 0xf4, 0xf4));
    // drawPolygon joins the last point, 700 nm, to the first, 380 nm; that edge is the purple
    // line.
    painter.drawPolygon(horseshoe);
    painter.setBrush(Qt::NoBrush);
    const QFont normal = painter.font();
    QFont small = normal;
    // The floor also covers a font sized in pixels, for which pointSizeF() is −1.
    small.setPointSizeF(std::max(6.0, small.pointSizeF() * 0.8));
    painter.setFont(small);
    const QFontMetricsF metrics(small);
    const auto text_size = [&metrics](const QString &text) {
        return QSizeF(metrics.horizontalAdvance(text) + 2, metrics.height());
    };
    // Labels stay inside the axes and off each other: the more useful first.
    LabelLayout layout(plot.adjusted(2, 2, -2, -2));
    _labels.clear();
    // Draws with the pen and font set at the moment, and only if the layout accepts the box. False
    // tells the caller to try another place. The order of the calls is the order of precedence:
    // iso-temperature lines, Duv, ticks, wavelengths.
    const auto label = [&](const QString &text, const QRectF &box) {
        if (!layout.place(box))
            return false;
        painter.drawText(box, Qt::AlignCenter, text);
        _labels.append({text, box});
        return true;
    };
    const auto offset_at = [this](double kelvin, double duv) {
        const Chromaticity c = planckian_offset(kelvin, duv);
        return to_widget(c.x, c.y);
    };

    // Planckian locus, and the Duv band along it.
    QPolygonF planck, band_above, band_below;
    for (const Chromaticity &c : planckian_locus())
        planck.append(to_widget(c.x, c.y));
    {
        // The same steps as planckian_locus, so each band point lies across from a point of the
        // locus. The 242 offsets cost three planck_uv calls each, which is a good reason to do
        // this only when the backdrop is redrawn.
        const double first = 1e6 / 1500.0, last = 1e6 / 20000.0;
        constexpr int STEPS = 120;
        for (int i = 0; i <= STEPS; ++i) {
            const double kelvin = 1e6 / (first + (last - first) * i / STEPS);
            band_above.append(offset_at(kelvin, BAND_DUV));
            band_below.append(offset_at(kelvin, -BAND_DUV));
        }
    }
    painter.setPen(QPen(QColor(0x40, 0x70, 0xa0), 1, Qt::DashLine));
    painter.drawPolyline(band_above);
    painter.drawPolyline(band_below);
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    painter.drawPolyline(planck);

    // Iso-temperature lines, each labelled beyond its upper end, else its lower one.
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    for (int kelvin : ISO_KELVIN) {
        const QPointF above = offset_at(kelvin, ISO_DUV), below = offset_at(kelvin, -ISO_DUV);
        painter.drawLine(below, above);
        const QString text = QStringLiteral("%1 K").arg(kelvin);
        const QSizeF size = text_size(text);
        // Taken on the screen, not in the plane, so the label continues the line as it is seen.
        // The line is drawn even if neither end has room for its label.
        const QPointF up = unit(above - below);
        if (!label(text, box_beyond(above, up, size, 3)))
            label(text, box_beyond(below, -up, size, 3));
    }
    painter.setPen(QColor(0x40, 0x70, 0xa0));
    {
        const QString text = QStringLiteral("Duv ±%1").arg(BAND_DUV, 0, 'f', 3);
        const QSizeF size = text_size(text);
        // Above the upper line where there is room, the warm end first.
        for (double kelvin : {2200.0, 1700.0, 3200.0, 9000.0, 14000.0}) {
            // One label serves both band lines; the first temperature with room ends the loop, and
            // with none the band goes unlabelled.
            const QPointF at = offset_at(kelvin, BAND_DUV);
            if (label(text, box_beyond(at, unit(at - offset_at(kelvin, 0)), size, 2)))
                break;
        }
    }

    // Temperature ticks on the locus.
    painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    for (int kelvin : LABELLED_KELVIN) {
        const QPointF at = offset_at(kelvin, 0);
        // This hides the font of the same name inside the loop; the outer one is needed again at
        // the end of the method.
        const QPointF normal = unit(offset_at(kelvin, -BAND_DUV) - at);  // below the locus
        painter.drawLine(at - 4 * normal, at + 4 * normal);
        const QString text = QStringLiteral("%1 K").arg(kelvin);
        if (!label(text, box_beyond(at, normal, text_size(text), 6)))
            label(text, box_beyond(at, -normal, text_size(text), 6));
    }

    // Some wavelengths on the spectral locus, outwards from the equal-energy white.
    painter.setPen(QColor(0x50, 0x50, 0x50));
    const Chromaticity white{1.0 / 3.0, 1.0 / 3.0};
    for (int nm : {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700}) {
        const Chromaticity c = spectral_point(nm);
        const QPointF at = to_widget(c.x, c.y);
        const QPointF out = unit(at - to_widget(white.x, white.y));
        const QString text = QString::number(nm);
        // The tick comes only with its label, so wavelengths crowded together don't leave nameless
        // ticks. It is 5 px long and the label starts at 7, which leaves 2 px between them.
        if (label(text, box_beyond(at, out, text_size(text), 7)))
            painter.drawLine(at, at + 5 * out);
    }
    painter.setFont(normal);
}

const QImage &ChromaticityView::_stamp(const QColor &colour, bool chosen, bool faded, qreal pixel_ratio)
{
    // The colour fills the low 32 bits, the look bits 32 and 33. The pixel ratio is not in the
    // key: a stamp made for another ratio is drawn again and replaces the old one.
    const quint64 key = quint64(colour.rgba()) | quint64(chosen) << 32 | quint64(faded) << 33;
    if (_stamps.size() > 4096)  // many colours and looks: start again
        _stamps.clear();
    auto found = _stamps.find(key);
    if (found != _stamps.end() && qFuzzyCompare(found->devicePixelRatio(), pixel_ratio))
        return *found;
    // The point drawn about the centre of an odd number of pixels.
    const double r = chosen ? SELECTED_RADIUS : POINT_RADIUS;
    // Room for the radius and the outline, always odd so that there is a centre pixel: 11 for
    // radius 3.5, 17 for 6.5.
    const int side = 2 * int(std::ceil(r + 1.0)) + 1;
    QImage stamp(QSize(side, side) * pixel_ratio, QImage::Format_ARGB32_Premultiplied);
    stamp.setDevicePixelRatio(pixel_ratio);
    stamp.fill(Qt::transparent);
    QPainter painter(&stamp);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(faded ? FADED_OPACITY : 1.0);
    painter.setPen(QPen(chosen ? Qt::black : Qt::white, chosen ? 1.5 : 0.8));
    painter.setBrush(colour);
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), r, r);
    painter.end();
    // The reference points into the hash, so it holds only until the next call, which may insert
    // or clear.
    return *_stamps.insert(key, stamp);
}

void ChromaticityView::_draw_points(QPainter &painter)
{
    painter.save();
    painter.setClipRect(_plot().adjusted(1, 0, 0, -1));
    // The curves' points; the selected ones larger and on top, the others
    // faded while a selected one is shown. Each is a stamp of its colour and
    // look, its centre pixel on the point.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QList<std::pair<qsizetype, QPointF>> points = _points();
    // Looks at the points shown, not at the selection alone: a selected curve that is hidden or
    // has no point fades nothing.
    const bool fade = std::any_of(points.cbegin(), points.cend(),
                                  [this](const auto &p) { return _selected.contains(p.first); });
    for (const auto &[index, at] : points) {
        const bool chosen = _selected.contains(index);
        const QImage &stamp = _stamp(SpectrumChart::curve_colour(index), chosen, fade && !chosen, ratio);
        // Back from device pixels to the odd side: at ratio 1.5 a stamp is 17 pixels wide, 17 /
        // 1.5 = 11.3 rounds to 11, and half of that is 5.
        const int half = int(std::lround(stamp.width() / stamp.devicePixelRatio())) / 2;
        // Rounded to whole coordinates so that equal points look equal: x = 100.4 gives 100, and
        // the stamp starts at 95. Adding 0.5 and taking the floor rounds the same way on both
        // sides of zero.
        painter.drawImage(QPoint(int(std::floor(at.x() + 0.5)) - half, int(std::floor(at.y() + 0.5)) - half), stamp);
    }
    painter.restore();
}

}  // namespace orvantis
