// The records page's delete buttons on a large page: only the rows near the
// viewport hold a live button, and whatever the user does, every row they can
// see has its button in the current language, the live buttons stay few, and
// no button outlives its place in the table.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/pages/records_page.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTableWidget>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

using namespace orvantis;

namespace {

constexpr int ROWS = 1000;  // many times the margin of live buttons around the viewport

// Unknown to any model table; classified by category 3 and its function code.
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

QByteArray ramp_record()
{
    QByteArray raw(RECORD_SIZE, '\0');
    for (int k = 0; k < RECORD_SLOTS; ++k) {
        const float value = float(k) + 0.25f;
        std::memcpy(raw.data() + 4 * k, &value, 4);
    }
    return raw;
}

QString delete_text(bool chinese) { return chinese ? QStringLiteral("删除") : QStringLiteral("Delete"); }

// A page of a family with names (so rows can be told apart), accepted and
// sized, not yet shown; questions are answered Yes.
struct Fixture {
    sim::SimInstrument instrument{sim::make_instrument(4, 0, 0)};
    LinkerUSB link{instrument};
    SpectralDevice device{link};
    RecordsPage page{device, [] { return true; }};
    test::ScriptedPrompt prompt;

    Fixture()
    {
        instrument.set_wire_timing(false);
        link.open();
        page.initialize(identity_for(4), {});
        page.resize(900, 400);
    }

    QTableWidget &table() const { return *page.table; }
    int last_col() const { return page.table->columnCount() - 1; }

    void show()
    {
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        settle();
    }

    // Rows named <prefix>0, <prefix>1, ...
    void load(int rows, const QString &prefix = QStringLiteral("r"))
    {
        QList<QByteArray> raws;
        QStringList names;
        for (int i = 0; i < rows; ++i) {
            raws.append(ramp_record());
            names.append(prefix + QString::number(i));
        }
        page.append_records(raws, names);
        settle();
    }

    // Queued row signals delivered, widgets let go of actually deleted.
    void settle()
    {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    QPushButton *button(int row) const { return qobject_cast<QPushButton *>(page.table->cellWidget(row, last_col())); }
    QString name(int row) const { return page.table->item(row, 0)->text(); }

    // The user's click on the delete button of a row.
    void click_delete(int row)
    {
        QPushButton *target = button(row);
        QVERIFY2(target, qPrintable(QStringLiteral("row %1 has no button").arg(row)));
        target->click();
        settle();
    }

    void scroll_to(int row)
    {
        page.table->scrollTo(page.table->model()->index(row, 0), QAbstractItemView::PositionAtCenter);
        settle();
    }

    // Rows at least partly inside the viewport.
    std::pair<int, int> visible_rows() const
    {
        const int first = std::max(0, page.table->rowAt(0));
        int last = page.table->rowAt(page.table->viewport()->height() - 1);
        if (last < 0)
            last = page.table->rowCount() - 1;
        return {first, last};
    }
};

using Scenario = std::function<void(Fixture &)>;

}  // namespace

Q_DECLARE_METATYPE(Scenario)

class TestDeleteButtons : public QObject {
    Q_OBJECT

private slots:
    void every_visible_row_has_its_button_data();
    void every_visible_row_has_its_button();
};

void TestDeleteButtons::every_visible_row_has_its_button_data()
{
    QTest::addColumn<Scenario>("scenario");

    QTest::newRow("far row scrolled into view after a language switch") << Scenario([](Fixture &f) {
        f.show();
        f.load(ROWS);
        f.page.set_language(false);
        f.scroll_to(ROWS / 2);
        QCOMPARE(f.button(ROWS / 2)->text(), QStringLiteral("Delete"));
        f.page.table->scrollToTop();
        f.settle();
    });
    QTest::newRow("delete in the middle") << Scenario([](Fixture &f) {
        f.show();
        f.load(ROWS);
        f.scroll_to(ROWS / 2);
        f.click_delete(ROWS / 2);
        QCOMPARE(f.table().rowCount(), ROWS - 1);
        QCOMPARE(f.name(ROWS / 2), QStringLiteral("r%1").arg(ROWS / 2 + 1));
        f.click_delete(ROWS / 2 - 1);
        QCOMPARE(f.name(ROWS / 2 - 1), QStringLiteral("r%1").arg(ROWS / 2 + 1));
    });
    QTest::newRow("delete at the bottom") << Scenario([](Fixture &f) {
        f.show();
        f.load(ROWS);  // a load scrolls to the bottom
        for (int i = 1; i <= 5; ++i)
            f.click_delete(f.table().rowCount() - 1);
        QCOMPARE(f.table().rowCount(), ROWS - 5);
        QCOMPARE(f.name(ROWS - 6), QStringLiteral("r%1").arg(ROWS - 6));
    });
    QTest::newRow("150 rows in a row at the top") << Scenario([](Fixture &f) {
        f.show();
        f.load(ROWS);
        f.page.table->scrollToTop();
        f.settle();
        for (int i = 0; i < 150; ++i)
            f.click_delete(0);
        QCOMPARE(f.table().rowCount(), ROWS - 150);
        QCOMPARE(f.name(0), QStringLiteral("r150"));
    });
    QTest::newRow("clear, then reload") << Scenario([](Fixture &f) {
        f.show();
        f.load(ROWS);
        f.prompt.answers.enqueue(true);
        f.page.clear_btn->click();
        QCOMPARE(f.table().rowCount(), 0);
        f.load(ROWS, QStringLiteral("again"));
        QCOMPARE(f.name(ROWS - 1), QStringLiteral("again%1").arg(ROWS - 1));
    });
    QTest::newRow("loaded while hidden, then shown") << Scenario([](Fixture &f) {
        f.load(ROWS);
        f.show();
    });
    QTest::newRow("loaded while hidden, scrolled to the top, then shown") << Scenario([](Fixture &f) {
        f.load(ROWS);
        f.page.table->scrollToTop();
        f.show();
    });
    QTest::newRow("window enlarged") << Scenario([](Fixture &f) {
        f.page.resize(900, 300);
        f.show();
        f.load(ROWS);
        f.page.table->scrollToTop();
        f.settle();
        // Far more rows come into view than the margin held buttons for.
        f.page.resize(900, 300 + 60 * RecordsPage::BUTTON_MARGIN);
        f.settle();
    });
}

void TestDeleteButtons::every_visible_row_has_its_button()
{
    QFETCH(Scenario, scenario);
    Fixture f;
    scenario(f);
    if (QTest::currentTestFailed())
        return;

    const auto [first, last] = f.visible_rows();
    QVERIFY(f.table().rowCount() > 0);
    QVERIFY(last >= first);

    // Every row in view has its own button, in the page's language.
    for (int row = first; row <= last; ++row) {
        const QPushButton *button = f.button(row);
        QVERIFY2(button, qPrintable(QStringLiteral("visible row %1 (of %2..%3) has no button").arg(row).arg(first).arg(last)));
        QCOMPARE(button->text(), delete_text(f.page.chinese));
    }

    // Live buttons: at most the rows in view and the margin on either side.
    QSet<QWidget *> own;
    for (int row = 0; row < f.table().rowCount(); ++row) {
        if (QWidget *widget = f.table().cellWidget(row, f.last_col()))
            own.insert(widget);
    }
    const int live = int(own.size());
    const int bound = (last - first + 1) + 2 * RecordsPage::BUTTON_MARGIN;
    QVERIFY2(live <= bound, qPrintable(QStringLiteral("%1 live buttons, bound %2").arg(live).arg(bound)));

    // No orphans: every button under the table is some row's own.
    const QList<QPushButton *> buttons = f.page.table->findChildren<QPushButton *>();
    for (QPushButton *button : buttons)
        QVERIFY2(own.contains(button), "a button that is no row's own");
    QCOMPARE(buttons.size(), live);
}

QTEST_MAIN(TestDeleteButtons)
#include "tst_delete_buttons.moc"
