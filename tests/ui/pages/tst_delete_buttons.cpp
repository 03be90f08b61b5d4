// The records page's delete buttons on a large page: painted, not widgets;
// whatever the user does, every row they can see has its button in the
// current language, named for its row, and a click removes that row.

#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"
#include "painted_buttons.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

using namespace orvantis;

namespace {

constexpr int ROWS = 1000;  // many times the rows in view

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

    RecordsView &table() const { return *page.table; }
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

    QString button(int row) const { return test::button_text(page.table, row); }
    QString name(int row) const { return page.table->text(row, 0); }

    // The user's click on the delete button of a row.
    void click_delete(int row)
    {
        QVERIFY2(test::click_button(page.table, row), qPrintable(QStringLiteral("row %1 has no button").arg(row)));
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
        QCOMPARE(f.button(ROWS / 2), QStringLiteral("Delete"));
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
        // Far more rows come into view.
        f.page.resize(900, 6300);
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

    // Every row in view has its own button, in the page's language, named
    // for its row; a click on it removes that row.
    for (int row = first; row <= last; ++row) {
        QCOMPARE(f.button(row), delete_text(f.page.chinese));
        QCOMPARE(test::button_name(f.page.table, row),
                 f.page.chinese ? QStringLiteral("删除第%1行").arg(row + 1) : QStringLiteral("Delete row %1").arg(row + 1));
        QVERIFY2(!f.page.table->button_rect(row).isEmpty(), qPrintable(QStringLiteral("row %1 has no place").arg(row)));
    }
    // No widget per row.
    QVERIFY(f.page.table->findChildren<QPushButton *>().isEmpty());

    const int rows = f.table().rowCount();
    const QString below = rows > first + 1 ? f.name(first + 1) : QString();
    f.click_delete(first);
    QCOMPARE(f.table().rowCount(), rows - 1);
    if (rows > first + 1)
        QCOMPARE(f.name(first), below);
}

QTEST_MAIN(TestDeleteButtons)
#include "tst_delete_buttons.moc"
