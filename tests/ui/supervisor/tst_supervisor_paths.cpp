// Paths of the connection supervisor that the main cases don't walk: a failing
// presence query, a swap faster than a poll, a removal during the failure
// notice, rows across a silent re-initialisation, and the two ways of closing.
// Each row gets a fresh window over the simulated instrument, its timer
// stopped; polls are made by hand unless a row says otherwise.

#include "config/config.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/pages/records_view.h"

#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace orvantis;

namespace {

bool lamp_is(const MainWindow &window, const char *file)
{
    // Through a pixmap as the window shows it: the round trip via premultiplied
    // alpha rounds differently on different processors.
    const QImage expected = QPixmap(resource_path(QString::fromLatin1(file))).toImage();
    return !expected.isNull() && window.status->pixmap().toImage() == expected;
}

struct Fixture {
    sim::SimInstrument instrument{sim::make_instrument(4, 0, 3)};
    test::ScriptedPrompt prompt;
    MainWindow window{instrument};

    Fixture()
    {
        instrument.set_wire_timing(false);
        window.timer->stop();
    }

    // One failed attempt: the key-info read fails on the wire, and with the
    // link down the fallback fails too.
    void failed_attempt()
    {
        instrument.arm({sim::FaultKind::ReadFailure, {}, 0});
        window.poll();
        QVERIFY(!window.ready());
    }

    int notices() const { return int(prompt.asked.size()); }

    void ready_with_rows()
    {
        window.poll();
        QVERIFY(window.ready());
        const sim::SimConfig config = instrument.config();
        window.page->append_records(config.records, config.names);
        QCOMPARE(window.page->table->rowCount(), 3);
    }

    // Down and dark, nothing left of the instrument on the page.
    void disconnected()
    {
        QVERIFY(!window.ready());
        QVERIFY(!window.transport.connected());
        QCOMPARE(instrument.open_handles(), 0);
        QVERIFY(lamp_is(window, "image/led_off.png"));
        QCOMPARE(window.page->sn->text(), QString());
        QCOMPARE(window.page->table->rowCount(), 0);
    }
};

using Scenario = std::function<void(Fixture &)>;

}  // namespace

Q_DECLARE_METATYPE(Scenario)

class TestSupervisorPaths : public QObject {
    Q_OBJECT

private slots:
    void supervisor_path_data();
    void supervisor_path();
};

void TestSupervisorPaths::supervisor_path_data()
{
    QTest::addColumn<Scenario>("scenario");

    // The instrument may well be there, but a query that fails can't say so:
    // the connection goes down and the failure count starts again.
    QTest::newRow("presence query failing counts as absent") << Scenario([](Fixture &f) {
        f.ready_with_rows();
        f.instrument.set_enumeration_fails(true);
        f.window.poll();
        f.disconnected();
        f.instrument.set_enumeration_fails(false);

        // Two failures, a failed query, two more: no notice yet, then one.
        f.failed_attempt();
        f.failed_attempt();
        f.instrument.set_enumeration_fails(true);
        f.window.poll();
        f.instrument.set_enumeration_fails(false);
        f.failed_attempt();
        f.failed_attempt();
        QCOMPARE(f.notices(), 0);
        f.failed_attempt();
        QCOMPARE(f.notices(), 1);

        // The query failing also forgets that the notice was given.
        f.instrument.set_enumeration_fails(true);
        f.window.poll();
        f.instrument.set_enumeration_fails(false);
        f.failed_attempt();
        f.failed_attempt();
        f.failed_attempt();
        QCOMPARE(f.notices(), 2);
    });

    // No poll saw the instrument gone, so the swap doesn't count as a new
    // start: the failures go on counting and a given notice stays given.
    QTest::newRow("removal and arrival within one poll period") << Scenario([](Fixture &f) {
        const auto swap = [&f] {
            f.instrument.unplug();
            f.window._usb_hotplug(QStringLiteral("removal"));
            f.instrument.plug();
            f.window._usb_hotplug(QStringLiteral("arrival"));
        };
        f.failed_attempt();
        f.failed_attempt();
        swap();
        f.failed_attempt();  // the arrival's poll: the third in a row
        QCOMPARE(f.notices(), 1);
        swap();
        for (int i = 0; i < 4; ++i)
            f.failed_attempt();
        QCOMPARE(f.notices(), 1);
        // The polls still pending (the first one, the arrivals') run with the
        // event loop: one more failure among them stays silent too.
        f.instrument.arm({sim::FaultKind::ReadFailure, {}, 0});
        QTRY_COMPARE_WITH_TIMEOUT(f.instrument.armed_faults(), 0, 15000);
        QCOMPARE(f.notices(), 1);
    });

    // The instrument goes while the notice is up: the connection is torn down
    // at once, and once the notice is dismissed the next poll works normally.
    QTest::newRow("removal while the notice is open") << Scenario([](Fixture &f) {
        f.failed_attempt();
        f.failed_attempt();
        f.prompt.on_information = [&f] {
            f.instrument.unplug();
            f.window._usb_hotplug(QStringLiteral("removal"));
        };
        f.failed_attempt();
        QCOMPARE(f.notices(), 1);
        f.prompt.on_information = {};
        f.disconnected();

        f.window.poll();  // sees it gone
        f.disconnected();
        f.instrument.plug();
        f.instrument.reset_log();
        f.window.poll();
        QVERIFY(!f.instrument.request_log().isEmpty());
        QVERIFY(f.window.ready());
        QVERIFY(lamp_is(f.window, "image/led_on.png"));
        QCOMPARE(f.notices(), 1);
    });

    // A link lost during a read comes back without a word, and the rows the
    // user had stay as they were.
    QTest::newRow("rows survive a silent re-initialisation") << Scenario([](Fixture &f) {
        f.ready_with_rows();
        const QString first_name = f.window.page->table->text(0, 0);
        f.instrument.arm({sim::FaultKind::ReadFailure, {}, 0});
        QVERIFY_THROWS_EXCEPTION(CommunicationError, f.window.device.count());
        QVERIFY(!f.window.transport.connected());

        f.window.poll();
        QVERIFY(f.window.ready());
        QVERIFY(f.window.transport.connected());
        QCOMPARE(f.window.page->table->rowCount(), 3);
        QCOMPARE(f.window.page->table->text(0, 0), first_name);
        QCOMPARE(f.window.page->sn->text(), QString::number(f.instrument.config().identity.serial_number));
        QCOMPARE(f.notices(), 0);
    });

    // Esc rejects the dialog without a close event; both ways stop the polls
    // and release the instrument, and nothing reopens it later: not the timer,
    // not the first poll still pending from construction, not an arrival's.
    const auto closing = [](const std::function<void(MainWindow &)> &close) {
        return Scenario([close](Fixture &f) {
            f.window.timer->start();
            f.window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&f.window));
            f.window.poll();
            QVERIFY(f.window.transport.connected());
            f.window._usb_hotplug(QStringLiteral("arrival"));

            close(f.window);
            QVERIFY(!f.window.isVisible());
            QVERIFY(!f.window.timer->isActive());
            QVERIFY(!f.window.transport.connected());
            QCOMPARE(f.instrument.open_handles(), 0);

            // Longer than any poll still pending; polls can only come late.
            f.instrument.reset_log();
            QTest::qWait(2 * MainWindow::FIRST_POLL_MS);
            QVERIFY(!f.window.timer->isActive());
            QCOMPARE(f.instrument.open_handles(), 0);
            QVERIFY(f.instrument.request_log().isEmpty());
        });
    };
    QTest::newRow("Esc stops polling and releases the instrument") << closing([](MainWindow &window) {
        QTest::keyClick(&window, Qt::Key_Escape);
    });
    QTest::newRow("close stops polling and releases the instrument") << closing([](MainWindow &window) {
        QVERIFY(window.close());
    });
}

void TestSupervisorPaths::supervisor_path()
{
    QFETCH(Scenario, scenario);
    Fixture f;
    scenario(f);
}

QTEST_MAIN(TestSupervisorPaths)
#include "tst_supervisor_paths.moc"
