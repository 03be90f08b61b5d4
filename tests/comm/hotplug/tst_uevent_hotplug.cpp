// Which Linux uevents are the instrument's arrival and removal: decided over
// property sets recorded from udev, with no udev needed.

#include "comm/hotplug_source.h"
#include "comm/linker_usb.h"

#include <QTest>

using namespace orvantis;

namespace {

// The decisive part of the path is the folder `0003:2047:0301.000A`: bus, vendor and product, then
// an instance number after the dot. UHID_NODE has the same ids under other parent folders and with
// another instance number, so one stem has to find both.
const QByteArray USB_NODE =
    "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:2047:0301.000A/hidraw/hidraw3";
const QByteArray UHID_NODE = "/devices/virtual/misc/uhid/0003:2047:0301.0004/hidraw/hidraw0";

// The node name comes from the last path component, so USB_NODE gives `/dev/hidraw3`. Only hidraw
// events get a DEVNAME and device numbers here; the numbers are the same for every node, and no
// expected result depends on them.
UeventProperties uevent(const QByteArray &action, const QByteArray &subsystem, const QByteArray &devpath)
{
    UeventProperties properties{{"ACTION", action}, {"SUBSYSTEM", subsystem}, {"DEVPATH", devpath},
                                {"SEQNUM", "4711"}};
    if (subsystem == "hidraw") {
        properties.insert("DEVNAME", "/dev/" + devpath.mid(devpath.lastIndexOf('/') + 1));
        properties.insert("MAJOR", "241");
        properties.insert("MINOR", "3");
    }
    return properties;
}

}  // namespace

// Each row of decision_data() pairs a property set with the word expected for it, and decision()
// runs the row against the stem built from the instrument's own ids. The rejecting rows mostly
// change one thing at a time, so a failing row points at the condition that was lost.
class TestUeventHotplug : public QObject {
    Q_OBJECT

private slots:
    void device_stem()
    {
        // The slash in front and the dot behind are part of the stem: they pin the match to one
        // whole path component up to its instance number.
        QCOMPARE(uevent_device_stem(LinkerUSB::VID, LinkerUSB::PID), QByteArray("/0003:2047:0301."));
        // The kernel writes the ids in upper-case hex.
        QCOMPARE(uevent_device_stem(0x046d, 0xc52b), QByteArray("/0003:046D:C52B."));
    }

    void decision_data()
    {
        QTest::addColumn<UeventProperties>("properties");
        QTest::addColumn<QString>("expected");  // empty: not the instrument's event

        QTest::newRow("USB instrument plugged in") << uevent("add", "hidraw", USB_NODE) << "arrival";
        QTest::newRow("USB instrument pulled out") << uevent("remove", "hidraw", USB_NODE) << "removal";
        QTest::newRow("virtual (uhid) instrument created") << uevent("add", "hidraw", UHID_NODE) << "arrival";
        QTest::newRow("virtual (uhid) instrument destroyed") << uevent("remove", "hidraw", UHID_NODE) << "removal";
        // A removal carries only the event's own properties: nothing about parents.
        QTest::newRow("removal with the bare minimum")
            << UeventProperties{{"ACTION", "remove"}, {"SUBSYSTEM", "hidraw"}, {"DEVPATH", USB_NODE}} << "removal";

        QTest::newRow("change") << uevent("change", "hidraw", USB_NODE) << "";
        QTest::newRow("bind") << uevent("bind", "hidraw", USB_NODE) << "";
        QTest::newRow("no action") << UeventProperties{{"SUBSYSTEM", "hidraw"}, {"DEVPATH", USB_NODE}} << "";
        QTest::newRow("mouse of another vendor")
            << uevent("remove", "hidraw", "/devices/pci0000:00/0000:00:14.0/usb1/1-3/1-3:1.0/0003:046D:C52B.0005/hidraw/hidraw1")
            << "";
        QTest::newRow("another product of the vendor")
            << uevent("add", "hidraw", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:2047:0302.000B/hidraw/hidraw4")
            << "";
        // The stem's closing dot decides this row: `/0003:2047:0301.` doesn't occur in
        // `/0003:2047:03011.0001`, though the ids without the dot would.
        QTest::newRow("a product id that only begins alike")
            << uevent("add", "hidraw", "/devices/virtual/misc/uhid/0003:2047:03011.0001/hidraw/hidraw5") << "";
        // Only the bus number differs, 0005 instead of 0003, so vendor and product alone must not
        // be enough.
        QTest::newRow("same ids over Bluetooth")
            << uevent("add", "hidraw", "/devices/virtual/misc/uhid/0005:2047:0301.0006/hidraw/hidraw6") << "";
        // This path contains the full stem, so only the subsystem keeps one plug-in from being
        // reported for the HID device as well as for its hidraw node.
        QTest::newRow("the instrument's HID device itself")
            << uevent("add", "hid", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:2047:0301.000A") << "";
        QTest::newRow("the instrument's USB interface")
            << uevent("remove", "usb", "/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0") << "";
        // Cutting USB_NODE before `/hidraw` leaves the HID device's folder, so this path contains
        // the stem too and is turned down by its subsystem.
        QTest::newRow("an input node of the instrument")
            << uevent("add", "input", USB_NODE.left(USB_NODE.indexOf("/hidraw")) + "/input/input17") << "";
        QTest::newRow("nothing at all") << UeventProperties{} << "";
    }
    void decision()
    {
        QFETCH(UeventProperties, properties);
        QFETCH(QString, expected);
        const std::optional<QString> got = uevent_hotplug_event(properties, uevent_device_stem(LinkerUSB::VID, LinkerUSB::PID));
        // No event becomes a null QString, which compares equal to the empty text in the table.
        QCOMPARE(got.value_or(QString()), expected);
    }

    void empty_stem_matches_nothing()
    {
        // Every byte array contains the empty one, so a bare search for the stem would accept this
        // otherwise valid arrival.
        QVERIFY(!uevent_hotplug_event(uevent("add", "hidraw", USB_NODE), QByteArray()));
    }
};

QTEST_APPLESS_MAIN(TestUeventHotplug)
#include "tst_uevent_hotplug.moc"
