// The chromaticity diagram in the spectrum dialog: its tab, the hover text
// that is also the number cell's tooltip, the points in their curves'
// colours, hidden curves without a point, selected ones larger and on top.

#include "records/colour.h"
#include "sim/sim_instrument.h"
#include "ui/pages/records_page.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/spectrum/spectrum_model.h"
#include "ui/spectrum/spectrum_table.h"

#include <QHelpEvent>
#include <QLabel>
#include <QSignalSpy>
#include <QMouseEvent>
#include <QTabWidget>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>
#include <QToolTip>
#include <QWheelEvent>

#include <cmath>
#include <cstring>
#include <memory>

using namespace orvantis;

namespace {

Identity identity_for(int family)
{
    Identity id;
    id.serial_number = 20240001;
    id.meter_number = 9999;
    id.firmware = 105;
    id.function_code = quint8(family - 1);
    id.software_category = SOFTWARE_CATEGORY;
    return id;
}

struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    RecordsPage page;
    std::unique_ptr<SpectrumDialog> dialog;

    Rig(int family, int records, bool chinese)
        : instrument(sim::make_instrument(family, 0, records)), link(instrument), device(link),
          page(device, [] { return true; })
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
        dialog = std::make_unique<SpectrumDialog>(device, page.connected, page.ui_index, page.mode, page.unit_numbers,
                                                  page.units, chinese, &page);
        dialog->resize(1000, 700);
        dialog->views->setCurrentWidget(dialog->diagram);
    }
    void load(const QList<QByteArray> &records, const QStringList &names = {})
    {
        ReadResult result;
        result.unit_numbers = page.unit_numbers;
        result.mode = page.mode;
        result.records = records;
        result.names = names;
        dialog->_records_loaded(result);
    }
};

QList<double> single_band(int nm)
{
    QList<double> bands(COLOUR_BANDS, 0.0);
    bands[(nm - FIRST_BAND_NM) / BAND_STEP_NM] = 1.0;
    return bands;
}

// A curve holding its colour, as the dialog's curves come to hold theirs.
Curve coloured(const QList<double> &bands)
{
    Curve curve{bands, true, {}, {}, colour_slots(1).constFirst()};
    curve.colour->set(colour_of(bands));
    return curve;
}

// Where the curve's point is drawn; far off the widget for a curve without
// a colour (yet).
QPoint centre_of(ChromaticityView &view, const Curve &curve)
{
    const ColourPoint *point = curve.colour_point();
    if (!point || !point->x || !point->y)
        return {-1000, -1000};
    return view.to_widget(*point->x, *point->y).toPoint();
}

// A family-4 record (mode 0: the bands from slot 15) whose one band at nm is 1.
QByteArray single_band_record(int nm)
{
    QByteArray raw(RECORD_SIZE, '\0');
    const float one = 1.0f;
    std::memcpy(raw.data() + 4 * (15 + (nm - FIRST_BAND_NM) / BAND_STEP_NM), &one, 4);
    return raw;
}

// x, y of light at one wavelength, straight from the observer's table.
QPointF spectral_xy(int nm)
{
    const ColourMatch &m = colour_match(nm);
    return {m.x / (m.x + m.y + m.z), m.y / (m.x + m.y + m.z)};
}

// Holds every thread of the global pool until released, so that work queued
// there waits.
class PoolHold {
public:
    PoolHold()
    {
        QThreadPool *pool = QThreadPool::globalInstance();
        _threads = pool->maxThreadCount();
        for (int i = 0; i < _threads; ++i)
            pool->start([this] {
                _started.release();
                _gate.acquire();
            });
        _started.acquire(_threads);
    }
    ~PoolHold() { release(); }
    void release()
    {
        _gate.release(_threads);
        _threads = 0;
    }

private:
    int _threads = 0;
    QSemaphore _started, _gate;
};

}  // namespace

class TestChromaticityView : public QObject {
    Q_OBJECT

private slots:
    void tab_beside_the_curves_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("title");
        QTest::newRow("Chinese") << true << QStringLiteral("色度图");
        QTest::newRow("English") << false << QStringLiteral("Chromaticity");
    }
    void tab_beside_the_curves()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, title);
        Rig rig(1, 0, chinese);
        QCOMPARE(rig.dialog->views->count(), 2);
        QCOMPARE(rig.dialog->views->widget(0), rig.dialog->chart);
        QCOMPARE(rig.dialog->views->widget(1), rig.dialog->diagram);
        QCOMPARE(rig.dialog->views->tabText(1), title);
        QCOMPARE(rig.dialog->diagram->chinese, chinese);
        QCOMPARE(rig.dialog->diagram->curves, &rig.dialog->curves);
    }

    // Family 4: the number cell's tooltip names the record, gives the CCT
    // the meter stored and the peak of the stored bands; hovering over the
    // curve's point shows that very text.
    void number_cell_and_hover_tell_the_colour()
    {
        Rig rig(4, 6, false);
        const sim::SimConfig &config = rig.instrument.config();
        rig.load(config.records, config.names);
        rig.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(rig.dialog.get()));
        QTRY_VERIFY(rig.dialog->colours_ready());
        for (int r = 1; r <= 6; ++r) {
            const QList<SlotValue> values = record_floats(config.records[r - 1], false);
            int peak = 0;
            for (int j = 1; j < COLOUR_BANDS; ++j)
                if (std::get<double>(values[15 + j]) > std::get<double>(values[15 + peak]))
                    peak = j;
            const QStringList lines =
                rig.dialog->model->index(r, 0).data(Qt::ToolTipRole).toString().split(QLatin1Char('\n'));
            QCOMPARE(lines.size(), 6);
            QCOMPARE(lines[0], QStringLiteral("NO %1  %2").arg(r).arg(config.names[r - 1]));
            QVERIFY2(lines[1].startsWith(QLatin1String("x = 0.")), qPrintable(lines[1]));
            QCOMPARE(lines[3], QStringLiteral("CCT = %1 K").arg(std::get<double>(values[4])));
            QCOMPARE(lines[5], QStringLiteral("Peak = %1 nm").arg(400 + 10 * peak));
        }

        // The last curve's dot is drawn on top of any it covers.
        const QPoint at = centre_of(*rig.dialog->diagram, rig.dialog->curves[5]);
        QCOMPARE(rig.dialog->diagram->curve_at(at), std::optional<qsizetype>(5));
        QHelpEvent hover(QEvent::ToolTip, at, rig.dialog->diagram->mapToGlobal(at));
        QCoreApplication::sendEvent(rig.dialog->diagram, &hover);
        QTRY_COMPARE(QToolTip::text(), rig.dialog->model->index(6, 0).data(Qt::ToolTipRole).toString());

        // A rename reaches the tooltip and the hover at once.
        QVERIFY(rig.dialog->model->setData(rig.dialog->model->index(6, 1), QStringLiteral("Lab 7 renamed")));
        QVERIFY(rig.dialog->model->index(6, 0).data(Qt::ToolTipRole).toString().startsWith(
            QStringLiteral("NO 6  Lab 7 renamed\n")));
        QVERIFY(rig.dialog->diagram->describe(5).startsWith(QStringLiteral("NO 6  Lab 7 renamed\n")));
    }

    // Colours are worked out off the GUI thread and travel with their rows.
    // While they are being worked out the rows are there, their points not
    // yet, their hover says so; rows deleted and renamed meanwhile then show
    // each its own colour (single bands: x, y from the observer's table) and
    // name, and the GUI thread has worked out none of them.
    void colours_stay_with_their_rows_data()
    {
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<QString>("pending");
        QTest::newRow("Chinese") << true << QStringLiteral("色度计算中……");
        QTest::newRow("English") << false << QStringLiteral("Colour being worked out…");
    }
    void colours_stay_with_their_rows()
    {
        QFETCH(bool, chinese);
        QFETCH(QString, pending);
        const qint64 gui_before = colours_worked_on_gui_thread();
        Rig rig(4, 0, chinese);
        SpectrumDialog &dialog = *rig.dialog;
        const QList<int> nms{460, 500, 520, 560, 600, 620};
        QList<QByteArray> records;
        QStringList names;
        for (int nm : nms) {
            records.append(single_band_record(nm));
            names.append(QStringLiteral("L%1").arg(nm));
        }
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        ChromaticityView &view = *dialog.diagram;

        auto hold = std::make_unique<PoolHold>();
        rig.load(records, names);
        QCOMPARE(dialog.curves.size(), 6);
        QVERIFY(!dialog.colours_ready());
        QCOMPARE(dialog.model->index(2, 0).data(Qt::ToolTipRole).toString(),
                 (chinese ? QStringLiteral("序号 2  L500\n") : QStringLiteral("NO 2  L500\n")) + pending);
        QVERIFY(view.picture_curves().isEmpty());
        dialog.table->selectRow(1);
        QVERIFY(dialog.colour_line->text().endsWith(pending));
        // It paints meanwhile, without the points.
        const QPoint second = view.to_widget(spectral_xy(500).x(), spectral_xy(500).y()).toPoint();
        QVERIFY(view.grab().toImage().pixelColor(second) != SpectrumChart::curve_colour(1));
        // Rows 2 and 4 go, row 1 is renamed, all before any colour is there.
        dialog.delete_curve(4);
        dialog.delete_curve(2);
        QVERIFY(dialog.model->setData(dialog.model->index(1, 1), QStringLiteral("First")));
        hold->release();
        QTRY_VERIFY(dialog.colours_ready());
        QTRY_VERIFY(!dialog.colour_line->text().endsWith(pending));  // the line followed

        const QList<int> kept{460, 520, 600, 620};
        const QStringList kept_names{QStringLiteral("First"), QStringLiteral("L520"), QStringLiteral("L600"),
                                     QStringLiteral("L620")};
        const QStringList numbers{QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("5"), QStringLiteral("6")};
        QCOMPARE(dialog.curves.size(), kept.size());
        QCOMPARE(view.picture_curves(), (QList<qsizetype>{0, 1, 2, 3}));
        for (qsizetype i = 0; i < kept.size(); ++i) {
            const QPointF xy = spectral_xy(kept[i]);
            const QString head = (chinese ? QStringLiteral("序号 ") : QStringLiteral("NO ")) + numbers[i]
                                 + QStringLiteral("  ") + kept_names[i] + QLatin1Char('\n');
            const QString tip = dialog.model->index(int(i) + 1, 0).data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(head + QStringLiteral("x = %1,  y = %2\n")
                                               .arg(xy.x(), 0, 'f', 4)
                                               .arg(xy.y(), 0, 'f', 4)),
                     qPrintable(tip));
            // The point under the pointer at that chromaticity is this row's, and its hover is the row's tooltip.
            const std::optional<qsizetype> under = view.curve_at(view.to_widget(xy.x(), xy.y()));
            QCOMPARE(under, std::optional<qsizetype>(i));
            QCOMPARE(view.describe(*under), tip);
        }
        QCOMPARE(colours_worked_on_gui_thread(), gui_before);
    }

    // Each shown curve is a dot of its colour at its chromaticity; a hidden
    // curve has none; a selected curve's dot is larger and covers the others.
    void points_follow_the_curves()
    {
        Rig rig(1, 0, true);
        SpectrumDialog &dialog = *rig.dialog;
        dialog.add_curve(single_band(520));
        dialog.add_curve(single_band(600));
        dialog.add_curve(single_band(600));  // the same point as curve 1
        dialog.add_curve(single_band(460));
        ChromaticityView &view = *dialog.diagram;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.colours_ready());
        const auto pixel = [&view](QPoint at) { return view.grab().toImage().pixelColor(at); };

        const QPoint green = centre_of(view, dialog.curves[0]);
        const QPoint orange = centre_of(view, dialog.curves[1]);
        const QPoint blue = centre_of(view, dialog.curves[3]);
        QCOMPARE(pixel(green), SpectrumChart::curve_colour(0));
        QCOMPARE(pixel(blue), SpectrumChart::curve_colour(3));
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(2));  // the later of two at one place

        // Selecting row 2 (curve 1) brings its larger dot on top.
        const QPoint beside = orange + QPoint(4, 0);
        QVERIFY(pixel(beside) != SpectrumChart::curve_colour(1));
        dialog.table->selectRow(2);
        QCOMPARE(view.selected(), (QSet<qsizetype>{1}));
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(1));
        QCOMPARE(pixel(beside), SpectrumChart::curve_colour(1));

        // Hiding curve 3 removes its dot.
        dialog.model->setData(dialog.model->index(4, dialog.table->columnCount() - 2), Qt::Unchecked,
                              Qt::CheckStateRole);  // as a click on the box
        QVERIFY(!dialog.curves[3].visible);
        QCOMPARE(view.curve_at(blue), std::nullopt);
        QVERIFY(pixel(blue) != SpectrumChart::curve_colour(3));

        // Deleting the selected row: the diagram marks what the table still selects.
        dialog.delete_curve(2);
        QSet<qsizetype> still;
        for (const QModelIndex &index : dialog.table->selectionModel()->selectedRows())
            still.insert(index.row() - 1);
        QCOMPARE(view.selected(), still);
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(1));  // curve 2 moved up to index 1
    }

    // A curve whose colour lies outside the spectral locus (green with a
    // little negative red, as noise can leave it) or has none gets no point.
    void no_point_outside_the_locus()
    {
        Rig rig(1, 0, false);
        SpectrumDialog &dialog = *rig.dialog;
        QList<double> beyond = single_band(520);
        beyond[(600 - FIRST_BAND_NM) / BAND_STEP_NM] = -0.04;
        dialog.add_curve(beyond);
        dialog.add_curve(QList<double>(COLOUR_BANDS, 0.0));
        dialog.add_curve(single_band(520));
        ChromaticityView &view = *dialog.diagram;
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QTRY_VERIFY(dialog.colours_ready());
        const ColourPoint &outside = *dialog.curves[0].colour_point();
        QVERIFY(outside.outside_locus && outside.x && outside.y);
        QVERIFY(!dialog.curves[1].colour_point()->x);
        const QPoint at = centre_of(view, dialog.curves[0]);
        QCOMPARE(view.curve_at(at), std::nullopt);
        QVERIFY(view.grab().toImage().pixelColor(at) != SpectrumChart::curve_colour(0));
        QCOMPARE(view.curve_at(centre_of(view, dialog.curves[2])), std::optional<qsizetype>(2));
    }

    // The first-come layout of labels, against boxes worked by hand in a
    // 100 × 100 room.
    void labels_keep_apart_data()
    {
        QTest::addColumn<QList<QRectF>>("boxes");
        QTest::addColumn<QList<bool>>("placed");
        const QRectF a(10, 10, 20, 10);
        QTest::newRow("apart") << QList<QRectF>{a, QRectF(40, 10, 20, 10)} << QList<bool>{true, true};
        QTest::newRow("overlapping") << QList<QRectF>{a, QRectF(25, 15, 20, 10)} << QList<bool>{true, false};
        QTest::newRow("edge to edge") << QList<QRectF>{a, QRectF(30, 10, 20, 10)} << QList<bool>{true, true};
        QTest::newRow("one inside another") << QList<QRectF>{a, QRectF(12, 12, 4, 4)} << QList<bool>{true, false};
        QTest::newRow("over the room's edge") << QList<QRectF>{QRectF(90, 10, 20, 10), QRectF(-1, 50, 5, 5)}
                                               << QList<bool>{false, false};
        // A refused box blocks nothing.
        QTest::newRow("refused blocks nothing")
            << QList<QRectF>{a, QRectF(25, 12, 20, 10), QRectF(40, 12, 20, 10)} << QList<bool>{true, false, true};
    }
    void labels_keep_apart()
    {
        QFETCH(QList<QRectF>, boxes);
        QFETCH(QList<bool>, placed);
        LabelLayout layout(QRectF(0, 0, 100, 100));
        QList<bool> got;
        for (const QRectF &box : boxes)
            got.append(layout.place(box));
        QCOMPARE(got, placed);
    }

    // A point put at a Duv from the locus reads back, by the colour
    // module's own search, as that temperature and that Duv.
    void offsets_across_the_locus_data()
    {
        QTest::addColumn<double>("kelvin");
        QTest::addColumn<double>("duv");
        for (int kelvin : ChromaticityView::ISO_KELVIN)
            for (double duv : {-0.02, -0.006, 0.006, 0.02})
                QTest::addRow("%d K, Duv %+.3f", kelvin, duv) << double(kelvin) << duv;
        QTest::newRow("1500 K above") << 1500.0 << 0.006;
        QTest::newRow("20000 K below") << 20000.0 << -0.006;
    }
    void offsets_across_the_locus()
    {
        QFETCH(double, kelvin);
        QFETCH(double, duv);
        const CctDuv back = nearest_planckian(uv_of(ChromaticityView::planckian_offset(kelvin, duv)));
        QVERIFY2(std::abs(back.cct - kelvin) < 0.05 * kelvin / 1000, qPrintable(QString::number(back.cct)));
        QVERIFY2(std::abs(back.duv - duv) < 1e-6, qPrintable(QString::number(back.duv, 'g', 10)));
    }

    // The labels drawn lie inside the plot and off each other, at the
    // dialog's size and at a cramped one.
    void labels_inside_and_apart_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("roomy") << QSize(900, 800);
        QTest::newRow("cramped") << QSize(260, 220);
    }
    void labels_inside_and_apart()
    {
        QFETCH(QSize, size);
        ChromaticityView view;
        view.resize(size);
        view.grab();
        const QRectF plot = view.plot_area();
        const auto &labels = view.labels();
        QVERIFY(!labels.isEmpty());
        for (qsizetype i = 0; i < labels.size(); ++i) {
            QVERIFY2(plot.contains(labels[i].second), qPrintable(labels[i].first));
            for (qsizetype j = 0; j < i; ++j)
                QVERIFY2(!labels[i].second.intersects(labels[j].second),
                         qPrintable(labels[i].first + QLatin1String(" / ") + labels[j].first));
        }
    }

    // The two views, by call and by key: a white chromaticity is in both, a
    // deep blue one only in the whole diagram.
    void whole_and_white_region_data()
    {
        QTest::addColumn<bool>("by_key");
        QTest::addColumn<bool>("uv_1976");
        QTest::newRow("calls, x y") << false << false;
        QTest::newRow("keys, x y") << true << false;
        QTest::newRow("calls, u′ v′") << false << true;
        QTest::newRow("keys, u′ v′") << true << true;
    }
    void whole_and_white_region()
    {
        QFETCH(bool, by_key);
        QFETCH(bool, uv_1976);
        ChromaticityView view;
        view.resize(700, 560);
        if (uv_1976)
            by_key ? QTest::keyClick(&view, Qt::Key_U) : view.set_uv_1976(true);
        QCOMPARE(view.uv_1976(), uv_1976);
        const auto shown = [&view](double x, double y) { return view.plot_area().contains(view.to_widget(x, y)); };
        QVERIFY(shown(0.40, 0.37) && shown(0.15, 0.06));
        by_key ? QTest::keyClick(&view, Qt::Key_W) : view.show_white_region();
        QVERIFY(shown(0.40, 0.37));
        QVERIFY(shown(0.29, 0.29) && shown(0.51, 0.45));
        QVERIFY(!shown(0.15, 0.06));
        // Resizing keeps the view.
        view.resize(400, 700);
        QVERIFY(shown(0.29, 0.29) && shown(0.51, 0.45) && !shown(0.15, 0.06));
        by_key ? QTest::keyClick(&view, Qt::Key_Home) : view.show_whole();
        QVERIFY(shown(0.40, 0.37) && shown(0.15, 0.06) && shown(0.73, 0.26) && shown(0.08, 0.83));
    }

    // Three chromaticities land where their coordinates in the plane drawn,
    // worked by hand, put them: one scale for both axes, y upwards.
    void plane_drawn_data()
    {
        QTest::addColumn<bool>("uv_1976");
        QTest::addColumn<QList<QPointF>>("plane");  // E, illuminant A, a red
        QTest::newRow("CIE 1931 x, y") << false
                                       << QList<QPointF>{{1.0 / 3, 1.0 / 3}, {0.44757, 0.40745}, {0.64, 0.33}};
        QTest::newRow("CIE 1976 u′, v′")
            << true << QList<QPointF>{{0.210526, 0.473684}, {0.255965, 0.524294}, {0.450704, 0.522887}};
    }
    void plane_drawn()
    {
        QFETCH(bool, uv_1976);
        QFETCH(QList<QPointF>, plane);
        ChromaticityView view;
        view.resize(640, 600);
        view.set_uv_1976(uv_1976);
        const QPointF e = view.to_widget(1.0 / 3, 1.0 / 3), a = view.to_widget(0.44757, 0.40745),
                      red = view.to_widget(0.64, 0.33);
        const double scale = (red.x() - e.x()) / (plane[2].x() - plane[0].x());
        QVERIFY(scale > 100);
        const auto near = [](QPointF p, QPointF q) { return std::hypot(p.x() - q.x(), p.y() - q.y()) < 0.5; };
        QVERIFY(near(red, e + scale * QPointF(plane[2].x() - plane[0].x(), plane[0].y() - plane[2].y())));
        QVERIFY(near(a, e + scale * QPointF(plane[1].x() - plane[0].x(), plane[0].y() - plane[1].y())));
        // Back from the widget in x, y whichever the plane.
        const QPointF back = view.from_widget(a);
        QVERIFY(std::abs(back.x() - 0.44757) < 1e-9 && std::abs(back.y() - 0.40745) < 1e-9);
        // The labels still keep inside and apart, the iso lines' among them.
        view.show_white_region();
        view.grab();
        QStringList texts;
        for (const auto &[text, box] : view.labels()) {
            texts.append(text);
            QVERIFY(view.plot_area().contains(box));
        }
        for (int kelvin : ChromaticityView::ISO_KELVIN)
            QVERIFY2(texts.contains(QStringLiteral("%1 K").arg(kelvin)), qPrintable(texts.join(u',')));
        QVERIFY(texts.contains(QStringLiteral("Duv ±0.006")));
    }

    // The wheel zooms about the pointer: the chromaticity under it stays
    // there (within a pixel) while the scale changes by the notches.
    void wheel_keeps_the_point_under_the_pointer_data()
    {
        QTest::addColumn<QPointF>("pixel");
        QTest::addColumn<int>("delta");
        QTest::addColumn<bool>("white");
        QTest::newRow("in, centre") << QPointF(350, 280) << 120 << false;
        QTest::newRow("in, corner") << QPointF(90, 60) << 240 << false;
        QTest::newRow("out, white region") << QPointF(500, 400) << -120 << true;
        QTest::newRow("in, white region") << QPointF(200, 150) << 360 << true;
    }
    void wheel_keeps_the_point_under_the_pointer()
    {
        QFETCH(QPointF, pixel);
        QFETCH(int, delta);
        QFETCH(bool, white);
        ChromaticityView view;
        view.resize(700, 560);
        if (white)
            view.show_white_region();
        const QPointF under = view.from_widget(pixel);
        const auto span = [&view] { return view.to_widget(0.4, 0).x() - view.to_widget(0.3, 0).x(); };
        const double before = span();
        QWheelEvent wheel(pixel, view.mapToGlobal(pixel), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&view, &wheel);
        const QPointF after = view.to_widget(under.x(), under.y());
        QVERIFY2(std::hypot(after.x() - pixel.x(), after.y() - pixel.y()) < 1.0,
                 qPrintable(QStringLiteral("%1, %2").arg(after.x()).arg(after.y())));
        QCOMPARE_LT(std::abs(span() / before - std::pow(1.25, delta / 120.0)), 1e-9);
    }

    // A drag moves the diagram with the pointer.
    void drag_pans()
    {
        ChromaticityView view;
        view.resize(700, 560);
        view.show_white_region();
        const QPointF from(300, 300), to(380, 240);
        const QPointF grabbed = view.from_widget(from);
        const auto send = [&view](QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons buttons) {
            QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(&view, &event);
        };
        send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        const QPointF now = view.to_widget(grabbed.x(), grabbed.y());
        QVERIFY(std::hypot(now.x() - to.x(), now.y() - to.y()) < 1.0);
        // Moving without a button pans nothing.
        send(QEvent::MouseMove, from, Qt::NoButton, Qt::NoButton);
        QCOMPARE(view.to_widget(grabbed.x(), grabbed.y()), now);
    }

    // A click reports the nearest point within reach; a drag reports none.
    void clicking_a_point_data()
    {
        QTest::addColumn<int>("curve");
        QTest::addColumn<QPoint>("offset");
        QTest::addColumn<int>("reported");  // -1: none
        QTest::newRow("on the green point") << 0 << QPoint(0, 0) << 0;
        QTest::newRow("beside the orange one") << 1 << QPoint(3, -4) << 1;  // 5 px away
        QTest::newRow("just out of reach") << 2 << QPoint(5, 5) << -1;      // 7.1 px away
        QTest::newRow("far from all") << 2 << QPoint(0, -60) << -1;
    }
    void clicking_a_point()
    {
        QFETCH(int, curve);
        QFETCH(QPoint, offset);
        QFETCH(int, reported);
        CurveList curves{coloured(single_band(520)), coloured(single_band(600)), coloured(single_band(460))};
        ChromaticityView view;
        view.curves = &curves;
        view.resize(600, 560);
        QSignalSpy clicked(&view, &ChromaticityView::point_clicked);
        const QPoint at = centre_of(view, curves[curve]) + offset;
        QTest::mouseClick(&view, Qt::LeftButton, {}, at);
        QCOMPARE(clicked.size(), reported < 0 ? 0 : 1);
        if (reported >= 0)
            QCOMPARE(clicked.at(0).at(0).value<qsizetype>(), qsizetype(reported));
        // Pressed there but let go after a drag: a pan, no click.
        QTest::mousePress(&view, Qt::LeftButton, {}, at);
        QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 0)), view.mapToGlobal(QPointF(at + QPoint(30, 0))),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &move);
        QTest::mouseRelease(&view, Qt::LeftButton, {}, at);
        QCOMPARE(clicked.size(), reported < 0 ? 0 : 1);
    }

    // While a selected curve's point is shown, the others fade to a third.
    void others_fade_while_one_is_selected()
    {
        CurveList curves{coloured(single_band(520)), coloured(single_band(600))};
        ChromaticityView view;
        view.curves = &curves;
        view.resize(600, 560);
        const QPoint green = centre_of(view, curves[0]), orange = centre_of(view, curves[1]);
        const auto pixel = [&view](QPoint at) { return view.grab().toImage().pixelColor(at); };
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(1));
        view.set_selected({0});
        QCOMPARE(pixel(green), SpectrumChart::curve_colour(0));
        const QColor faded = pixel(orange), full = SpectrumChart::curve_colour(1);
        QVERIFY(faded != full);
        // A third of the colour over what lies beneath.
        curves[1].visible = false;
        const QColor beneath = pixel(orange);
        curves[1].visible = true;
        const auto third = [](int over, int under) { return (over + 2 * under) / 3.0; };
        QVERIFY2(std::abs(faded.red() - third(full.red(), beneath.red())) <= 3 &&
                     std::abs(faded.green() - third(full.green(), beneath.green())) <= 3 &&
                     std::abs(faded.blue() - third(full.blue(), beneath.blue())) <= 3,
                 qPrintable(faded.name() + QLatin1Char(' ') + beneath.name()));
        // A selected curve that is hidden fades nothing.
        curves[0].visible = false;
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(1));
        view.set_selected({});
        curves[0].visible = true;
        QCOMPARE(pixel(orange), SpectrumChart::curve_colour(1));
    }
};

QTEST_MAIN(TestChromaticityView)
#include "tst_chromaticity_view.moc"
