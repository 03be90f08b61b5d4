// The hidapi backend on whatever machine runs the tests: no instrument needs
// to be attached, so only the answers for "nothing there", for nodes that
// can't be opened and for the device behind a node (over a made-up sysfs
// tree) are checked.

#include "comm/hidapi_backend.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#ifdef Q_OS_WIN
#include <windows.h>
#endif
#ifdef Q_OS_UNIX
#include <sys/wait.h>
#include <unistd.h>
#endif

using orvantis::HidapiBackend;
using orvantis::HidError;

namespace {

// hidapi's Windows backend resolves functions of hid.dll and cfgmgr32.dll
// when it starts; Wine's copies lack some, so under Wine it can't start.
// Real Windows has them all: there a failed start stays a failure.
bool wine_lacks_hid(const orvantis::HidError &e)
{
#ifdef Q_OS_WIN
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")
           && QByteArray(e.what()).startsWith("hidapi initialisation failed");
#else
    Q_UNUSED(e);
    return false;
#endif
}

}  // namespace

#ifdef Q_OS_UNIX
namespace {

// Exit codes of the opening attempt in a child process.
enum Outcome { REFUSED = 0, OPENED = 1, OTHER_FAILURE = 2, NOT_RUN = 3 };

// Tries to open `path` as an unprivileged user: in this process when it is
// one, else in a child that has given up root for "nobody".
int open_unprivileged(const QByteArray &path)
{
    auto attempt = [&path] {
        try {
            HidapiBackend().open_path(path);
            return int(OPENED);
        } catch (const HidError &e) {
            return e.permission_denied() && e.error_number() == EACCES && e.path() == path ? int(REFUSED)
                                                                                          : int(OTHER_FAILURE);
        }
    };
    if (::geteuid() != 0)
        return attempt();
    const pid_t child = ::fork();
    if (child < 0)
        return NOT_RUN;
    if (child == 0) {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(NOT_RUN);
        ::_exit(attempt());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return NOT_RUN;
    return WEXITSTATUS(status);
}

}  // namespace
#endif

class TstHidapiBackend : public QObject {
    Q_OBJECT

private slots:
    void nothing_attached_is_an_empty_list()
    {
        // hidapi reports "no device" through its error text as well; that
        // must come back as an empty list, not as a failure.
        HidapiBackend backend;
        try {
            QVERIFY(backend.enumerate(0xFFFF, 0xFFFE).isEmpty());
            QVERIFY(backend.enumerate(0xFFFF, 0xFFFE).isEmpty());
        } catch (const HidError &e) {
            if (wine_lacks_hid(e))
                QSKIP(e.what());
            QFAIL(e.what());
        }
    }

    void missing_interface_fails_with_the_reason()
    {
        HidapiBackend backend;
        try {
            backend.open_path("/dev/orvantis-no-such-hidraw");
            QFAIL("a missing interface was opened");
        } catch (const HidError &e) {
            if (wine_lacks_hid(e))
                QSKIP(e.what());
            QVERIFY2(QByteArray(e.what()).contains("/dev/orvantis-no-such-hidraw"), e.what());
            QCOMPARE(e.path(), QByteArray("/dev/orvantis-no-such-hidraw"));
            QVERIFY(!e.permission_denied());
        }
    }

#ifdef Q_OS_UNIX
    // Device nodes, their modes and the sysfs tree behind them are the
    // Linux side's; Windows opens interfaces by their device-interface path.

    // A node the user may not open: the failure says so by its errno, not by
    // its text, and names the node.
    void refused_node_reports_permission_denied()
    {
        QTemporaryDir dir;
        const QString node = dir.filePath(QStringLiteral("hidraw7"));
        QFile file(node);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        if (::geteuid() != 0)
            QVERIFY(file.setPermissions({}));
        const int outcome = open_unprivileged(QFile::encodeName(node));
        if (outcome == NOT_RUN)
            QSKIP("can't try the open as an unprivileged user here");
        QCOMPARE(outcome, int(REFUSED));
    }

    // A node that can't be opened for another reason (here a folder, which
    // can't be opened for writing) is no permission failure. (A plain file
    // that opens is not used: hidapi 0.13 misbehaves on a non-hidraw node
    // that opens, and the program only opens nodes hidapi enumerated.)
    void other_failure_is_no_permission_failure()
    {
        QTemporaryDir dir;
        const QByteArray path = QFile::encodeName(dir.path());
        try {
            HidapiBackend().open_path(path);
            QFAIL("a folder was opened as a HID device");
        } catch (const HidError &e) {
            QVERIFY2(!e.permission_denied(), e.what());
            QCOMPARE(e.error_number(), EISDIR);
            QCOMPARE(e.path(), path);
        }
    }

    // The device behind a node, read from where its sysfs link points.
    void device_instance_behind_a_node()
    {
        QTemporaryDir sysfs;
        const QDir root(sysfs.path());
        const QString device = QStringLiteral("devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:2047:0301.000A");
        QVERIFY(root.mkpath(device + QStringLiteral("/hidraw/hidraw3")));
        QVERIFY(root.mkpath(QStringLiteral("class/hidraw/hidraw3")));
        QVERIFY(QFile::link(root.filePath(device), root.filePath(QStringLiteral("class/hidraw/hidraw3/device"))));
        QVERIFY(root.mkpath(QStringLiteral("class/hidraw/hidraw4")));  // no device link

        QCOMPARE(orvantis::hidraw_instance("/dev/hidraw3", sysfs.path()), QByteArray("0003:2047:0301.000A"));
        QCOMPARE(orvantis::hidraw_instance("/dev/hidraw4", sysfs.path()), QByteArray());
        QCOMPARE(orvantis::hidraw_instance("/dev/hidraw5", sysfs.path()), QByteArray());
        QCOMPARE(orvantis::hidraw_instance("1-2:1.0", sysfs.path()), QByteArray());
    }

    // The physical device behind a node: the interfaces of one meter name
    // the same one, another meter's differ (HID_PHYS without "/inputN").
    void physical_device_behind_a_node()
    {
        QTemporaryDir sysfs;
        const QDir root(sysfs.path());
        const auto node = [&root](const char *name, const QByteArray &uevent) {
            const QString folder = QStringLiteral("class/hidraw/%1/device").arg(QLatin1String(name));
            QVERIFY(root.mkpath(folder));
            QFile file(root.filePath(folder + QStringLiteral("/uevent")));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(uevent);
        };
        node("hidraw1", "DRIVER=hid-generic\nHID_ID=0003:00002047:00000301\nHID_PHYS=usb-0000:00:14.0-2/input0\n");
        node("hidraw2", "HID_PHYS=usb-0000:00:14.0-2/input1\nHID_UNIQ=\n");
        node("hidraw3", "HID_PHYS=usb-0000:00:14.0-3/input0\n");
        node("hidraw4", "HID_PHYS=orvantis-virtual-b/0\n");
        node("hidraw5", "HID_NAME=no physical path\n");

        QCOMPARE(orvantis::hidraw_device("/dev/hidraw1", sysfs.path()), QByteArray("usb-0000:00:14.0-2"));
        QCOMPARE(orvantis::hidraw_device("/dev/hidraw2", sysfs.path()), QByteArray("usb-0000:00:14.0-2"));
        QCOMPARE(orvantis::hidraw_device("/dev/hidraw3", sysfs.path()), QByteArray("usb-0000:00:14.0-3"));
        QCOMPARE(orvantis::hidraw_device("/dev/hidraw4", sysfs.path()), QByteArray("orvantis-virtual-b"));
        QCOMPARE(orvantis::hidraw_device("/dev/hidraw5", sysfs.path()), QByteArray());
        QCOMPARE(orvantis::hidraw_device("/dev/hidraw9", sysfs.path()), QByteArray());
    }
#endif
};

QTEST_GUILESS_MAIN(TstHidapiBackend)
#include "tst_hidapi_backend.moc"
