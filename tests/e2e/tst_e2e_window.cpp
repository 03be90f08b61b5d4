// The program's window over the real HID path, offscreen: the hidapi
// backend and the host's hot-plug monitor, against orvantis-virtual-
// instrument. scripts/e2e-vm.sh runs it in a throw-away virtual machine:
//   as root:  read_records_in_the_window (it starts the instrument itself)
//   as root, once udev's daemon runs: hot_plug_through_udev
//   as a user without access to the node, with an instrument already
//   started by root: permission_notice

#include "comm/hidapi_backend.h"
#include "comm/host_hotplug.h"
#include "comm/udev_monitor.h"
#include "records/access_denied.h"
#include "records/row_texts.h"
#include "sim/sim_instrument.h"
#include "support/scripted_prompt.h"
#include "support/virtual_instrument.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"
#include "ui/read/read_host.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QTest>

#include <unistd.h>

using namespace orvantis;
using LinkState = MainWindow::LinkState;

namespace {

constexpr int READY_WAIT_MS = 60000;

QList<QStringList> shown_rows(const RecordsView *table)
{
    QList<QStringList> rows;
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int col = 0; col + 1 < table->columnCount(); ++col)
            cells.append(table->text(row, col));
        rows.append(cells);
    }
    return rows;
}

// The rows the page must show for the records the instrument holds.
QList<QStringList> expected_rows(const RecordsPage &page, const sim::SimConfig &config)
{
    const RowContext context{page.ui_index, page.mode, page.unit_numbers, page.units, page.probes, page.chinese};
    int group = 0;
    QList<QStringList> rows;
    for (qsizetype i = 0; i < config.records.size(); ++i)
        rows.append(table_cells(page.ui_index, row_texts(context, config.records[i], config.names.value(i), group)));
    return rows;
}

}  // namespace

class TestE2eWindow : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    // The supervisor brings the instrument up, Read Records loads every
    // record as a row, and pulling the instrument out takes it down again.
    void read_records_in_the_window()
    {
        QVERIFY2(::access("/dev/uhid", W_OK) == 0, "virtual HID devices can't be made here (/dev/uhid)");
        const int family = 4, count = 150;
        const sim::SimConfig config = sim::make_instrument(family, 0, count);
        test::VirtualInstrument instrument;
        QVERIFY2(instrument.start({"--family", QString::number(family), "--records", QString::number(count)}),
                 qPrintable(instrument.log()));

        HidapiBackend backend;
        MainWindow window(backend, host_hotplug());
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), READY_WAIT_MS);
        QCOMPARE(window.link_state(), LinkState::Connected);
        QCOMPARE(window.page->ui_index, family);

        QElapsedTimer clock;
        clock.start();
        window.page->read_btn->click();
        QVERIFY(window.page->read_host->running());
        QTRY_VERIFY_WITH_TIMEOUT(!window.page->read_host->running(), READY_WAIT_MS);
        const qint64 read_ms = clock.elapsed();
        QVERIFY2(_prompt->asked.isEmpty(), qPrintable(_prompt->asked.value(0).text));
        QCOMPARE(window.page->table->rowCount(), count);
        QCOMPARE(shown_rows(window.page->table), expected_rows(*window.page, config));
        qInfo("Read Records in the window: %d rows in %lld ms, every cell as the page shows the instrument's records",
              count, read_ms);

        instrument.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window.ready(), READY_WAIT_MS);
        QCOMPARE(window.link_state(), LinkState::Disconnected);
        QCOMPARE(window.page->ui_index, 0);
    }

    // With udev's daemon running, the window's arrival and removal come
    // from the daemon's events: once the first poll has found nothing, the
    // periodic poll is stopped, so only the hot-plug path can bring the
    // instrument up and take it down.
    void hot_plug_through_udev()
    {
        QVERIFY2(::access("/dev/uhid", W_OK) == 0, "virtual HID devices can't be made here (/dev/uhid)");
        QVERIFY2(udev_event_source() == "udev", "no udev daemon runs here (no /run/udev/control)");
        QStringList heard;
        QByteArray source;
        const HotplugFactory host = host_hotplug();
        const HotplugFactory watched = [&](const std::function<quintptr()> &native_window,
                                           HotplugSource::Callback callback) {
            std::unique_ptr<HotplugSource> started =
                host(native_window, [&heard, callback = std::move(callback)](const QString &event) {
                    heard.append(event);
                    callback(event);
                });
            if (const auto *monitor = dynamic_cast<const UdevMonitor *>(started.get()))
                source = monitor->source();
            return started;
        };

        HidapiBackend backend;
        MainWindow window(backend, watched);
        QCOMPARE(source, QByteArray("udev"));
        window.timer->stop();
        QTest::qWait(2 * MainWindow::FIRST_POLL_MS);  // the first poll has run, and found nothing
        QVERIFY(!window.ready());

        const int family = 6;
        test::VirtualInstrument instrument;
        QVERIFY2(instrument.start({"--family", QString::number(family), "--records", "3"}),
                 qPrintable(instrument.log()));
        QTRY_VERIFY_WITH_TIMEOUT(window.ready(), READY_WAIT_MS);
        QCOMPARE(heard, QStringList{QStringLiteral("arrival")});
        QCOMPARE(window.link_state(), LinkState::Connected);
        QCOMPARE(window.page->ui_index, family);

        instrument.stop();
        QTRY_VERIFY_WITH_TIMEOUT(!window.ready(), READY_WAIT_MS);
        QCOMPARE(heard, (QStringList{QStringLiteral("arrival"), QStringLiteral("removal")}));
        QCOMPARE(window.link_state(), LinkState::Disconnected);
        QCOMPARE(window.page->ui_index, 0);
        qInfo("the window heard the instrument arrive and leave through the \"%s\" source, without polls",
              source.constData());
    }

    // A user without the udev rule: the node is root's alone, so every
    // attempt is refused; the third one brings the notice naming the node
    // and the remedy, and the lamp says why.
    void permission_notice()
    {
        QVERIFY2(::geteuid() != 0, "run as a user who may not open the instrument's node");
        HidapiBackend backend;
        const QList<HidDeviceInfo> found = backend.enumerate(LinkerUSB::VID, LinkerUSB::PID);
        QVERIFY2(!found.isEmpty(), "start orvantis-virtual-instrument (as root) first");
        const QString node = QString::fromLocal8Bit(found.last().path);

        MainWindow window(backend, host_hotplug());
        QTRY_VERIFY_WITH_TIMEOUT(!_prompt->asked.isEmpty(), READY_WAIT_MS);
        QCOMPARE(_prompt->asked.size(), 1);
        QCOMPARE(_prompt->asked.first().text,
                 MainWindow::key_info_failure_cn() + QLatin1Char('\n') + no_permission_text(true, node));
        QCOMPARE(window.link_state(), LinkState::NoPermission);
        QVERIFY(!window.ready());
        qInfo("notice: %s", qPrintable(_prompt->asked.first().text.replace(QLatin1Char('\n'), QLatin1String(" / "))));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestE2eWindow)
#include "tst_e2e_window.moc"
