// Context menus in the program's stylesheet stand off what is behind them:
// a frame a user can see against the window, and an item under the pointer
// or the keyboard marked with readable text on its highlight.

#include "config/config.h"
#include "ui/style.h"

#include <QApplication>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cmath>

using namespace orvantis;

namespace {

// Relative luminance and contrast ratio of two colours (WCAG 2).
double luminance(const QColor &colour)
{
    const auto channel = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour in `area` of `image` that contrasts most with `against`.
double strongest(const QImage &image, const QRect &area, const QColor &against)
{
    double best = 1;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            best = std::max(best, contrast(image.pixelColor(x, y), against));
    return best;
}

}  // namespace

class TestMenuStyle : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        set_application_dir_for_testing(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        qApp->setStyleSheet(original_style());
    }
    void cleanupTestCase() { set_application_dir_for_testing(QString()); }

    void menu_has_a_frame_and_a_readable_highlight()
    {
        QWidget window;
        window.resize(400, 300);
        const QColor behind = window.grab().toImage().pixelColor(200, 150);

        QMenu menu;
        menu.addAction(QStringLiteral("Copy Image"));
        QAction *save = menu.addAction(QStringLiteral("Save Image…"));
        menu.popup(QPoint(50, 50));
        QVERIFY(QTest::qWaitForWindowExposed(&menu));

        const QImage plain = menu.grab().toImage();
        // Every edge pixel, mid-way along each side: a frame of at least 3:1.
        const QPoint mid(plain.width() / 2, plain.height() / 2);
        for (const QPoint edge : {QPoint(mid.x(), 0), QPoint(mid.x(), plain.height() - 1), QPoint(0, mid.y()),
                                  QPoint(plain.width() - 1, mid.y())})
            QVERIFY2(contrast(plain.pixelColor(edge), behind) >= 3.0,
                     qPrintable(plain.pixelColor(edge).name() + QStringLiteral(" on ") + behind.name()));

        menu.setActiveAction(save);
        const QImage active = menu.grab().toImage();
        const QRect item = menu.actionGeometry(save);
        // The highlight: the item's left margin, where no text is drawn.
        const QColor highlight = active.pixelColor(item.left() + 3, item.center().y());
        const QColor menu_ground = plain.pixelColor(item.left() + 3, item.center().y());
        QVERIFY2(contrast(highlight, menu_ground) >= 3.0, qPrintable(highlight.name() + " on " + menu_ground.name()));
        // Its text reads at 4.5:1 or better.
        QVERIFY(strongest(active, item.adjusted(0, 2, 0, -2), highlight) >= 4.5);
    }
};

QTEST_MAIN(TestMenuStyle)
#include "tst_menu_style.moc"
