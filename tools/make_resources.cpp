// Draws the images of the resource tree: the stylesheet's indicators and
// arrows (ui/psblack/), the window icon and the two connection lamps
// (image/); and the application icon as PNGs in the icon theme's sizes
// (hicolor/<n>x<n>/apps/, installed for the desktop entry). The results are
// committed; run this again only after changing a drawing:
//
//   cmake -S tools -B build-tools -G Ninja && cmake --build build-tools
//   QT_QPA_PLATFORM=offscreen build-tools/make_resources resources packaging/linux/icons
//
// or by hand:
//   g++ -std=c++20 -fPIC tools/make_resources.cpp $(pkg-config --cflags --libs Qt6Gui) -o /tmp/make_resources

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtEndian>

#include <cstdio>
#include <functional>

namespace {

// The theme's colours, shared with ui/psblue.css.
const QColor ACCENT(0x2f, 0x6f, 0xb3);
const QColor ACCENT_LIGHT(0x5b, 0x95, 0xd1);
const QColor BORDER(0x8f, 0xa7, 0xc2);
const QColor FIELD(0xff, 0xff, 0xff);
const QColor HOVER_FIELD(0xea, 0xf2, 0xfb);
const QColor DISABLED_FIELD(0xe6, 0xe9, 0xed);
const QColor DISABLED_MARK(0xa3, 0xab, 0xb5);
const QColor ARROW(0x2a, 0x3b, 0x4f);

using Drawing = std::function<void(QPainter &, qreal size)>;

QImage draw(int size, const Drawing &drawing)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawing(painter, size);
    return image;
}

bool save(const QImage &image, const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

// A 16 px check box: rounded square, then its mark.
enum class Mark { None, Tick, Partial };
Drawing check_box(Mark mark, bool enabled)
{
    return [=](QPainter &p, qreal s) {
        const QRectF box(1.5, 1.5, s - 3, s - 3);
        const bool filled = mark == Mark::Tick && enabled;
        p.setPen(QPen(enabled ? (mark == Mark::None ? BORDER : ACCENT) : DISABLED_MARK, 1));
        p.setBrush(filled ? ACCENT : (enabled ? FIELD : DISABLED_FIELD));
        p.drawRoundedRect(box, 3, 3);
        if (mark == Mark::Tick) {
            QPainterPath tick;
            tick.moveTo(s * 0.26, s * 0.52);
            tick.lineTo(s * 0.43, s * 0.69);
            tick.lineTo(s * 0.75, s * 0.33);
            p.setPen(QPen(enabled ? Qt::white : DISABLED_MARK, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        } else if (mark == Mark::Partial) {
            p.setPen(Qt::NoPen);
            p.setBrush(enabled ? ACCENT : DISABLED_MARK);
            p.drawRoundedRect(QRectF(s * 0.28, s * 0.44, s * 0.44, s * 0.14), 1, 1);
        }
    };
}

// A 16 px radio button; hover variants get a tinted field and the accent ring.
Drawing radio_button(bool checked, bool enabled, bool hover)
{
    return [=](QPainter &p, qreal s) {
        const QRectF ring(1.5, 1.5, s - 3, s - 3);
        QColor edge = checked || hover ? ACCENT : BORDER;
        if (!enabled)
            edge = DISABLED_MARK;
        p.setPen(QPen(edge, 1));
        p.setBrush(!enabled ? DISABLED_FIELD : (hover ? HOVER_FIELD : FIELD));
        p.drawEllipse(ring);
        if (checked) {
            p.setPen(Qt::NoPen);
            p.setBrush(enabled ? (hover ? ACCENT_LIGHT : ACCENT) : DISABLED_MARK);
            p.drawEllipse(QPointF(s / 2, s / 2), s * 0.22, s * 0.22);
        }
    };
}

// A filled triangle pointing at angle degrees (0 = up, clockwise), for
// spin box, combo box and tree arrows.
Drawing triangle(qreal angle, QColor colour = ARROW)
{
    return [=](QPainter &p, qreal s) {
        p.translate(s / 2, s / 2);
        p.rotate(angle);
        QPolygonF shape;
        shape << QPointF(0, -s * 0.22) << QPointF(s * 0.3, s * 0.18) << QPointF(-s * 0.3, s * 0.18);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawPolygon(shape);
    };
}

// A chevron pointing left (-1) or right (+1), for the calendar's month buttons.
Drawing chevron(int direction)
{
    return [=](QPainter &p, qreal s) {
        const qreal x = s / 2 - direction * s * 0.1;
        QPainterPath path;
        path.moveTo(x - direction * s * 0.12, s * 0.25);
        path.lineTo(x + direction * s * 0.16, s * 0.5);
        path.lineTo(x - direction * s * 0.12, s * 0.75);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    };
}

// A lamp of about 30 px: a shaded sphere with a soft highlight.
Drawing lamp(QColor light, QColor dark, bool glow)
{
    return [=](QPainter &p, qreal s) {
        const QPointF centre(s / 2, s / 2);
        if (glow) {
            QRadialGradient halo(centre, s / 2);
            halo.setColorAt(0.6, QColor(light.red(), light.green(), light.blue(), 120));
            halo.setColorAt(1.0, QColor(light.red(), light.green(), light.blue(), 0));
            p.setPen(Qt::NoPen);
            p.setBrush(halo);
            p.drawEllipse(centre, s / 2, s / 2);
        }
        const qreal r = s * 0.36;
        QRadialGradient body(centre - QPointF(r * 0.35, r * 0.35), r * 1.4);
        body.setColorAt(0.0, light.lighter(130));
        body.setColorAt(0.55, light);
        body.setColorAt(1.0, dark);
        p.setPen(QPen(dark.darker(140), 1));
        p.setBrush(body);
        p.drawEllipse(centre, r, r);
        QRadialGradient shine(centre - QPointF(r * 0.4, r * 0.45), r * 0.55);
        shine.setColorAt(0.0, QColor(255, 255, 255, 200));
        shine.setColorAt(1.0, QColor(255, 255, 255, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(shine);
        p.drawEllipse(centre - QPointF(r * 0.4, r * 0.45), r * 0.5, r * 0.4);
    };
}

// The application icon: a blue tile with a light sensor's dome, its rays
// and a band of the visible spectrum below.
void app_icon(QPainter &p, qreal s)
{
    QLinearGradient tile(0, 0, 0, s);
    tile.setColorAt(0, QColor(0x3d, 0x86, 0xd0));
    tile.setColorAt(1, QColor(0x1c, 0x4a, 0x80));
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(0, 0, s, s), s * 0.18, s * 0.18);

    const QPointF centre(s * 0.5, s * 0.42);
    p.setPen(QPen(QColor(0xff, 0xe0, 0x82), s * 0.045, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 8; ++i) {
        p.save();
        p.translate(centre);
        p.rotate(i * 45.0);
        p.drawLine(QPointF(0, -s * 0.2), QPointF(0, -s * 0.3));
        p.restore();
    }
    QRadialGradient dome(centre - QPointF(s * 0.04, s * 0.05), s * 0.17);
    dome.setColorAt(0, Qt::white);
    dome.setColorAt(1, QColor(0xd6, 0xe6, 0xf7));
    p.setPen(Qt::NoPen);
    p.setBrush(dome);
    p.drawEllipse(centre, s * 0.15, s * 0.15);

    const QColor bands[] = {QColor(0x7b, 0x3f, 0xc4), QColor(0x33, 0x62, 0xe0), QColor(0x22, 0xb0, 0xd8),
                            QColor(0x3c, 0xc0, 0x4a), QColor(0xf2, 0xd6, 0x2c), QColor(0xf2, 0x8a, 0x22),
                            QColor(0xe0, 0x38, 0x2c)};
    const qreal left = s * 0.2, width = s * 0.6 / 7;
    for (int i = 0; i < 7; ++i) {
        p.setBrush(bands[i]);
        p.drawRect(QRectF(left + i * width, s * 0.74, width + 0.5, s * 0.09));
    }
}

// An .ico of PNG images (Windows Vista and later, and Qt's ico plugin, read these).
bool save_ico(const QList<QImage> &images, const QString &path)
{
    QList<QByteArray> payloads;
    for (const QImage &image : images) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        payloads.append(png);
    }
    QByteArray ico;
    auto u16 = [&](quint16 v) { ico.append(char(v & 0xff)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) { u16(quint16(v & 0xffff)); u16(quint16(v >> 16)); };
    u16(0);  // reserved
    u16(1);  // type: icon
    u16(quint16(images.size()));
    quint32 offset = quint32(6 + 16 * images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = images[i].width();
        ico.append(char(size >= 256 ? 0 : size)).append(char(size >= 256 ? 0 : size));
        ico.append(char(0)).append(char(0));  // no palette, reserved
        u16(1);                               // planes
        u16(32);                              // bits per pixel
        u32(quint32(payloads[i].size()));
        u32(offset);
        offset += quint32(payloads[i].size());
    }
    for (const QByteArray &png : payloads)
        ico.append(png);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make_resources <resources folder> [<icon theme folder>]\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    const QString ui = root.filePath(QStringLiteral("ui/psblack/"));
    const QString image = root.filePath(QStringLiteral("image/"));

    struct Item {
        const char *name;
        int size;
        Drawing drawing;
    };
    const QList<Item> items{
        {"add_top.png", 10, triangle(0)},
        {"add_right.png", 10, triangle(90)},
        {"add_bottom.png", 10, triangle(180)},
        {"add_left.png", 10, triangle(270)},
        {"branch_close.png", 10, triangle(90, BORDER.darker(130))},
        {"branch_open.png", 10, triangle(180, BORDER.darker(130))},
        {"calendar_nextmonth.png", 16, chevron(1)},
        {"calendar_prevmonth.png", 16, chevron(-1)},
        {"checkbox_checked.png", 16, check_box(Mark::Tick, true)},
        {"checkbox_checked_disable.png", 16, check_box(Mark::Tick, false)},
        {"checkbox_parcial.png", 16, check_box(Mark::Partial, true)},
        {"checkbox_parcial_disable.png", 16, check_box(Mark::Partial, false)},
        {"checkbox_unchecked.png", 16, check_box(Mark::None, true)},
        {"checkbox_unchecked_disable.png", 16, check_box(Mark::None, false)},
        {"radiobutton_checked.png", 16, radio_button(true, true, false)},
        {"radiobutton_checked1.png", 16, radio_button(true, true, true)},
        {"radiobutton_checked_disable.png", 16, radio_button(true, false, false)},
        {"radiobutton_unchecked.png", 16, radio_button(false, true, false)},
        {"radiobutton_unchecked1.png", 16, radio_button(false, true, true)},
        {"radiobutton_unchecked_disable.png", 16, radio_button(false, false, false)},
    };
    bool ok = true;
    for (const Item &item : items)
        ok = save(draw(item.size, item.drawing), ui + QLatin1String(item.name)) && ok;

    ok = save(draw(30, lamp(QColor(0xb4, 0xb8, 0xbd), QColor(0x6b, 0x70, 0x76), false)),
              image + QStringLiteral("led_off.png")) && ok;
    ok = save(draw(30, lamp(QColor(0x4c, 0xd9, 0x5a), QColor(0x16, 0x86, 0x28), true)),
              image + QStringLiteral("led_on.png")) && ok;

    QList<QImage> icons;
    for (int size : {16, 24, 32, 48, 64, 256})
        icons.append(draw(size, app_icon));
    QDir().mkpath(image);
    ok = save_ico(icons, image + QStringLiteral("app_icon_trimmed.ico")) && ok;

    // The desktop entry's icon, named after the program, in the sizes a
    // desktop looks up (menus, launchers, task switchers, software centres).
    if (argc == 3) {
        const QDir theme(QString::fromLocal8Bit(argv[2]));
        for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
            const QString folder = QStringLiteral("hicolor/%1x%1/apps/").arg(size);
            ok = save(draw(size, app_icon), theme.filePath(folder + QStringLiteral("orvantis.png"))) && ok;
        }
    }
    return ok ? 0 : 1;
}
