// The live udev monitor on the machine that runs the tests. Its decisions
// are tested without udev (tst_uevent_hotplug); here only what needs the
// host: the choice of event source, the monitor's start and close, and, where
// the test may create virtual HID devices (/dev/uhid), a virtual instrument
// plugged in and pulled out.

#include "comm/udev_monitor.h"
#include "sim/uhid_instrument.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <linux/uhid.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace orvantis;

namespace {

const QString UDEV_CONTROL = QStringLiteral("/run/udev/control");

bool write_event(int fd, const uhid_event &event)
{
    return ::write(fd, &event, sizeof event) == ssize_t(sizeof event);
}

}  // namespace

class TestUdevMonitor : public QObject {
    Q_OBJECT

private slots:
    void event_source_follows_the_daemon()
    {
        QTemporaryDir dir;
        const QString control = dir.filePath(QStringLiteral("control"));
        QCOMPARE(udev_event_source(control), QByteArray("kernel"));
        QFile file(control);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QCOMPARE(udev_event_source(control), QByteArray("udev"));
    }

    void starts_and_closes_on_udev()
    {
        if (!QFileInfo::exists(UDEV_CONTROL))
            QSKIP("no udev daemon runs on this machine (no /run/udev/control)");
        QStringList heard;
        std::unique_ptr<UdevMonitor> monitor = UdevMonitor::start([&heard](const QString &e) { heard.append(e); });
        QVERIFY(monitor);
        QCOMPARE(monitor->source(), QByteArray("udev"));
        QVERIFY(monitor->watching());
        monitor->close();
        QVERIFY(!monitor->watching());
        monitor->close();
        QVERIFY(heard.isEmpty());
    }

    // The whole road: a virtual device with the instrument's ids appears and
    // goes, and the callback hears exactly that.
    void virtual_instrument_arrives_and_leaves()
    {
        struct Uhid {
            int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
            ~Uhid()
            {
                if (fd >= 0)
                    ::close(fd);  // also destroys a device still there
            }
        } uhid;
        if (uhid.fd < 0)
            QSKIP(qPrintable(QStringLiteral("virtual HID devices can't be made here (/dev/uhid: %1)")
                                 .arg(QString::fromLocal8Bit(std::strerror(errno)))));
        QStringList heard;
        std::unique_ptr<UdevMonitor> monitor = UdevMonitor::start([&heard](const QString &e) { heard.append(e); });
        if (!monitor)
            QSKIP("no uevent monitor can be started here");
        qInfo("listening to the \"%s\" source", monitor->source().constData());

        uhid_event create{};
        create.type = UHID_CREATE2;
        std::strcpy(reinterpret_cast<char *>(create.u.create2.name), "Orvantis test instrument");
        // Report id 63, 63 bytes each way, vendor-defined: what the transport expects.
        const QByteArray descriptor = sim::uhid_report_descriptor();
        create.u.create2.rd_size = quint16(descriptor.size());
        create.u.create2.bus = 0x03;  // USB
        create.u.create2.vendor = LinkerUSB::VID;
        create.u.create2.product = LinkerUSB::PID;
        std::memcpy(create.u.create2.rd_data, descriptor.constData(), size_t(descriptor.size()));
        QVERIFY(write_event(uhid.fd, create));
        QTRY_COMPARE_WITH_TIMEOUT(heard, QStringList{QStringLiteral("arrival")}, 10000);

        uhid_event destroy{};
        destroy.type = UHID_DESTROY;
        QVERIFY(write_event(uhid.fd, destroy));
        QTRY_COMPARE_WITH_TIMEOUT(heard, (QStringList{QStringLiteral("arrival"), QStringLiteral("removal")}), 10000);
    }
};

QTEST_GUILESS_MAIN(TestUdevMonitor)
#include "tst_udev_monitor.moc"
