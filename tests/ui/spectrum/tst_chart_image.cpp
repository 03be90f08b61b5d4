// The chart as a picture: SVG read back as XML (one polyline per shown
// curve, in its colour, and the axis titles of the window's language), PNG
// read back as an image, the clipboard, the save dialog's proposal and the
// context menu's texts.

#include "support/file_size_limit.h"
#include "support/scripted_prompt.h"
#include "ui/spectrum/chart_image.h"
#include "ui/spectrum/chromaticity_view.h"
#include "ui/spectrum/spectrum_chart.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QMenu>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>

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

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The window's text, then on a line of its own the system's reason: errno's
// text (Windows gives its own words for a failed open instead: any reason).
bool says_why(const QString &shown, const QString &text, int error)
{
#ifdef Q_OS_WIN
    Q_UNUSED(error);
    return shown.startsWith(text + QLatin1Char('\n')) && shown.size() > text.size() + 1 &&
           !shown.endsWith(QLatin1String("Unknown error"));
#else
    return shown == text + QLatin1Char('\n') + QString::fromLocal8Bit(std::strerror(error));
#endif
}

// Bytes that are a whole picture of the kind the name says.
bool is_picture(const QByteArray &bytes, const QString &name)
{
    if (name.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive))
        return bytes.startsWith("<?xml") && bytes.trimmed().endsWith("</svg>");
    return !QImage::fromData(bytes, "PNG").isNull();
}

// A curve of one value at every band: a level line on the chart.
Curve flat(double value)
{
    Curve c;
    c.values = QList<double>(31, value);
    return c;
}

// Rows of column x of image in colour, top to bottom.
QList<int> rows_of(const QImage &image, int x, const QColor &colour)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y)
        if (image.pixelColor(x, y) == colour)
            rows.append(y);
    return rows;
}

// A window holding a spectrum chart and a chromaticity diagram on two tabs,
// each with the picture menu and keys, as the spectrum dialog holds them.
struct ChartWindow {
    CurveList curves;
    QWidget window;
    QTabWidget *tabs = new QTabWidget(&window);
    SpectrumChart *chart = new SpectrumChart;
    ChromaticityView *diagram = new ChromaticityView;
    QLineEdit *elsewhere = new QLineEdit(&window);

    ChartWindow()
    {
        for (int i = 0; i < 3; ++i) {
            Curve c;
            for (int j = 0; j < 31; ++j)  // a warm, a neutral and a cool light
                c.values.append(1.0 + (j - 15) * (1 - i) * 0.05);
            // Its colour, as the dialog gives each curve its own.
            c.colour = colour_slots(1).constFirst();
            c.colour->set(colour_of(c.values));
            curves.append(c);
        }
        chart->curves = &curves;
        diagram->curves = &curves;
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(elsewhere);
        layout->addWidget(tabs);
        tabs->addTab(chart, QStringLiteral("Curves"));
        tabs->addTab(diagram, QStringLiteral("Chromaticity"));
        add_chart_image_menu(chart, [] { return false; }, QStringLiteral("Spectrum"));
        add_chart_image_menu(diagram, [] { return false; }, QStringLiteral("Chromaticity"));
        window.resize(700, 500);
    }
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
};

}  // namespace

class TestChartImage : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // Four curves, the third hidden, the second selected: three polylines
    // of 31 points, in the colours of indices 0, 1 and 3; the axis titles in
    // the language, the power axis's saying when the curves are normalised.
    void svg_holds_one_polyline_per_shown_curve_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("normalised");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("power");
        QTest::newRow("zh") << true << false << QStringLiteral("波段(nm)") << QStringLiteral("功率");
        QTest::newRow("en") << false << false << QStringLiteral("Wavelength(nm)") << QStringLiteral("Power");
        QTest::newRow("zh, normalised") << true << true << QStringLiteral("波段(nm)")
                                        << QStringLiteral("相对功率(归一化)");
        QTest::newRow("en, normalised") << false << true << QStringLiteral("Wavelength(nm)")
                                        << QStringLiteral("Relative power (normalised)");
    }
    void svg_holds_one_polyline_per_shown_curve()
    {
#ifndef ORVANTIS_HAVE_SVG
        QSKIP("built without Qt SVG: charts are saved as PNG only");
#endif
        QFETCH(bool, chinese);
        QFETCH(bool, normalised);
        QFETCH(QString, title);
        QFETCH(QString, power);
        CurveList curves{ramp(1), ramp(2), ramp(3), ramp(4)};
        curves[2].visible = false;
        SpectrumChart chart;
        chart.chinese = chinese;
        chart.normalised = normalised;
        chart.curves = &curves;
        chart.selected = {1};
        chart.resize(700, 300);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.svg"));
        write_chart_image(&chart, chinese, path);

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
        QVERIFY2(QString(svg.text).remove(QLatin1Char('|')).contains(power), qPrintable(svg.text));
        if (!normalised)
            QVERIFY(!svg.text.contains(QStringLiteral("ormalised")) && !svg.text.contains(QStringLiteral("归一化")));
        QVERIFY(svg.text.contains(QStringLiteral("700")));
    }

    // PNG of the size asked for, with the curves' colours in it; the
    // clipboard gets the chart at its own size, and the legend beside it.
    void png_and_clipboard()
    {
        CurveList curves{ramp(1), ramp(2)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(640, 260);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("chart.png"));
        write_chart_image(&chart, false, path, QSize(1280, 520));
        const QImage png(path);
        QCOMPARE(png.size(), QSize(1280, 520));
        int coloured = 0;
        for (int y = 0; y < png.height(); y += 2)
            for (int x = 0; x < png.width(); x += 2)
                coloured += png.pixelColor(x, y) == SpectrumChart::curve_colour(1);
        QVERIFY2(coloured > 100, qPrintable(QString::number(coloured)));

        copy_chart_image(&chart, false);
        const QImage copied = QApplication::clipboard()->image();
        QCOMPARE(copied.height(), 260);
        QVERIFY2(copied.width() > 640, qPrintable(QString::number(copied.width())));
        QVERIFY(copied.pixelColor(0, 0) != copied.pixelColor(int(0.2 * 640), int(0.8 * 260)));  // not blank
    }

    // A chart still drawing its curves on screen, a slice per paint, gives
    // the whole picture at once: the pixels it shows once its drawing is
    // done, without its selection, the legend at their right.
    void picture_of_a_chart_still_drawing_is_whole()
    {
        CurveList curves;
        for (int i = 0; i < 400; ++i)
            curves.append(ramp(0.01 * (1 + i % 37)));
        SpectrumChart chart;
        chart.curves = &curves;
        chart.selected = {7, 300};
        chart.fade = false;  // a picture isn't faded
        chart.slice = {0, 20, qsizetype(1) << 30};  // 20 curves a paint
        chart.resize(640, 260);
        QPalette white = chart.palette();
        white.setColor(QPalette::Window, Qt::white);
        chart.setPalette(white);
        chart.setAutoFillBackground(true);  // on white, as pictures are
        const auto on_screen = [&chart] { return chart.grab().toImage().convertToFormat(QImage::Format_ARGB32); };

        const QImage started = on_screen();
        QVERIFY(!chart.progress().complete());
        const QImage picture = chart_image(&chart, false).convertToFormat(QImage::Format_ARGB32);
        QVERIFY(!chart.progress().complete());
        chart.selected.clear();
        while (!chart.progress().complete())
            on_screen();
        const QImage done = on_screen();
        QCOMPARE(picture.copy(QRect(QPoint(0, 0), chart.size())), done);
        QVERIFY(started != done);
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
        _prompt->types.enqueue(QStringLiteral("PNG 1600×900 (*.png)"));
        QVERIFY(save_chart_image(&chart, false, QStringLiteral("Spectrum")));
        QCOMPARE(QImage(dir.filePath(QStringLiteral("picture.png"))).size(), QSize(1600, 900));
        const auto saves = _prompt->of_kind(Kind::SaveFile);
        QCOMPARE(saves.size(), 1);
        QCOMPARE(saves[0].title, QStringLiteral("Save Image"));
#ifdef ORVANTIS_HAVE_SVG
        const QString offered = QStringLiteral(R"(^Spectrum\d{14}\|PNG 1600×900 \(\*\.png\);;PNG 3200×1800 \(\*\.png\);;)"
                                               R"(PNG as shown \(\*\.png\);;SVG \(\*\.svg\)\|png$)");
#else
        const QString offered = QStringLiteral(R"(^Spectrum\d{14}\|PNG 1600×900 \(\*\.png\);;PNG 3200×1800 \(\*\.png\);;)"
                                               R"(PNG as shown \(\*\.png\)\|png$)");
#endif
        QVERIFY2(QRegularExpression(offered)
                     .match(saves[0].text)
                     .hasMatch(),
                 qPrintable(saves[0].text));
        QCOMPARE(chart_file_name(QStringLiteral("Spectrum"), QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))),
                 QStringLiteral("Spectrum20260304050607"));

        _prompt->paths.enqueue(dir.filePath(QStringLiteral("missing/folder/x.svg")));
        QVERIFY(!save_chart_image(&chart, true, QStringLiteral("Spectrum")));
        QVERIFY(says_why(_prompt->of_kind(Kind::Information).constLast().text, QStringLiteral("保存图像失败！"), ENOENT));
        // Cancelled: nothing written, nothing said.
        const qsizetype asked = _prompt->asked.size();
        QVERIFY(!save_chart_image(&chart, true, QStringLiteral("Spectrum")));
        QCOMPARE(_prompt->asked.size(), asked + 1);
    }

    // A name that is already taken, however it was typed: the question
    // names the file, No is its default, No shows the dialog again
    // (proposing the path) and keeps the file; Yes replaces it.
    void replacing_an_existing_picture_asks_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replace");
        QTest::addColumn<bool>("chinese");
        QTest::newRow("png, yes") << "old.png" << "old.png" << true << true;
        QTest::newRow("png, no") << "old.png" << "old.png" << false << false;
        QTest::newRow("no suffix typed, yes") << "old" << "old.png" << true << false;
        QTest::newRow("no suffix typed, no") << "old" << "old.png" << false << true;
        QTest::newRow("PNG in capitals, yes") << "old.PNG" << "old.PNG" << true << false;
        QTest::newRow("PNG in capitals, no") << "old.PNG" << "old.PNG" << false << false;
#ifdef ORVANTIS_HAVE_SVG
        QTest::newRow("svg, yes") << "old.svg" << "old.svg" << true << true;
        QTest::newRow("svg, no") << "old.svg" << "old.svg" << false << false;
        QTest::newRow("Svg in mixed case, yes") << "old.Svg" << "old.Svg" << true << false;
        QTest::newRow("Svg in mixed case, no") << "old.Svg" << "old.Svg" << false << true;
#endif
    }
    void replacing_an_existing_picture_asks()
    {
        QFETCH(QString, typed);
        QFETCH(QString, existing);
        QFETCH(bool, replace);
        QFETCH(bool, chinese);
        CurveList curves{ramp(1)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(400, 240);
        QTemporaryDir dir;
        write_file(dir.filePath(existing), "old");
        _prompt->paths.enqueue(dir.filePath(typed));
        _prompt->answers.enqueue(replace);

        QCOMPARE(save_chart_image(&chart, chinese, QStringLiteral("Spectrum")), replace);
        const auto questions = _prompt->of_kind(Kind::Question);
        QCOMPARE(questions.size(), 1);
        const QString expected = chinese ? existing + QStringLiteral("\n文件已存在，是否替换？")
                                         : existing + QStringLiteral("\nThe file already exists. Replace it?");
        QCOMPARE(questions[0].text, expected);
        QCOMPARE(questions[0].title, chinese ? QStringLiteral("提示") : QStringLiteral("Tip"));
        QVERIFY(questions[0].no_by_default);
        const auto saves = _prompt->of_kind(Kind::SaveFile);
        if (replace) {
            QCOMPARE(saves.size(), 1);
            QVERIFY(is_picture(file_bytes(dir.filePath(existing)), existing));
        } else {
            // The dialog again, at the name chosen; cancelled there.
            QCOMPARE(saves.size(), 2);
            QVERIFY2(saves[1].text.startsWith(dir.filePath(existing) + QLatin1Char('|')), qPrintable(saves[1].text));
            QCOMPARE(file_bytes(dir.filePath(existing)), QByteArray("old"));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{existing});
        QVERIFY(_prompt->of_kind(Kind::Information).isEmpty());
    }

    // A file that appears at the chosen path after the dialog, while the
    // picture is drawn: asked about at the write, in one step with the
    // rename. No keeps it and shows the dialog again; Yes replaces it.
    void picture_appearing_before_the_write_asks_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("replace");
        QTest::newRow("png, yes") << "new.png" << true;
        QTest::newRow("png, no") << "new.png" << false;
#ifdef ORVANTIS_HAVE_SVG
        QTest::newRow("svg, yes") << "new.svg" << true;
        QTest::newRow("svg, no") << "new.svg" << false;
#endif
    }
    void picture_appearing_before_the_write_asks()
    {
        QFETCH(QString, name);
        QFETCH(bool, replace);
        CurveList curves{ramp(1)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(400, 240);
        QTemporaryDir dir;
        const QString path = dir.filePath(name);
        // The legend's labels are asked for while the picture is drawn, after
        // the dialog: the file appears then.
        bool appeared = false;
        chart.label = [&](qsizetype index) {
            if (!std::exchange(appeared, true))
                write_file(path, "appeared");
            return QString::number(index + 1);
        };
        _prompt->paths.enqueue(path);
        _prompt->answers.enqueue(replace);

        QCOMPARE(save_chart_image(&chart, false, QStringLiteral("Spectrum")), replace);
        const auto questions = _prompt->of_kind(Kind::Question);
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions[0].text, name + QStringLiteral("\nThe file already exists. Replace it?"));
        QVERIFY(questions[0].no_by_default);
        if (replace) {
            QVERIFY(is_picture(file_bytes(path), name));
        } else {
            QCOMPARE(file_bytes(path), QByteArray("appeared"));
            QCOMPARE(_prompt->of_kind(Kind::SaveFile).size(), 2);
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{name});
    }

    // A picture that can't be written is told with the system's reason
    // under the window's text; what was at the path stays, nothing else is
    // left beside it.
    void failed_picture_write_says_why_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("error");
        QTest::newRow("png, folder in the way") << "pictures.png" << "folder" << EISDIR;
        QTest::newRow("png, a file in the way of the folder") << "file/x.png" << "file" << ENOTDIR;
#if FILE_SIZE_LIMIT
        QTest::newRow("png, disk full") << "old.png" << "full" << EFBIG;
        QTest::newRow("png, long name, disk full") << QString(248, QLatin1Char('p')) + ".png" << "full" << EFBIG;
#ifdef ORVANTIS_HAVE_SVG
        QTest::newRow("svg, disk full") << "old.svg" << "full" << EFBIG;
#endif
#endif
    }
    void failed_picture_write_says_why()
    {
        QFETCH(QString, name);
        QFETCH(QString, failure);
        QFETCH(int, error);
        CurveList curves{ramp(1), ramp(2)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(400, 240);
        QTemporaryDir dir;
        QStringList before;
        if (failure == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(name));
        } else if (failure == "file") {
            write_file(dir.filePath("file"), "a file, not a folder");
        } else {
            write_file(dir.filePath(name), "old");
            _prompt->answers.enqueue(true);  // replace it
        }
        before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        _prompt->paths.enqueue(dir.filePath(name));
        bool saved = true;
        {
#if FILE_SIZE_LIMIT
            std::unique_ptr<test::FileSizeLimit> limit;
            if (failure == "full") {
                limit = std::make_unique<test::FileSizeLimit>(512);  // below any picture, above the old file
                QVERIFY(limit->active());
            }
#endif
            saved = save_chart_image(&chart, false, QStringLiteral("Spectrum"));
        }
        QVERIFY(!saved);
        const auto boxes = _prompt->of_kind(Kind::Information);
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(says_why(boxes[0].text, QStringLiteral("Failed to save the image!"), error), qPrintable(boxes[0].text));
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before);
        if (failure == "full")
            QCOMPARE(file_bytes(dir.filePath(name)), QByteArray("old"));
    }

    // Three shown curves (a fourth hidden), the middle one selected, the
    // others faded on screen and a crosshair over the plot: the picture
    // draws each shown curve as a level line two pixels high (the selected
    // one too), in its own colour at full strength, and nothing else in
    // colour in the plot; it is the picture of the chart with nothing
    // selected. The legend lists the three in list order.
    void picture_has_no_marks_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("shown size") << QSize();
        QTest::newRow("1600×900") << QSize(1600, 900);
        QTest::newRow("3200×1800") << QSize(3200, 1800);
    }
    void picture_has_no_marks()
    {
        QFETCH(QSize, size);
        CurveList curves{flat(0.9), flat(0.2), flat(0.5), flat(0.8)};
        curves[0].visible = false;
        SpectrumChart chart;
        chart.curves = &curves;
        chart.crosshair = true;
        chart.resize(700, 320);
        chart.label = [](qsizetype i) { return QStringLiteral("#%1").arg(i * 10); };
        const QImage plain = chart_image(&chart, false, size);
        chart.selected = {2};
        QMouseEvent move(QEvent::MouseMove, QPointF(350, 160), QPointF(350, 160), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(&chart, &move);
        QVERIFY(!chart.crosshair_text().isEmpty());  // shown on screen
        const QImage picture = chart_image(&chart, false, size);
        QCOMPARE(picture, plain);

        const double scale = size.isEmpty() ? 1.0 : size.width() / 1600.0;
        QVERIFY(size.isEmpty() || picture.size() == size);
        // A column inside the plot however wide the legend is (at most 30 %).
        const int x = int(0.3 * (size.isEmpty() ? 700 : size.width()));
        const int height = size.isEmpty() ? 320 : size.height();
        const QList<QColor> colours{SpectrumChart::curve_colour(1), SpectrumChart::curve_colour(2),
                                    SpectrumChart::curve_colour(3)};
        for (const QColor &colour : colours) {
            const QList<int> rows = rows_of(picture, x, colour);
            QCOMPARE(rows.size(), int(std::lround(2 * scale)));
            QCOMPARE(rows.constLast() - rows.constFirst(), rows.size() - 1);  // one band, unbroken
        }
        // Nothing faded: in that column of the plot, no pixel is a pale tint of a colour.
        for (int y = int(0.2 * height); y <= int(0.8 * height); ++y) {
            const QColor c = picture.pixelColor(x, y);
            const bool known = c == Qt::white || c == QColor(QStringLiteral("gray")) || c == Qt::black ||
                               colours.contains(c);
            QVERIFY2(known, qPrintable(QStringLiteral("y %1: %2").arg(y).arg(c.name())));
        }
        QCOMPARE(legend_entries(&chart, false),
                 (QList<LegendEntry>{{colours[0], "#10"}, {colours[1], "#20"}, {colours[2], "#30"}}));
    }

    // The legend's texts in the picture itself (SVG, read back as XML): the
    // labels of the drawn curves, names where there are some; beyond 20
    // curves one line that counts them, in the window's language. The
    // curves alone shown: theirs alone.
    void legend_in_the_picture_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<bool>("selected_only");
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("3, en") << 3 << false << false << QStringList{"1 Desk lamp", "2", "3 Street light"}
                               << QStringList{"records"};
        QTest::newRow("3, selected alone") << 3 << false << true << QStringList{"2"}
                                           << QStringList{"Desk lamp", "Street light"};
        QTest::newRow("20, en") << 20 << false << false << QStringList{"1 Desk lamp", "20"} << QStringList{"records"};
        QTest::newRow("21, en") << 21 << false << false << QStringList{"21 records"} << QStringList{"Desk lamp"};
        QTest::newRow("25, en") << 25 << false << false << QStringList{"25 records"} << QStringList{"Desk lamp"};
        QTest::newRow("25, zh") << 25 << true << false << QStringList{"25条记录"} << QStringList{"Desk lamp"};
    }
    void legend_in_the_picture()
    {
#ifndef ORVANTIS_HAVE_SVG
        QSKIP("built without Qt SVG: charts are saved as PNG only");
#endif
        QFETCH(int, count);
        QFETCH(bool, chinese);
        QFETCH(bool, selected_only);
        QFETCH(QStringList, present);
        QFETCH(QStringList, absent);
        CurveList curves;
        for (int i = 0; i < count; ++i)
            curves.append(ramp(0.1 * (i + 1)));
        curves[0].name = QStringLiteral("Desk lamp");
        curves[2].name = QStringLiteral("Street light");
        SpectrumChart chart;
        chart.chinese = chinese;
        chart.curves = &curves;
        chart.selected = {1};
        chart.selected_only = selected_only;
        chart.label = [&curves](qsizetype i) {
            const QString number = QString::number(i + 1);
            return curves[i].name.isEmpty() ? number : number + QLatin1Char(' ') + curves[i].name;
        };
        chart.resize(700, 300);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("legend.svg"));
        write_chart_image(&chart, chinese, path);
        const QStringList texts = read_svg(path).text.split(QLatin1Char('|'));
        for (const QString &text : present) {
            // Chinese comes in runs of one script each ("25", "条记录").
            const bool found = texts.contains(text) || (chinese && texts.join(QString()).contains(text));
            QVERIFY2(found, qPrintable(text + QStringLiteral(" in ") + texts.join(", ")));
        }
        for (const QString &text : absent)
            QVERIFY2(!read_svg(path).text.contains(text), qPrintable(text));
        QCOMPARE(read_svg(path).points.count(31), selected_only ? 1 : count);
    }

    // The diagram's picture: its points alike, none marked as selected; the
    // legend of its points. Unlabelled, a curve is its position from 1.
    void diagram_picture()
    {
        ChartWindow w;
        w.diagram->resize(500, 400);
        w.diagram->set_selected({1});
        const QImage marked = chart_image(w.diagram, false, QSize(1600, 900));
        w.diagram->set_selected({});
        QCOMPARE(marked, chart_image(w.diagram, false, QSize(1600, 900)));
        QCOMPARE(legend_entries(w.diagram, true),
                 (QList<LegendEntry>{{SpectrumChart::curve_colour(0), "1"},
                                     {SpectrumChart::curve_colour(1), "2"},
                                     {SpectrumChart::curve_colour(2), "3"}}));
        const QImage shown = chart_image(w.diagram, false);
        QCOMPARE(shown.height(), 400);
        QVERIFY(shown.width() > 500);
    }

    // The size is the type chosen in the save dialog: PNG of exactly
    // 1600×900 or 3200×1800 pixels, or of the chart's own size with the
    // legend beside it; SVG at its vector size whatever was chosen before.
    // The next dialog opens on the type chosen last.
    void size_chosen_in_the_dialog_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QSize>("expected");  // empty: the chart's height, wider by the legend
        QTest::newRow("1600×900") << 0 << "a.png" << QSize(1600, 900);
        QTest::newRow("3200×1800") << 1 << "b.png" << QSize(3200, 1800);
        QTest::newRow("3200×1800, bare name") << 1 << "b" << QSize(3200, 1800);
        QTest::newRow("shown size") << 2 << "c.png" << QSize();
        QTest::newRow("PNG named under SVG") << 3 << "d.png" << QSize(1600, 900);
    }
    void size_chosen_in_the_dialog()
    {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QSize, expected);
        const QList<PictureType> types = chart_image_types(false);
        if (type >= types.size())
            QSKIP("built without Qt SVG");
        CurveList curves{ramp(1), ramp(2), ramp(3)};
        SpectrumChart chart;
        chart.curves = &curves;
        chart.resize(640, 300);
        QTemporaryDir dir;
        _prompt->paths.enqueue(dir.filePath(name));
        _prompt->types.enqueue(types[type].filter);
        QVERIFY(save_chart_image(&chart, false, QStringLiteral("Spectrum")));
        const QString written = name.contains(QLatin1Char('.')) ? name : name + QStringLiteral(".png");
        const QImage png(dir.filePath(written));
        QVERIFY(!png.isNull());
        if (expected.isEmpty()) {
            QCOMPARE(png.height(), 300);
            QVERIFY(png.width() > 640);
        } else {
            QCOMPARE(png.size(), expected);
        }
        // Opened on the type chosen last, and on it again.
        _prompt->paths.enqueue(dir.filePath(QStringLiteral("again.png")));
        QVERIFY(save_chart_image(&chart, false, QStringLiteral("Spectrum")));
        QCOMPARE(_prompt->opened_on.constLast(), types[type].filter);
    }

    // The window's keys: Ctrl+Shift+C copies the chart on the tab shown,
    // wherever the focus is in the window; Ctrl+Shift+S saves it. The Menu
    // key and Shift+F10 on a chart open its menu, which shows the keys.
    void keys_act_on_the_chart_shown()
    {
        ChartWindow w;
        if (!w.show())
            QSKIP("the window can't be made active on this platform");
        w.elsewhere->setFocus();
        QApplication::clipboard()->clear();
        QTest::keyClick(w.elsewhere, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->image(), chart_image(w.chart, false));
        w.tabs->setCurrentIndex(1);
        QTest::keyClick(w.elsewhere, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(QApplication::clipboard()->image(), chart_image(w.diagram, false));

        QTest::keyClick(w.elsewhere, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        const auto saves = _prompt->of_kind(Kind::SaveFile);
        QCOMPARE(saves.size(), 1);
        QVERIFY2(saves[0].text.startsWith(QStringLiteral("Chromaticity")), qPrintable(saves[0].text));
        QCOMPARE(saves[0].parent, &w.window);
    }

    void menu_keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Menu") << int(Qt::Key_Menu) << int(Qt::NoModifier);
        QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier);
    }
    void menu_keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        ChartWindow w;
        if (!w.show())
            QSKIP("the window can't be made active on this platform");
        QCOMPARE(w.chart->focusPolicy(), Qt::StrongFocus);
        w.chart->setFocus();
        QTest::keyClick(w.chart, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QPointer<QMenu> menu = w.chart->findChild<QMenu *>();
        QVERIFY(menu && menu->isVisible());
        QStringList keys;
        for (const QAction *action : menu->actions())
            keys.append(action->shortcut().toString(QKeySequence::PortableText));
        QCOMPARE(keys, (QStringList{"Ctrl+Shift+C", "Ctrl+Shift+S"}));
        // Pressed again while it is open: still the one menu.
        QTest::keyClick(w.chart, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(w.chart->findChildren<QMenu *>().size(), 1);
        QTest::keyClick(menu, Qt::Key_Escape);
        QTRY_VERIFY(!menu || !menu->isVisible());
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
