// Report… in the window, through the prompt seam: the spectrum dialog
// reports its selected records (all of them with none selected), the
// records page those of a family without spectra; an existing file is
// replaced only after the replace question; Cancel in the progress dialog
// leaves the file that was there. Page counts are read back with pdfinfo.

#include "records/read_worker.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/pages/records_page.h"
#include "ui/spectrum/spectrum_dialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

const QByteArray OLD_CONTENT("what was there before\n");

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

int pages_of(const QString &pdf)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
    process.waitForFinished(60000);
    const QRegularExpressionMatch match =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(process.readAllStandardOutput()));
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A page that accepted the simulated instrument and read its records (the
// instrument's pacing on or off), and for families with spectra a dialog
// opened from it holding the same records.
struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    RecordsPage page;
    std::unique_ptr<SpectrumDialog> dialog;

    Rig(int family, int records, bool wire_timing)
        : instrument(sim::make_instrument(family, 0, records)), link(instrument), device(link),
          page(device, [] { return true; })
    {
        instrument.set_wire_timing(wire_timing);
        link.open();
        page.initialize(identity_for(family), {});
        // The read the page's Read Records runs, on this thread.
        const ReadResult result = read_records_from(device, family, {}, {});
        page._records_loaded(result);
        if (family != 6) {
            dialog = std::make_unique<SpectrumDialog>(device, page.connected, page.ui_index, page.mode,
                                                      page.unit_numbers, page.units, page.chinese, &page);
            dialog->report_meter = page.report_meter();
            dialog->_records_loaded(result);
        }
    }
};

}  // namespace

class TestReportWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void spectrum_dialog_data();
    void spectrum_dialog();
    void records_page_data();
    void records_page();
    void replace_only_when_agreed();
    void cancel_keeps_the_old_file();
};

void TestReportWindow::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo (poppler-utils) is not installed: the report can't be read back");
}

void TestReportWindow::spectrum_dialog_data()
{
    QTest::addColumn<bool>("wire_timing");
    QTest::addColumn<QList<int>>("selected");  // table rows (1: the first record)
    QTest::addColumn<int>("pages");

    QTest::newRow("none selected: every record, paced like USB") << true << QList<int>{} << 1 + 4;
    QTest::newRow("two selected") << false << QList<int>{2, 4} << 1 + 2;
    QTest::newRow("one selected, paced like USB") << true << QList<int>{3} << 1 + 1;
}

void TestReportWindow::spectrum_dialog()
{
    QFETCH(bool, wire_timing);
    QFETCH(QList<int>, selected);
    QFETCH(int, pages);
    Rig rig(4, 4, wire_timing);
    for (int row : selected)
        rig.dialog->table->selectionModel()->select(rig.dialog->model->index(row, 0),
                                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(rig.dialog->report_btn->isEnabled());
    QCOMPARE(rig.dialog->report_btn->text(), QStringLiteral("报告…"));

    QTemporaryDir dir;
    test::ScriptedPrompt prompt;
    const QString pdf = dir.filePath(QStringLiteral("lamps.pdf"));
    prompt.paths.enqueue(pdf);
    QVERIFY(rig.dialog->save_report());
    QCOMPARE(pages_of(pdf), pages);
    const QList<test::ScriptedPrompt::Asked> saves = prompt.of_kind(Kind::SaveFile);
    QCOMPARE(saves.size(), 1);
    QCOMPARE(saves[0].title, QStringLiteral("保存报告"));
    QVERIFY(saves[0].text.startsWith(QStringLiteral("Report")));
    QVERIFY(saves[0].text.contains(QStringLiteral(".pdf|PDF (*.pdf)")));
    QCOMPARE(prompt.of_kind(Kind::Information).constLast().text, QStringLiteral("报告已保存。"));
    // The records the selection named, in table order, numbered as the rows show them.
    const ReportData data = rig.dialog->report_data();
    QCOMPARE(data.records.size(), selected.isEmpty() ? 4 : selected.size());
    QCOMPARE(data.records.constFirst().number, quint32(selected.isEmpty() ? 1 : selected.constFirst()));
    QCOMPARE(data.serial, QStringLiteral("20240001"));
    QCOMPARE(data.model, 9999u);
    QCOMPARE(data.records.constFirst().raw.size(), RECORD_SIZE);
}

void TestReportWindow::records_page_data()
{
    QTest::addColumn<int>("family");
    QTest::addColumn<bool>("shown");

    QTest::newRow("family 6: no spectra, the page reports") << 6 << true;
    QTest::newRow("family 4: the spectrum dialog reports") << 4 << false;
}

void TestReportWindow::records_page()
{
    QFETCH(int, family);
    QFETCH(bool, shown);
    Rig rig(family, 30, false);
    QCOMPARE(!rig.page.report_btn->isHidden(), shown);
    if (!shown)
        return;
    QVERIFY(rig.page.report_btn->isEnabled());
    QTemporaryDir dir;
    test::ScriptedPrompt prompt;
    const QString pdf = dir.filePath(QStringLiteral("probes.pdf"));
    prompt.paths.enqueue(pdf);
    QVERIFY(rig.page.save_report());
    QCOMPARE(pages_of(pdf), 1);  // 30 lines fit on the summary; no record pages
    QCOMPARE(rig.page.report_data().records.size(), 30);
    QCOMPARE(rig.page.report_data().records.constLast().values.size(), rig.page.report_data().columns.size());
}

// A file at the chosen path: No shows the dialog again, Yes replaces it.
void TestReportWindow::replace_only_when_agreed()
{
    Rig rig(4, 2, false);
    QTemporaryDir dir;
    const QString first = dir.filePath(QStringLiteral("a.pdf"));
    const QString second = dir.filePath(QStringLiteral("b.pdf"));
    for (const QString &path : {first, second}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OLD_CONTENT);
    }
    test::ScriptedPrompt prompt;
    prompt.paths << first << second;
    prompt.answers << false << true;
    QVERIFY(rig.dialog->save_report());
    QCOMPARE(prompt.of_kind(Kind::Question).size(), 2);
    QCOMPARE(contents(first), OLD_CONTENT);
    QCOMPARE(pages_of(second), 3);
}

// Cancel while the pages are drawn: no file is written, the old one stays.
void TestReportWindow::cancel_keeps_the_old_file()
{
    Rig rig(4, 40, false);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("report.pdf"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(OLD_CONTENT);
    }
    test::ScriptedPrompt prompt;
    prompt.paths << path;
    prompt.answers << true;  // replace it
    bool cancelled = false;
    // The first time the writer lets events run, the user presses Cancel.
    QTimer::singleShot(0, rig.dialog.get(), [&] {
        if (auto *progress = rig.dialog->findChild<QProgressDialog *>()) {
            progress->cancel();
            cancelled = true;
        }
    });
    QVERIFY(!rig.dialog->save_report());
    QVERIFY(cancelled);
    QCOMPARE(contents(path), OLD_CONTENT);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
    QVERIFY(prompt.of_kind(Kind::Information).isEmpty());
}

QTEST_MAIN(TestReportWindow)
#include "tst_report_window.moc"
