// The connection supervisor: polls, initialisation attempts, the failure
// policy, hot-plug callbacks and the close, over the simulated instrument.
// Most cases call poll() directly without running the event loop, so the
// window's own timers never add a poll of their own.

#include "config/config.h"
#include "sim/sim_hotplug.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

const QString KEY_INFO_CN = QStringLiteral("读取关键信息失败!");
const QString KEY_INFO_EN = QStringLiteral("Failed to read key infomation!");

bool lamp_is(const MainWindow &window, const char *file)
{
    // Through a pixmap as the window shows it: the round trip via premultiplied
    // alpha rounds differently on different processors.
    const QImage expected = QPixmap(resource_path(QString::fromLatin1(file))).toImage();
    return !expected.isNull() && window.status->pixmap().toImage() == expected;
}

// The key-info read fails on the wire; the link is then down, so the
// fallback fails too (at its write): one failed attempt.
void fail_next_identity(sim::SimInstrument &instrument)
{
    instrument.arm({sim::FaultKind::ReadFailure, {}, 0});
}

}  // namespace

class TestSupervisor : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // The first attempt comes by itself shortly after construction.
    void attached_at_start_becomes_ready()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 5));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        QVERIFY(!window.ready());
        QVERIFY(lamp_is(window, "image/led_off.png"));

        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
        QVERIFY(window.transport.connected());
        QVERIFY(lamp_is(window, "image/led_on.png"));
        const Identity id = instrument.config().identity;
        QCOMPARE(window.page->sn->text(), QString::number(id.serial_number));
        QCOMPARE(window.page->ver->text(), QString::asprintf("%d.%02d", id.firmware / 100, id.firmware % 100));
        QCOMPARE(window.page->ui_index, 1);
        QVERIFY(_prompt->asked.isEmpty());

        // Ready: a poll only asks whether the instrument is there.
        instrument.reset_log();
        window.poll();
        QVERIFY(instrument.request_log().isEmpty());
        QVERIFY(window.ready());
    }

    // Retryable failures: silent twice, one notice at the third, then silent
    // again until a poll has seen the instrument gone.
    void third_failure_in_a_row_is_announced_once()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();

        for (int attempt = 1; attempt <= 5; ++attempt) {
            fail_next_identity(instrument);
            window.poll();
            QVERIFY(!window.ready());
            QVERIFY(lamp_is(window, "image/led_off.png"));
            QCOMPARE(_prompt->asked.size(), attempt >= 3 ? 1 : 0);
        }
        QCOMPARE(instrument.armed_faults(), 0);
        const auto notice = _prompt->asked.first();
        QCOMPARE(notice.kind, Kind::Information);
        QCOMPARE(notice.title, QStringLiteral("提示"));
        QCOMPARE(notice.text, KEY_INFO_CN);
        QCOMPARE(notice.parent, &window);

        // Unplugged long enough for a poll to see it, then back: three more
        // failures before the notice comes again, in the page's language.
        instrument.unplug();
        window.poll();
        instrument.plug();
        window.page->set_language(false);
        for (int attempt = 1; attempt <= 3; ++attempt) {
            fail_next_identity(instrument);
            window.poll();
        }
        QCOMPARE(_prompt->asked.size(), 2);
        QCOMPARE(_prompt->asked.last().title, QStringLiteral("Tip"));
        QCOMPARE(_prompt->asked.last().text, KEY_INFO_EN);
    }

    void success_resets_the_failure_count()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();

        fail_next_identity(instrument);
        window.poll();
        fail_next_identity(instrument);
        window.poll();
        window.poll();  // succeeds
        QVERIFY(window.ready());

        // The link fails; two failed attempts are not yet worth a notice.
        window.transport.close();
        fail_next_identity(instrument);
        window.poll();
        fail_next_identity(instrument);
        window.poll();
        QVERIFY(_prompt->asked.isEmpty());
        fail_next_identity(instrument);
        window.poll();
        QCOMPARE(_prompt->asked.size(), 1);
    }

    // A refused instrument: one notice at once, then no attempt at all while it
    // stays attached; unplugging (seen by a poll) or removal + arrival lifts it.
    void refused_instrument_is_blocked_until_unplugged_data()
    {
        QTest::addColumn<int>("why");
        QTest::addColumn<QString>("text");
        QTest::newRow("foreign software") << int(sim::Refusal::ForeignSoftware)
                                          << QStringLiteral("仪器与当前软件不匹配！");
        QTest::newRow("firmware too low") << int(sim::Refusal::OldFirmware) << QStringLiteral("仪器版本过低!");
    }
    void refused_instrument_is_blocked_until_unplugged()
    {
        QFETCH(int, why);
        QFETCH(QString, text);
        sim::SimInstrument instrument(sim::make_refused_instrument(sim::Refusal(why), 1, 3));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();

        window.poll();
        QCOMPARE(_prompt->asked.size(), 1);
        QCOMPARE(_prompt->asked.first().text, text);
        QVERIFY(!window.ready());
        QVERIFY(lamp_is(window, "image/led_off.png"));
        QCOMPARE(window.page->sn->text(), QString());
        QVERIFY(!window.transport.connected());

        instrument.reset_log();
        window.poll();
        window.poll();
        QVERIFY(instrument.request_log().isEmpty());
        QCOMPARE(_prompt->asked.size(), 1);

        // Seen absent by a poll: the next attempt runs (and is refused again).
        instrument.unplug();
        window.poll();
        instrument.plug();
        window.poll();
        QCOMPARE(_prompt->asked.size(), 2);

        // A removal alone keeps the block; the arrival lifts it and polls soon.
        window._usb_hotplug(QStringLiteral("removal"));
        window.poll();
        QCOMPARE(_prompt->asked.size(), 2);
        window._usb_hotplug(QStringLiteral("arrival"));
        QTRY_COMPARE_WITH_TIMEOUT(_prompt->asked.size(), 3, 15000);
    }

    // An exchange failed during a read: the next poll re-initialises without
    // a word, and the ready predicate stayed true meanwhile.
    void lost_link_is_restored_silently()
    {
        sim::SimInstrument instrument(sim::make_instrument(4, 0, 4));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());

        instrument.arm({sim::FaultKind::ReadFailure, {}, 0});
        QVERIFY_THROWS_EXCEPTION(CommunicationError, window.device.count());
        QVERIFY(!window.transport.connected());
        QVERIFY(window.ready());
        QVERIFY(lamp_is(window, "image/led_on.png"));

        instrument.reset_log();
        window.poll();
        QVERIFY(!instrument.request_log().isEmpty());
        QVERIFY(window.ready());
        QVERIFY(window.transport.connected());
        QVERIFY(lamp_is(window, "image/led_on.png"));
        QVERIFY(_prompt->asked.isEmpty());
    }

    void removal_clears_the_page_at_once()
    {
        sim::SimInstrument instrument(sim::make_instrument(4, 0, 3));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());
        const sim::SimConfig config = instrument.config();
        window.page->append_records(config.records, config.names);
        QCOMPARE(window.page->table->rowCount(), 3);

        window._usb_hotplug(QStringLiteral("removal"));
        QVERIFY(!window.ready());
        QVERIFY(!window.transport.connected());
        QVERIFY(lamp_is(window, "image/led_off.png"));
        QCOMPARE(window.page->table->rowCount(), 0);
        QCOMPARE(window.page->sn->text(), QString());
        QCOMPARE(window.page->ui_index, 0);
    }

    // Another meter plugged into the same node within one poll period: the
    // poll sees a new device behind the open path (without a word to the
    // instrument), takes it as removal then arrival, and the window shows
    // the new meter.
    void swap_within_one_period_is_noticed()
    {
        sim::SimInstrument instrument(sim::make_instrument(4, 0, 3));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());
        window.page->append_records(instrument.config().records, instrument.config().names);
        QCOMPARE(window.page->ui_index, 4);

        instrument.swap(sim::make_instrument(2, 0, 0));
        instrument.reset_log();
        window.poll();
        QVERIFY(instrument.request_log().isEmpty());
        QVERIFY(!window.ready());
        QVERIFY(lamp_is(window, "image/led_off.png"));
        QCOMPARE(window.page->table->rowCount(), 0);
        QCOMPARE(window.page->sn->text(), QString());

        // The arrival's own poll, 100 ms later, brings the new meter in.
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
        QCOMPARE(window.page->ui_index, 2);
        QVERIFY(lamp_is(window, "image/led_on.png"));
        QVERIFY(_prompt->asked.isEmpty());
    }

    // Notifications come from the injected source, here the simulated
    // instrument's: unplugging empties the window before any poll, plugging
    // in brings the attempt forward; once the window is closed, nothing.
    void notifications_come_from_the_injected_source()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 2));
        instrument.set_wire_timing(false);
        MainWindow window(instrument, sim::hotplug_factory(instrument));
        window.timer->stop();
        window.poll();
        QVERIFY(window.ready());
        window.page->append_records(instrument.config().records, {});

        instrument.unplug();
        QTRY_VERIFY_WITH_TIMEOUT(!window.ready(), 15000);
        QCOMPARE(window.page->table->rowCount(), 0);
        instrument.plug();
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), 15000);
    }

    // The window starts its source once, while it is built, and closes it
    // when the window closes.
    void closing_releases_the_notification_source()
    {
        struct Counts {
            int made = 0;
            int closed = 0;
        };
        struct CountingSource : HotplugSource {
            explicit CountingSource(Counts &c) : counts(c) {}
            void close() override { ++counts.closed; }
            Counts &counts;
        };
        Counts counts;
        HotplugSource::Callback callback;
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        MainWindow window(instrument, [&](const std::function<quintptr()> &, HotplugSource::Callback cb) {
            ++counts.made;
            callback = std::move(cb);
            return std::unique_ptr<HotplugSource>(std::make_unique<CountingSource>(counts));
        });
        QCOMPARE(counts.made, 1);
        QVERIFY(callback);
        window.show();
        QVERIFY(window.close());
        QCOMPARE(counts.closed, 1);
        QVERIFY(!window.timer->isActive());
    }

    // Polls that come while the failure notice is open (its event loop keeps
    // the timer firing) return at once; hot-plug callbacks still act.
    void poll_during_the_notice_does_nothing()
    {
        sim::SimInstrument instrument(sim::make_refused_instrument(sim::Refusal::ForeignSoftware, 1, 0));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.timer->stop();

        int requests_during_notice = -1;
        _prompt->on_information = [&] {
            window._usb_hotplug(QStringLiteral("arrival"));  // lifts the block
            instrument.reset_log();
            window.poll();
            window.poll();
            requests_during_notice = int(instrument.request_log().size());
        };
        window.poll();
        QCOMPARE(requests_during_notice, 0);
        QCOMPARE(_prompt->asked.size(), 1);
    }

    void language_buttons_reach_the_page()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        MainWindow window(instrument);
        window.timer->stop();
        QTest::mouseClick(window.en, Qt::LeftButton);
        QVERIFY(!window.page->chinese);
        QCOMPARE(window.page->read_btn->text(), QStringLiteral("Read Records"));
        QTest::mouseClick(window.zh, Qt::LeftButton);
        QVERIFY(window.page->chinese);
        QCOMPARE(window.page->read_btn->text(), QStringLiteral("读取测量记录"));
    }

    void close_stops_polling_and_closes_the_transport()
    {
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 0));
        instrument.set_wire_timing(false);
        MainWindow window(instrument);
        window.show();
        window.poll();
        QVERIFY(window.transport.connected());
        QVERIFY(window.timer->isActive());

        QVERIFY(window.close());
        QVERIFY(!window.timer->isActive());
        QVERIFY(!window.transport.connected());
        QCOMPARE(instrument.open_handles(), 0);
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestSupervisor)
#include "tst_supervisor.moc"
