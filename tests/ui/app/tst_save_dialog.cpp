// Qt's own save dialog (where the platform offers no native one) opens large
// enough on a 1366x768 screen for its parts to show whole: the places on
// the left, the file list's columns, the proposed name and the file types.

#include "config/config.h"
#include "ui/prompt.h"
#include "ui/style.h"

#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

using namespace orvantis;

// Works out the dialog's size from the free screen area first, then opens a real dialog at that
// size and measures its widgets against the text they have to show. The widths depend on the font
// and the stylesheet, so both are set once before the tests.
class TestSaveDialog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // The folder comes first, because the stylesheet is loaded from it.
        set_application_dir_for_testing(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        QApplication::setFont(QFont(QStringLiteral("Microsoft YaHei"), 12));
        qApp->setStyleSheet(original_style());
    }
    void cleanupTestCase() { set_application_dir_for_testing(QString()); }

    void size_by_screen_data()
    {
        QTest::addColumn<QSize>("free");
        QTest::addColumn<QSize>("expected");
        // Nine tenths of 1366x728 would be about 1229x655, more than 900x560 both ways, so the
        // fixed size applies.
        QTest::newRow("1366x768 under a task bar") << QSize(1366, 728) << QSize(900, 560);
        QTest::newRow("full HD") << QSize(1920, 1040) << QSize(900, 560);
        // Nine tenths of 800 is 720 and of 600 is 540, both below 900x560, so the share of the
        // screen wins.
        QTest::newRow("small screen: nine tenths") << QSize(800, 600) << QSize(720, 540);
    }
    void size_by_screen()
    {
        QFETCH(QSize, free);
        QFETCH(QSize, expected);
        QCOMPARE(save_dialog_size(free), expected);
    }

    void parts_show_whole_data()
    {
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<QString>("filter");
        QTest::newRow("workbook") << "Data20260304050607" << "Excel(*.xls)";
        // ";;" separates two filters, so this row puts two entries in the types box, and both are
        // measured.
        QTest::newRow("picture") << "Spectrum20260304050607" << "PNG (*.png);;SVG (*.svg)";
    }
    void parts_show_whole()
    {
        QFETCH(QString, proposed);
        QFETCH(QString, filter);
        QTemporaryDir dir;
        QFileDialog dialog(nullptr, QStringLiteral("Save Data to Excel"), dir.filePath(proposed), filter);
        // A native dialog would have no Qt widgets inside for findChild() to find.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // The free area is passed in, so the result does not depend on the screen the test runs
        // on.
        fit_save_dialog(dialog, QSize(1366, 728));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.size(), QSize(900, 560));

        // These are the object names Qt gives the parts of its own dialog. A name that is not
        // found gives null, which the check below catches before any use.
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        auto *types = dialog.findChild<QComboBox *>(QStringLiteral("fileTypeCombo"));
        auto *list = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        auto *places = dialog.findChild<QListView *>(QStringLiteral("sidebar"));
        QVERIFY(name && types && list && places);
        QCOMPARE(name->text(), proposed);
        // The proposed name has no extension, so the field must also have room for ".xls", plus 16
        // pixels beyond the text.
        QVERIFY2(name->width() >= name->fontMetrics().horizontalAdvance(proposed + QStringLiteral(".xls")) + 16,
                 qPrintable(QString::number(name->width())));
        // Every entry has to fit, not just the one selected, with 40 pixels to spare.
        for (int i = 0; i < types->count(); ++i)
            QVERIFY2(types->width() >= types->fontMetrics().horizontalAdvance(types->itemText(i)) + 40,
                     qPrintable(types->itemText(i)));
        // Each column of the list as wide as its title, all in view.
        const QHeaderView *header = list->header();
        int total = 0;
        for (int col = 0; col < header->count(); ++col) {
            // Hidden columns take no room and show no title, so they count neither here nor in the
            // total.
            if (header->isSectionHidden(col))
                continue;
            const QString title = list->model()->headerData(col, Qt::Horizontal).toString();
            QVERIFY2(header->sectionSize(col) >= header->fontMetrics().horizontalAdvance(title) + 8, qPrintable(title));
            total += header->sectionSize(col);
        }
        // A total wider than the viewport would push the last column out of view; 2 pixels are
        // tolerated.
        QVERIFY2(total <= list->viewport()->width() + 2, qPrintable(QString::number(total)));
        // The places: each whole.
        for (int row = 0; row < places->model()->rowCount(); ++row) {
            const QString place = places->model()->index(row, 0).data().toString();
            // Compared with the viewport, the part of the list that really shows, with 24 pixels
            // beyond the text.
            QVERIFY2(places->viewport()->width() >= places->fontMetrics().horizontalAdvance(place) + 24, qPrintable(place));
        }
    }
};

QTEST_MAIN(TestSaveDialog)
#include "tst_save_dialog.moc"
