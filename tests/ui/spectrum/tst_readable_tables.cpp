// The spectrum dialog's and the records page's tables measured at common
// screen sizes and at a 150 % font, with the program's font and stylesheet:
// no cell in view (and no header title or unit of the page) is wider than
// its column. A cell's width is measured here from the font and the style's
// own margins, not by the code that sizes the columns. The table of figures
// goes to the test's output ("measure:" lines).

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/pages/records_page.h"
#include "ui/spectrum/spectrum_dialog.h"
#include "ui/style.h"
#include "ui/widgets/column_fit.h"
#include "ui/widgets/frozen_panes.h"

#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTest>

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

// The screen's area less a 40-pixel task bar, as a maximised window gets it.
QRect available(QSize screen) { return {0, 0, screen.width(), screen.height() - 40}; }

struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    RecordsPage page;

    Rig(int family, int mode, int records)
        : instrument(sim::make_instrument(family, mode, records)), link(instrument), device(link),
          page(device, [] { return true; })
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
    }

    ReadResult result() const
    {
        ReadResult r;
        r.unit_numbers = page.unit_numbers;
        r.mode = page.mode;
        r.records = instrument.config().records;
        r.names = instrument.config().names;
        return r;
    }
};

// What a cell needs: its text between the style's text margins, and room
// for a swatch or a check box beside it.
int needed_width(const QTableView *table, const QModelIndex &index)
{
    const QStyle *style = table->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1;
    const QString text = index.data(Qt::DisplayRole).toString();
    int width = text.isEmpty() ? 0 : table->fontMetrics().horizontalAdvance(text) + 2 * margin;
    if (index.data(Qt::DecorationRole).isValid())
        width += style->pixelMetric(QStyle::PM_SmallIconSize, nullptr, table) + 2 * margin;
    if (index.data(Qt::CheckStateRole).isValid())
        width += style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table) + 2 * margin;
    return width;
}

struct Measure {
    int cut = 0;        // cells (and header sections) cut
    int checked = 0;    // cells looked at
    QString first_cut;  // for the failure message
};

// Every cell of the rows in view, against its column's width; the delete
// buttons against their text.
void measure_cells(const QTableView *table, Measure &m)
{
    const int first = std::max(0, table->rowAt(0));
    int last = table->rowAt(table->viewport()->height() - 1);
    if (last < 0)
        last = table->model()->rowCount() - 1;
    for (int row = first; row <= last; ++row) {
        for (int col = 0; col < table->model()->columnCount(); ++col) {
            const QModelIndex index = table->model()->index(row, col);
            int need = needed_width(table, index);
            if (const auto *button = qobject_cast<const QPushButton *>(table->indexWidget(index)))
                need = std::max(need, button->fontMetrics().horizontalAdvance(button->text()));
            ++m.checked;
            if (need > table->columnWidth(col)) {
                if (m.cut++ == 0)
                    m.first_cut = QStringLiteral("row %1 column %2 %3: needs %4, has %5")
                                      .arg(row).arg(col).arg(index.data().toString()).arg(need)
                                      .arg(table->columnWidth(col));
            }
        }
    }
}

// Each line of each header title (title, unit) between the header's margins.
void measure_header(const QTableView *table, Measure &m)
{
    const QHeaderView *header = table->horizontalHeader();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int col = 0; col < table->model()->columnCount(); ++col) {
        const QString title = table->model()->headerData(col, Qt::Horizontal).toString();
        for (const QString &line : title.split(QLatin1Char('\n'))) {
            const int need = header->fontMetrics().horizontalAdvance(line) + 2 * margin;
            ++m.checked;
            if (need > header->sectionSize(col) && m.cut++ == 0)
                m.first_cut = QStringLiteral("header %1 %2: needs %3, has %4")
                                  .arg(col).arg(line).arg(need).arg(header->sectionSize(col));
        }
    }
}

QString figures(const QTableView *table)
{
    int narrowest = INT_MAX, widest = 0, total = 0;
    for (int col = 0; col < table->model()->columnCount(); ++col) {
        narrowest = std::min(narrowest, table->columnWidth(col));
        widest = std::max(widest, table->columnWidth(col));
        total += table->columnWidth(col);
    }
    const ColumnFit *fit = table->findChild<ColumnFit *>();
    return QStringLiteral("%1 columns, %2, widths %3..%4 px, %5 px of %6 px in view, %7")
        .arg(table->model()->columnCount())
        .arg(fit && fit->stretched() ? QStringLiteral("stretched") : QStringLiteral("content width"))
        .arg(narrowest).arg(widest).arg(total).arg(table->viewport()->width())
        .arg(table->horizontalScrollBar()->maximum() > 0 ? QStringLiteral("scrolls sideways")
                                                         : QStringLiteral("no sideways scrolling"));
}

}  // namespace

class TestReadableTables : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // As the program starts: its font and its stylesheet.
        _font = QFont(QStringLiteral("Microsoft YaHei"), 12);
        qApp->setStyleSheet(original_style());
    }
    void cleanup() { QApplication::setFont(_font); }

    void screens()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("font");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("chinese");
        const QList<QPair<QSize, double>> sizes{{QSize(1366, 768), 1.0}, {QSize(1920, 1080), 1.0},
                                                {QSize(1366, 768), 1.5}};
        for (const auto &[screen, font] : sizes)
            for (int family : _families)
                for (int mode : {0, 1})
                    for (bool chinese : {true, false}) {
                        if (mode == 1 && family != 1 && family != 4)
                            continue;
                        QTest::addRow("%dx%d %d%% family %d mode %d %s", screen.width(), screen.height(),
                                      int(font * 100), family, mode, chinese ? "zh" : "en")
                            << screen << font << family << mode << chinese;
                    }
    }

    void spectrum_dialog_data()
    {
        _families = {1, 4};
        screens();
    }
    void spectrum_dialog()
    {
        QFETCH(QSize, screen);
        QFETCH(double, font);
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(bool, chinese);
        QApplication::setFont(QFont(_font.family(), int(12 * font)));
        test::ScriptedPrompt prompt;
        Rig rig(family, mode, 300);
        SpectrumDialog dialog(rig.device, rig.page.connected, rig.page.ui_index, rig.page.mode,
                              rig.page.unit_numbers, rig.page.units, chinese, &rig.page);
        dialog.setWindowFlag(Qt::Window);
        dialog.resize(SpectrumDialog::size_for(available(screen)));
        dialog._records_loaded(rig.result());
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.curves.size(), 300);
        dialog.column_fit->fit();
        QTest::qWait(50);  // the scroll bars and the frozen panes settle

        Measure m;
        // At the top, then scrolled to the far right and the bottom: the
        // header row and the number and name columns stay in view.
        measure_cells(dialog.table, m);
        dialog.table->horizontalScrollBar()->setValue(dialog.table->horizontalScrollBar()->maximum());
        dialog.table->scrollToBottom();
        QCoreApplication::processEvents();
        measure_cells(dialog.table, m);
        qInfo("measure: spectrum %s: %s; %d cells, %d cut", QTest::currentDataTag(),
              qPrintable(figures(dialog.table)), m.checked, m.cut);
        QVERIFY2(m.cut == 0, qPrintable(m.first_cut));
        QVERIFY(prompt.asked.isEmpty());
    }

    void records_page_data()
    {
        _families = {1, 2, 3, 4, 5, 6};
        screens();
    }
    void records_page()
    {
        QFETCH(QSize, screen);
        QFETCH(double, font);
        QFETCH(int, family);
        QFETCH(int, mode);
        QFETCH(bool, chinese);
        QApplication::setFont(QFont(_font.family(), int(12 * font)));
        test::ScriptedPrompt prompt;
        Rig rig(family, mode, 300);
        rig.page.set_language(chinese);
        rig.page._records_loaded(rig.result());
        // The main window's content under its top bar.
        const QRect area = available(screen);
        rig.page.resize(area.width(), area.height() - 80);
        rig.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.page));
        QCOMPARE(rig.page.table->rowCount(), 300);
        rig.page.table->findChild<ColumnFit *>()->fit();
        QTest::qWait(50);

        Measure m;
        measure_header(rig.page.table, m);
        measure_cells(rig.page.table, m);
        qInfo("measure: records %s: %s; %d cells, %d cut", QTest::currentDataTag(),
              qPrintable(figures(rig.page.table)), m.checked, m.cut);
        QVERIFY2(m.cut == 0, qPrintable(m.first_cut));
        QVERIFY(prompt.asked.isEmpty());
    }

private:
    QFont _font;
    QList<int> _families;
};

QTEST_MAIN(TestReadableTables)
#include "tst_readable_tables.moc"
