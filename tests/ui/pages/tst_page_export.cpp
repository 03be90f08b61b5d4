// Export Excel and the pre-import question on the records page, answered
// through the scripted prompt; every workbook is read back with FreeXL.

#include "records/row_texts.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "support/workbook_reader.h"
#include "ui/pages/records_page.h"
#include "ui/prompt.h"
#include "ui/save_target.h"
#include "ui/read/read_host.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

const QString FAILED_CN = QStringLiteral("导出数据失败，是否重新保存数据？");
const QString SUCCESS_CN = QStringLiteral("导出数据成功！");
const QString REPLACE_CN = QStringLiteral("文件已存在，是否替换？");

// The replace question about the file `name`: its name on a line of its own, then the question.
QString replace_question(const QString &name) { return name + QLatin1Char('\n') + REPLACE_CN; }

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

// A page showing `records` rows of an accepted instrument.
struct Rig {
    sim::SimInstrument instrument;
    LinkerUSB link;
    SpectralDevice device;
    bool ready = true;
    RecordsPage page;
    QTemporaryDir dir;

    Rig(int family, int mode, int records)
        : instrument(sim::make_instrument(family, mode, records)), link(instrument), device(link),
          page(device, [this] { return ready; })
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(family), {});
        page.append_records(instrument.config().records, instrument.config().names);
    }
    QString path(const QString &name) const { return dir.filePath(name); }
};

// What the workbook's one sheet must hold for the texts the page showed.
QList<QStringList> sheet_of(const TableTexts &texts)
{
    QList<QStringList> rows{texts.header};
    rows.append(texts.rows);
    return rows;
}

// Empty when the file is a workbook of one sheet "Sheet1" holding exactly
// these rows as text cells; else what differs.
QString workbook_difference(const QString &path, const QList<QStringList> &rows)
{
    const test::ReadWorkbook book = test::read_with_freexl(path);
    if (!book.error.isEmpty())
        return book.error;
    if (book.sheets.size() != 1 || book.sheets[0].name != QLatin1String("Sheet1"))
        return QStringLiteral("not one sheet \"Sheet1\"");
    if (book.non_text_cells != 0)
        return QStringLiteral("%1 cells are not text").arg(book.non_text_cells);
    return test::sheet_difference(book.sheets[0], rows);
}

void write_file(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

class TestPageExport : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // Saved: the workbook holds one sheet "Sheet1" with the header and every
    // row as text cells; the table is cleared, then the success message.
    void saves_the_table_as_text_cells()
    {
        Rig rig(4, 0, 12);
        const TableTexts texts = rig.page.export_texts();
        _prompt->paths.enqueue(rig.path(QStringLiteral("out.xls")));
        QVERIFY(rig.page.export_excel());

        QCOMPARE(workbook_difference(rig.path(QStringLiteral("out.xls")), sheet_of(texts)), QString());
        QCOMPARE(rig.page.table->rowCount(), 0);

        QCOMPARE(_prompt->asked.size(), 2);
        const test::ScriptedPrompt::Asked &dialog = _prompt->asked[0];
        QCOMPARE(dialog.kind, Kind::SaveFile);
        QCOMPARE(dialog.title, QStringLiteral("保存数据到Excel"));
        QVERIFY(QRegularExpression(QStringLiteral("^Data\\d{14}\\|Excel\\(\\*\\.xls\\)\\|xls$"))
                    .match(dialog.text).hasMatch());
        QCOMPARE(dialog.parent, &rig.page);
        QCOMPARE(_prompt->asked[1].kind, Kind::Information);
        QCOMPARE(_prompt->asked[1].text, SUCCESS_CN);
    }

    // Header texts as written: the unit on the same line after a space,
    // "cm²" as "c㎡" and any other "m²" as "㎡".
    void header_texts_are_rewritten()
    {
        QCOMPARE(exported_header(QStringLiteral("PPFD\n(µmol/m²/s)")), QStringLiteral("PPFD (µmol/㎡/s)"));
        QCOMPARE(exported_header(QStringLiteral("功率实时值\n(mW/cm²)")), QStringLiteral("功率实时值 (mW/c㎡)"));
        QCOMPARE(exported_header(QStringLiteral("Ra")), QStringLiteral("Ra"));

        Rig rig(1, 1, 2);
        rig.page.set_language(false);
        const QStringList header = rig.page.export_texts().header;
        QCOMPARE(header.size(), 12);  // not the delete buttons' column
        QCOMPARE(header[0], QStringLiteral("PPFD (µmol/㎡/s)"));
        QCOMPARE(header[10], QStringLiteral("Temperature (°C)"));
    }

    void empty_table_shows_nothing()
    {
        Rig rig(1, 0, 0);
        QVERIFY(!rig.page.export_excel());
        QVERIFY(rig.page.prepare_import());
        QVERIFY(_prompt->asked.isEmpty());
    }

    // The dialog cancelled, then No: nothing saved, the table cleared.
    void cancelled_then_no()
    {
        Rig rig(2, 0, 3);
        _prompt->answers.enqueue(false);
        QVERIFY(!rig.page.export_excel());
        QCOMPARE(rig.page.table->rowCount(), 0);
        QCOMPARE(_prompt->asked.size(), 2);
        QCOMPARE(_prompt->asked[1].kind, Kind::Question);
        QCOMPARE(_prompt->asked[1].text, FAILED_CN);
        QVERIFY(QDir(rig.dir.path()).isEmpty());
    }

    // The dialog cancelled, then Yes: the dialog again with a new proposed name.
    void cancelled_then_yes()
    {
        Rig rig(3, 0, 3);
        rig.page.set_language(false);
        _prompt->paths.enqueue(QString());
        _prompt->paths.enqueue(rig.path(QStringLiteral("again.xls")));
        _prompt->answers.enqueue(true);
        QVERIFY(rig.page.export_excel());
        const auto dialogs = _prompt->of_kind(Kind::SaveFile);
        QCOMPARE(dialogs.size(), 2);
        QCOMPARE(dialogs[1].title, QStringLiteral("Save Data to Excel"));
        QCOMPARE(_prompt->of_kind(Kind::Question)[0].text,
                 QStringLiteral("Exporting data failed, do you want to save the data again?"));
        QCOMPARE(_prompt->of_kind(Kind::Information)[0].text, QStringLiteral("Exporting data success!"));
        QVERIFY(QFile::exists(rig.path(QStringLiteral("again.xls"))));
    }

    // ".xls" is appended to whatever else comes back; appending onto an
    // existing file asks first.
    void suffix_rule_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("written");
        QTest::newRow("upper case kept") << "result.XLS" << "result.XLS";
        QTest::newRow("bare name") << "result" << "result.xls";
        QTest::newRow("other suffix") << "result.xlsx" << "result.xlsx.xls";
    }
    void suffix_rule()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, written);
        Rig rig(1, 0, 2);
        _prompt->paths.enqueue(rig.path(chosen));
        QVERIFY(rig.page.export_excel());
        QVERIFY(QFile::exists(rig.path(written)));
        QVERIFY(_prompt->of_kind(Kind::Question).isEmpty());
    }

    // Whatever the platform's dialog did or did not ask (the GTK dialog and
    // the portal check the typed name before Qt appends the suffix), a file
    // at the final path is replaced only after the export's own question;
    // No counts as a cancelled dialog.
    void replacing_an_existing_file_asks_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("existing");
        QTest::addColumn<bool>("replace");
        QTest::newRow("with the suffix, yes") << "result.xls" << "result.xls" << true;
        QTest::newRow("with the suffix, no") << "result.xls" << "result.xls" << false;
        QTest::newRow("without the suffix, yes") << "result" << "result.xls" << true;
        QTest::newRow("without the suffix, no") << "result" << "result.xls" << false;
        QTest::newRow("suffix in capitals, yes") << "result.XLS" << "result.XLS" << true;
        QTest::newRow("suffix in capitals, no") << "result.XLS" << "result.XLS" << false;
    }
    void replacing_an_existing_file_asks()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, existing);
        QFETCH(bool, replace);
        Rig rig(1, 0, 2);
        write_file(rig.path(existing), "old");
        _prompt->paths.enqueue(rig.path(chosen));
        _prompt->answers.enqueue(replace);
        _prompt->answers.enqueue(false);  // the failure prompt after a No

        QCOMPARE(rig.page.export_excel(), replace);
        const auto questions = _prompt->of_kind(Kind::Question);
        QVERIFY(!questions.isEmpty());
        QCOMPARE(questions[0].text, replace_question(existing));
        QVERIFY(questions[0].no_by_default);
        const auto saves = _prompt->of_kind(Kind::SaveFile);
        if (replace) {
            QCOMPARE(questions.size(), 1);
            QCOMPARE(saves.size(), 1);
            QVERIFY(test::read_with_freexl(rig.path(existing)).error.isEmpty());
        } else {
            // No: the dialog again, at the name chosen; cancelled there, the failure prompt.
            QCOMPARE(saves.size(), 2);
            QVERIFY2(saves[1].text.startsWith(rig.path(existing) + QLatin1Char('|')), qPrintable(saves[1].text));
            QCOMPARE(questions.size(), 2);
            QCOMPARE(questions[1].text, FAILED_CN);
            QCOMPARE(file_bytes(rig.path(existing)), QByteArray("old"));
        }
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{existing});
        QCOMPARE(rig.page.table->rowCount(), 0);
    }

    // A file that appears at the chosen path after the dialog, while the
    // workbook is written (here: as the progress dialog runs the event
    // loop): asked about before it is replaced, in one step with the
    // rename. Yes replaces it; No keeps it and shows the dialog again.
    void file_appearing_before_the_write_asks_data()
    {
        QTest::addColumn<bool>("replace");
        QTest::newRow("yes") << true;
        QTest::newRow("no") << false;
    }
    void file_appearing_before_the_write_asks()
    {
        QFETCH(bool, replace);
        Rig rig(1, 0, 3);
        const QString target = rig.path(QStringLiteral("late.xls"));
        _prompt->paths.enqueue(rig.path(QStringLiteral("late")));
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.kind == Kind::SaveFile && !QFileInfo::exists(target))
                QTimer::singleShot(0, [&] { write_file(target, "appeared"); });
        };
        _prompt->answers.enqueue(replace);
        _prompt->answers.enqueue(false);  // the failure prompt after the dialog cancelled

        QCOMPARE(rig.page.export_excel(), replace);
        const auto questions = _prompt->of_kind(Kind::Question);
        QVERIFY(!questions.isEmpty());
        QCOMPARE(questions[0].text, replace_question(QStringLiteral("late.xls")));
        QVERIFY(questions[0].no_by_default);
        if (replace) {
            QCOMPARE(questions.size(), 1);
            QVERIFY(test::read_with_freexl(target).error.isEmpty());
        } else {
            QCOMPARE(_prompt->of_kind(Kind::SaveFile).size(), 2);
            QCOMPARE(questions.size(), 2);
            QCOMPARE(questions[1].text, FAILED_CN);
            QCOMPARE(file_bytes(target), QByteArray("appeared"));
        }
        QCOMPARE(QDir(rig.dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"late.xls"});
    }

    // Qt's own question box for the replace question: the file's name on its
    // first line, No the default button (Return keeps the file).
    void real_replace_question_defaults_to_no()
    {
        _prompt.reset();  // Qt's own boxes
        QString text;
        QString pressed;
        QTimer::singleShot(0, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                text = box->text();
                pressed = box->defaultButton() ? box->defaultButton()->text() : QString();
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        QVERIFY(!ask_replace(nullptr, false, QStringLiteral("/some/folder/result.xls")));
        QCOMPARE(text, QStringLiteral("result.xls\nThe file already exists. Replace it?"));
        QCOMPARE(pressed.remove(QLatin1Char('&')), QStringLiteral("No"));
    }

    // The real seam's save-file dialog leaves replacing to the export: it
    // must not ask about the typed name, which may lack the suffix.
    void save_dialog_leaves_replacing_to_the_export()
    {
        _prompt.reset();  // Qt's own dialog
        bool found = false;
        bool confirms = true;
        QString suffix;
        QTimer::singleShot(0, [&] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                found = true;
                confirms = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
                suffix = dialog->defaultSuffix();
                dialog->reject();
            }
        });
        const QString chosen = prompt().save_file(nullptr, QStringLiteral("Save Data to Excel"), QStringLiteral("Data1"),
                                                  QStringLiteral("Excel(*.xls)"), QStringLiteral("xls"));
        QVERIFY(found);
        QCOMPARE(chosen, QString());
        QCOMPARE(suffix, QStringLiteral("xls"));
        QVERIFY2(!confirms, "the save-file dialog asks about replacing by itself");
    }

    // A target that can't be written: the failure prompt; the table keeps
    // its rows until a later attempt saves; a file already there is untouched.
    void unwritable_target_then_another_path()
    {
        Rig rig(5, 0, 4);
        write_file(rig.path(QStringLiteral("folder")), "a file, not a folder");
        _prompt->paths.enqueue(rig.path(QStringLiteral("folder/out.xls")));
        _prompt->paths.enqueue(rig.path(QStringLiteral("out.xls")));
        int rows_at_prompt = -1;
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.kind == Kind::Question)
                rows_at_prompt = rig.page.table->rowCount();
        };
        _prompt->answers.enqueue(true);
        QVERIFY(rig.page.export_excel());
        QCOMPARE(rows_at_prompt, 4);
        QVERIFY(test::read_with_freexl(rig.path(QStringLiteral("out.xls"))).error.isEmpty());
    }

    void failed_write_leaves_an_existing_file_untouched()
    {
        Rig rig(4, 0, 2);
        // A name beyond a cell's limit.
        QVERIFY(rig.page.model->setData(rig.page.model->index(1, 0), QString(40000, QLatin1Char('x'))));
        write_file(rig.path(QStringLiteral("keep.xls")), "precious");
        _prompt->paths.enqueue(rig.path(QStringLiteral("keep.xls")));
        _prompt->answers.enqueue(true);  // replace it
        QVERIFY(!rig.page.export_excel());
        QCOMPARE(file_bytes(rig.path(QStringLiteral("keep.xls"))), QByteArray("precious"));
        QCOMPARE(_prompt->of_kind(Kind::Question)[1].text, FAILED_CN);
    }

    // The instrument unplugged behind the save-file dialog empties the page;
    // the rows it showed when Export was pressed are still what is saved.
    void page_emptied_behind_the_dialog()
    {
        Rig rig(6, 0, 9);
        const TableTexts texts = rig.page.export_texts();
        _prompt->paths.enqueue(rig.path(QStringLiteral("kept.xls")));
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.kind == Kind::SaveFile)
                rig.page.clear_device();
        };
        QVERIFY(rig.page.export_excel());
        QCOMPARE(workbook_difference(rig.path(QStringLiteral("kept.xls")), sheet_of(texts)), QString());
    }

    // Emptied behind the failure prompt: "Yes, save again" still saves the rows.
    void page_emptied_behind_the_failure_prompt()
    {
        Rig rig(2, 0, 5);
        const TableTexts texts = rig.page.export_texts();
        _prompt->paths.enqueue(QString());
        _prompt->paths.enqueue(rig.path(QStringLiteral("second.xls")));
        _prompt->answers.enqueue(true);
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.kind == Kind::Question)
                rig.page.model->clear();
        };
        QVERIFY(rig.page.export_excel());
        QCOMPARE(workbook_difference(rig.path(QStringLiteral("second.xls")), sheet_of(texts)), QString());
    }

    // The pre-import question: Yes and saved, Yes then No at the failure
    // prompt, and No all leave the table empty and return true.
    void pre_import_data()
    {
        QTest::addColumn<bool>("save");
        QTest::addColumn<bool>("dialog_cancelled");
        QTest::newRow("yes, saved") << true << false;
        QTest::newRow("yes, then no") << true << true;
        QTest::newRow("no") << false << false;
    }
    void pre_import()
    {
        QFETCH(bool, save);
        QFETCH(bool, dialog_cancelled);
        Rig rig(4, 1, 3);
        const TableTexts texts = rig.page.export_texts();
        _prompt->answers.enqueue(save);
        _prompt->answers.enqueue(false);
        if (!dialog_cancelled)
            _prompt->paths.enqueue(rig.path(QStringLiteral("before.xls")));
        // The page emptied behind the question: a Yes still saves what was shown.
        _prompt->on_ask = [&](const test::ScriptedPrompt::Asked &asked) {
            if (asked.text == QStringLiteral("导入数据会先清空列表，是否保存数据？"))
                rig.page.model->clear();
        };

        QVERIFY(rig.page.prepare_import());
        QCOMPARE(rig.page.table->rowCount(), 0);
        QCOMPARE(_prompt->asked[0].kind, Kind::Question);
        QCOMPARE(_prompt->of_kind(Kind::SaveFile).size(), save ? 1 : 0);
        const bool saved = save && !dialog_cancelled;
        QCOMPARE(QFile::exists(rig.path(QStringLiteral("before.xls"))), saved);
        if (saved) {
            QCOMPARE(workbook_difference(rig.path(QStringLiteral("before.xls")), sheet_of(texts)), QString());
        }
    }

    // Cancel in the export's progress dialog (its button, Esc, closing it)
    // abandons the export: an existing file stays byte for byte, no success
    // message, the failure prompt follows. The dialog stays up, and the
    // window blocked, until the export has ended: a click on Read Records
    // meanwhile reaches nothing.
    void cancel_in_progress_dialog_abandons_the_export_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel button") << "button";
        QTest::newRow("Esc") << "escape";
        QTest::newRow("closed") << "close";
    }
    void cancel_in_progress_dialog_abandons_the_export()
    {
        QFETCH(QString, how);
        constexpr int CANCEL_AT = 1200;  // of 3000 rows
        Rig rig(1, 0, 3000);
        rig.page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.page));
        const QString target = rig.path(QStringLiteral("keep.xls"));
        write_file(target, "precious");
        _prompt->paths.enqueue(target);
        _prompt->answers.enqueue(true);   // replace it
        _prompt->answers.enqueue(false);  // the failure prompt: No
        rig.instrument.reset_log();

        int read_clicks = 0;
        QObject::connect(rig.page.read_btn, &QPushButton::clicked, [&] { ++read_clicks; });
        // A click on Read Records as the user makes it: through the window system.
        const auto click_read = [&] {
            QTest::mouseClick(rig.page.windowHandle(), Qt::LeftButton, {},
                              rig.page.read_btn->mapTo(&rig.page, rig.page.read_btn->rect().center()));
        };

        int cancelled_at = -1;
        bool shown_after_cancel = false;
        bool read_during_export = false;
        QTimer::singleShot(0, &rig.page, [&] {
            auto *dialog = rig.page.findChild<QProgressDialog *>();
            if (!dialog)
                return;
            auto *bar = dialog->findChild<QProgressBar *>();
            QObject::connect(bar, &QProgressBar::valueChanged, dialog, [&, dialog](int value) {
                read_during_export = read_during_export || rig.page.read_host->running();
                if (value < CANCEL_AT || cancelled_at >= 0)
                    return;
                cancelled_at = value;
                if (how == QLatin1String("button"))
                    dialog->findChild<QPushButton *>()->click();
                else if (how == QLatin1String("escape"))
                    QTest::keyClick(dialog, Qt::Key_Escape);
                else
                    dialog->close();
                shown_after_cancel = dialog->isVisible();
                click_read();
                read_during_export = read_during_export || rig.page.read_host->running();
            });
        });

        QVERIFY(!rig.page.export_excel());
        QVERIFY(cancelled_at >= CANCEL_AT);
        QCOMPARE(file_bytes(target), QByteArray("precious"));
        QVERIFY(_prompt->of_kind(Kind::Information).isEmpty());
        const auto questions = _prompt->of_kind(Kind::Question);
        QCOMPARE(questions.size(), 2);
        QCOMPARE(questions[0].text, replace_question(QFileInfo(target).fileName()));
        QCOMPARE(questions[1].text, FAILED_CN);
        QCOMPARE(rig.page.table->rowCount(), 0);  // the failure prompt's No
        QVERIFY(shown_after_cancel);
        QCOMPARE(read_clicks, 0);
        QVERIFY(!read_during_export);
        QVERIFY(rig.instrument.request_log().isEmpty());
        QVERIFY(!rig.page.findChild<QProgressDialog *>() || !rig.page.findChild<QProgressDialog *>()->isVisible());

        // The same click, the export over, reaches the button.
        rig.ready = false;  // so that it starts nothing
        click_read();
        QCOMPARE(read_clicks, 1);
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestPageExport)
#include "tst_page_export.moc"
