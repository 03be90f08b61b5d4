// The chart as a picture: SVG read back as XML (one polyline per shown
// curve, in its colour, and the axis titles of the window's language), PNG
// read back as an image, the clipboard, the save dialog's proposal and the
// context menu's texts.

#include "support/scripted_prompt.h"
#include "ui/spectrum/chart_image.h"
#include "ui/spectrum/spectrum_chart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

Curve ramp(double scale)
{
    Curve c;
    for (int j = 0; j < 31; ++j)
        c.values.append(scale * (1 + j % 7));
    return c;
}

struct Svg {
    QList<int> points;      // per polyline
    QList<QColor> strokes;  // per polyline of 31 points
    QString text;           // every text element, joined
};

Svg read_svg(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    Svg svg;
    QXmlStreamReader xml(&file);
    QList<QColor> stroke_stack;  // Qt writes the pen on an enclosing <g>
    QList<QColor> group_stroke;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement() && xml.name() == QLatin1String("g")) {
            const QString stroke = xml.attributes().value(QLatin1String("stroke")).toString();
            group_stroke.append(stroke.isEmpty() ? (group_stroke.isEmpty() ? QColor() : group_stroke.last())
                                                 : QColor(stroke));
        } else if (xml.isEndElement() && xml.name() == QLatin1String("g")) {
            group_stroke.removeLast();
        } else if (xml.isStartElement() && xml.name() == QLatin1String("polyline")) {
            const QStringList pairs = xml.attributes().value(QLatin1String("points")).toString().simplified().split(
                QLatin1Char(' '), Qt::SkipEmptyParts);
            svg.points.append(int(pairs.size()));
            if (pairs.size() == 31)
                svg.strokes.append(group_stroke.isEmpty() ? QColor() : group_stroke.last());
        } else if (xml.isStartElement() && xml.name() == QLatin1String("text")) {
            svg.text += xml.readElementText(QXmlStreamReader::IncludeChildElements) + QLatin1Char('|');
        }
    }
    return svg;
}

}  // namespace

class TestChartImage : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // Four curves, the third hidden, the second selected: three polylines
    // of 31 points, in the colours of indices 0, 1 and 3.
    void svg_holds_one_polyline_per_shown_curve_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::newRow("zh") << true << QStringLiteral("波段(nm)");
        QTest::newRow("en") << false << QStringLiteral("Wavelength(nm)");
    }
    void svg_holds_one_polyline_per_shown_curve()
    {
#ifndef ORVANTIS_HAVE_SVG
        QSKIP("built without Qt SVG: charts are saved as PNG only");
#endif
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        CurveList curves{ramp(1), ramp(2), ramp(3), ramp(4)};
        curves[2].visible = false;
        SpectrumChart chart;
        chart.chinese = chinese;
        chart.curves = &curves;
        chart.selected = {1};
        chart.resize(700, 300);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.svg"));
        QVERIFY(write_chart_image(&chart, path));

        const Svg svg = read_svg(path);
        QCOMPARE(svg.points.count(31), 3);
        QList<QColor> expected{QColor(0, 0, 0), QColor(1, 100, 200), QColor(3, 44, 88)};
        QList<QColor> strokes = svg.strokes;
        const auto order = [](const QColor &a, const QColor &b) { return a.rgb() < b.rgb(); };
        std::sort(strokes.begin(), strokes.end(), order);
        std::sort(expected.begin(), expected.end(), order);
        QCOMPARE(strokes, expected);
        // A title may come in runs of one script each ("波段", "(", "nm)").
        QVERIFY2(QString(svg.text).remove(QLatin1Char('|')).contains(title), qPrintable(svg.text));
        QVERIFY(svg.text.contains(QStringLiteral("700")));
    }

    // PNG at twice the chart's size, with the curves' colours in it; the
    // clipboard gets the chart at its own size.
    void png_and_clipboard()
    {
        CurveList curves{ramp(1), ramp(2)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(640, 260);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        QVERIFY(write_chart_image(&chart, path));
        const QImage png(path);
        QCOMPARE(png.size(), QSize(1280, 520));
        int coloured = 0;
        for (int y = 0; y < png.height(); y += 2)
            for (int x = 0; x < png.width(); x += 2)
                coloured += png.pixelColor(x, y) == SpectrumChart::curve_colour(1);
        QVERIFY2(coloured > 100, qPrintable(QString::number(coloured)));

        copy_chart_image(&chart);
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.size(), QSize(640, 260));
        QVERIFY(copied.pixelColor(0, 0) != copied.pixelColor(int(0.2 * 640), int(0.8 * 260)));  // not blank
    }

    // Save: the prompt seam's dialog proposes "Spectrum" + the time stamp; a
    // bare name becomes PNG; a path that can't be written says so.
    void save_through_the_prompt()
    {
        CurveList curves{ramp(1)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(400, 240);
        QTemporaryDir dir;
        _prompt->paths.enqueue(dir.filePath(QStringLiteral("picture")));
        QVERIFY(save_chart_image(&chart, false, QStringLiteral("Spectrum")));
        QCOMPARE(QImage(dir.filePath(QStringLiteral("picture.png"))).size(), QSize(800, 480));
        const auto saves = _prompt->of_kind(Kind::SaveFile);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves[0].title, QStringLiteral("Save Image"));
#ifdef ORVANTIS_HAVE_SVG
        const QString offered = QStringLiteral(R"(^Spectrum\d{14}\|PNG \(\*\.png\);;SVG \(\*\.svg\)\|png$)");
#else
        const QString offered = QStringLiteral(R"(^Spectrum\d{14}\|PNG \(\*\.png\)\|png$)");
#endif
        QVERIFY2(QRegularExpression(offered)
                     .match(saves[0].text)
                     .hasMatch(),
                 qPrintable(saves[0].text));
        QCOMPARE(chart_file_name(QStringLiteral("Spectrum"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
                 QStringLiteral("Spectrum20260304050607"));

        _prompt->paths.enqueue(dir.filePath(QStringLiteral("missing/folder/x.svg")));
        QVERIFY(!save_chart_image(&chart, true, QStringLiteral("Spectrum")));
        QCOMPARE(_prompt->of_kind(Kind::Information).constLast().text, QStringLiteral("保存图像失败！"));
        // Cancelled: nothing written, nothing said.
        const qsizetype asked = _prompt->asked.size();
        QVERIFY(!save_chart_image(&chart, true, QStringLiteral("Spectrum")));
        QCOMPARE(_prompt->asked.size(), asked + 1);
    }

    void menu_texts_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("zh") << true << QStringList{"复制图像", "保存图像…"};
        QTest::newRow("en") << false << QStringList{"Copy Image", "Save Image…"};
    }
    void menu_texts()
    {
        QFETCH(bool, chinese);
        QFETCH(QStringList, texts);
        SpectrumChart chart;
        chart.resize(300, 200);
        std::unique_ptr<QMenu> menu(chart_image_menu(&chart, chinese, QStringLiteral("Spectrum")));
        QStringList shown;
        for (const QAction *action : menu->actions())
            shown.append(action->text());
        QCOMPARE(shown, texts);
        // Its first action copies.
        QApplication::clipboard()->clear();
        menu->actions()[0]->trigger();
        QCOMPARE(QApplication::clipboard()->image().size(), QSize(300, 200));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestChartImage)
#include "tst_chart_image.moc"
