/*
 * Checks how Windows device-change notifications become "arrival" or "removal" events for one USB
 * instrument, without needing a real device or window. A helper builds raw notification bytes, and
 * table-driven tests feed them to the path parser and then to the decision function, which
 * compares the path's ids with a token built from vendor and product id. The remaining tests cover
 * the filter object: it stays inert away from Windows, and its callback runs from the event loop
 * rather than inside the scheduling call.
 */
#include "comm/hid_hotplug.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTest>
#include <QtEndian>

#include <optional>

using namespace orvantis;

namespace {

// The ids are in upper case while the device token is in lower case, so the rows expecting an
// event match only if case is folded first. The ids here must agree with LinkerUSB::VID and
// LinkerUSB::PID.
const QString INSTRUMENT_PATH =
    QStringLiteral(R"(\\?\HID#VID_2047&PID_0301#7&2c3d4e5f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");
const QString OTHER_VENDOR_PATH =
    QStringLiteral(R"(\\?\HID#VID_046D&PID_C52B&MI_00#8&1a2b3c4d&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");
// Same vendor as the instrument, with a product id one digit off, so a match on the vendor alone
// would be caught.
const QString OTHER_PRODUCT_PATH =
    QStringLiteral(R"(\\?\HID#VID_2047&PID_0302#7&2c3d4e5f&0&0000#{4d1e55b2-f16f-11cf-88cb-001111000030})");

// A device-interface broadcast as Windows lays it out: header, class GUID,
// then the UTF-16LE path. `declared` overrides the size field (by default the
// header plus the terminated path); `terminated` leaves the zero off.
QByteArray broadcast(const QString &path, quint32 type = BROADCAST_DEVICE_INTERFACE,
                     std::optional<quint32> declared = std::nullopt, bool terminated = true)
{
    // Everything not written below stays zero, including the class GUID, so no expected result
    // here relies on the GUID.
    QByteArray bytes(BROADCAST_NAME_OFFSET, '\0');
    qToLittleEndian<quint32>(type, bytes.data() + 4);
    for (QChar c : path) {
        char unit[2];
        // Explicit little-endian writes give the same bytes whatever the byte order of the host.
        qToLittleEndian<quint16>(c.unicode(), unit);
        // The length is passed because an ASCII character has a zero high byte, where a plain
        // C-string append would stop.
        bytes.append(unit, 2);
    }
    if (terminated)
        bytes.append(2, '\0');
    // Written last because the default is the finished length: "abc" with its terminator gives 28
    // + 6 + 2 = 36. Passing `declared` changes this field alone, never the buffer, which is how
    // the tests make the two disagree.
    qToLittleEndian<quint32>(declared.value_or(quint32(bytes.size())), bytes.data());
    return bytes;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot with the same name plus `_data`
// first to fill its table, so the names of each pair must stay in step.
class TestHidHotplug : public QObject {
    Q_OBJECT

private slots:
    void device_token_data();
    void device_token();
    void device_path_bounds_data();
    void device_path_bounds();
    void notification_decision_data();
    void notification_decision();
    void filter_inert_off_windows();
    void callback_runs_later_once_per_notification();
    void install_off_windows_touches_no_window();
};

void TestHidHotplug::device_token_data()
{
    QTest::addColumn<int>("vid");
    QTest::addColumn<int>("pid");
    QTest::addColumn<QString>("token");
    QTest::newRow("instrument ids") << 0x2047 << 0x0301 << QStringLiteral("vid_2047&pid_0301");
    QTest::newRow("lower-case hex, zero-padded") << 0xABCD << 0x000F << QStringLiteral("vid_abcd&pid_000f");
}

void TestHidHotplug::device_token()
{
    QFETCH(int, vid);
    QFETCH(int, pid);
    QFETCH(QString, token);
    QCOMPARE(hotplug_device_token(quint16(vid), quint16(pid)), token);
    // The filter must derive the same token from its ids as the free function does; an empty
    // callback is enough, since nothing is delivered here.
    QCOMPARE(HidHotplugFilter({}, quint16(vid), quint16(pid)).device_token, token);
}

void TestHidHotplug::device_path_bounds_data()
{
    QTest::addColumn<QByteArray>("notification");
    QTest::addColumn<QString>("path");

    QTest::newRow("terminated path lower-cased")
        << broadcast(QStringLiteral("\\\\?\\HID#VID_2047&PID_0301")) << QStringLiteral("\\\\?\\hid#vid_2047&pid_0301");
    QTest::newRow("zero ends the path before the declared end")
        << broadcast(QStringLiteral("ab") + QChar(0) + QStringLiteral("cd")) << QStringLiteral("ab");
    // The buffer holds six characters, but the declared size of 34 covers three, so the result is
    // "abc" although more bytes follow.
    QTest::newRow("unterminated path stops at the declared end")
        << broadcast(QStringLiteral("ABCDEF"), BROADCAST_DEVICE_INTERFACE, 28 + 2 * 3, false) << QStringLiteral("abc");
    // 33 declared bytes leave five for the name: two whole characters and one stray byte, which
    // must not be combined with the byte after it.
    QTest::newRow("half code unit at an odd declared end dropped")
        << broadcast(QStringLiteral("ABCDEF"), BROADCAST_DEVICE_INTERFACE, 28 + 2 * 2 + 1) << QStringLiteral("ab");
    // One byte of name is less than a code unit, so the path is empty.
    QTest::newRow("declared size without a name") << broadcast(QStringLiteral("abc"), BROADCAST_DEVICE_INTERFACE, 29)
                                                  << QString();
    QTest::newRow("declared size below the header") << broadcast(QStringLiteral("abc"), BROADCAST_DEVICE_INTERFACE, 8)
                                                    << QString();
    // The buffer is 36 bytes and claims 38. The whole notification is rejected, giving an empty
    // path, rather than being cut to what is there.
    QTest::newRow("declared size beyond the buffer")
        << broadcast(QStringLiteral("abc"), BROADCAST_DEVICE_INTERFACE, 28 + 2 * 4 + 2) << QString();
    QTest::newRow("volume broadcast") << broadcast(QStringLiteral("abc"), 2) << QString();
    // Two bytes can't hold the four-byte size field, so the length has to be checked before that
    // field is read.
    QTest::newRow("shorter than the size field") << QByteArray("\x20\0", 2) << QString();
    QTest::newRow("empty") << QByteArray() << QString();
}

void TestHidHotplug::device_path_bounds()
{
    QFETCH(QByteArray, notification);
    QFETCH(QString, path);
    // A detached heap copy of exactly these bytes, so a read past them is
    // caught by the address sanitizer.
    const QByteArray exact(notification.constData(), notification.size());
    QCOMPARE(orvantis::device_path(exact), path);
}

void TestHidHotplug::notification_decision_data()
{
    QTest::addColumn<uint>("message");
    // Qt Test requires each streamed value to have its column's exact type, hence the quintptr
    // casts and the `u` suffix in the rows below.
    QTest::addColumn<quintptr>("wparam");
    QTest::addColumn<QByteArray>("notification");
    QTest::addColumn<QString>("event"); // empty: nothing reported

    const QByteArray instrument = broadcast(INSTRUMENT_PATH);
    QTest::newRow("arrival with upper-case ids") << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL << instrument
                                                 << QStringLiteral("arrival");
    QTest::newRow("removal") << DEVICE_CHANGE_MESSAGE << DEVICE_REMOVE_COMPLETE << instrument
                             << QStringLiteral("removal");
    QTest::newRow("other vendor ignored") << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL << broadcast(OTHER_VENDOR_PATH)
                                          << QString();
    QTest::newRow("other product ignored") << DEVICE_CHANGE_MESSAGE << DEVICE_REMOVE_COMPLETE
                                           << broadcast(OTHER_PRODUCT_PATH) << QString();
    QTest::newRow("query remove ignored") << DEVICE_CHANGE_MESSAGE << quintptr(0x8001) << instrument << QString();
    QTest::newRow("devnodes changed ignored") << DEVICE_CHANGE_MESSAGE << quintptr(0x0007) << instrument << QString();
    QTest::newRow("other message ignored") << 0x0218u << DEVICE_ARRIVAL << instrument << QString();
    // The bytes still contain the instrument's ids, so the type field alone must cause this row
    // and the port row to be ignored.
    QTest::newRow("volume broadcast ignored") << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL << broadcast(INSTRUMENT_PATH, 2)
                                              << QString();
    QTest::newRow("port broadcast ignored") << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL << broadcast(INSTRUMENT_PATH, 3)
                                            << QString();
    // An empty array stands for a notification that carries no data.
    QTest::newRow("null lparam ignored") << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL << QByteArray() << QString();

    // The declared size includes the whole name. A damaged notification whose
    // name runs unterminated to the declared end still counts by the ids
    // inside it; bytes past the declared end are never read, ids there included.
    const qsizetype ids_end = INSTRUMENT_PATH.indexOf(QStringLiteral("#7&")); // just past "PID_0301"
    QTest::newRow("unterminated path with ids inside the declared size")
        << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL
        << broadcast(INSTRUMENT_PATH.left(ids_end), BROADCAST_DEVICE_INTERFACE, std::nullopt, false)
        << QStringLiteral("arrival");
    // ids_end is 25, so the declared size is 28 + 2 * 24 = 76 and the readable path ends in
    // "PID_030". The final digit lies just outside, so the token must not match even though the
    // buffer holds it.
    QTest::newRow("ids only beyond the declared size ignored")
        << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL
        << broadcast(INSTRUMENT_PATH, BROADCAST_DEVICE_INTERFACE, quint32(28 + 2 * (ids_end - 1)))
        << QString();
    QTest::newRow("declared size beyond the buffer ignored")
        << DEVICE_CHANGE_MESSAGE << DEVICE_ARRIVAL
        << broadcast(INSTRUMENT_PATH, BROADCAST_DEVICE_INTERFACE, quint32(instrument.size() + 2)) << QString();
}

void TestHidHotplug::notification_decision()
{
    QFETCH(uint, message);
    QFETCH(quintptr, wparam);
    QFETCH(QByteArray, notification);
    QFETCH(QString, event);
    const QByteArray exact(notification.constData(), notification.size());
    const std::optional<QString> got =
        hotplug_event(message, wparam, exact, hotplug_device_token(LinkerUSB::VID, LinkerUSB::PID));
    // A missing result becomes the empty string that the table uses for "nothing reported".
    QCOMPARE(got.value_or(QString()), event);
}

void TestHidHotplug::filter_inert_off_windows()
{
    int calls = 0;
    HidHotplugFilter filter([&calls](const QString &) { ++calls; });
    // The application doesn't take ownership of the filter, which stays a local object of this
    // test.
    QCoreApplication::instance()->installNativeEventFilter(&filter);
    QVERIFY(!filter.register_window(1));

    QByteArray xcb_event(32, '\0'); // stands in for an xcb_generic_event_t
    // A nonzero start value shows that the filter itself writes the zero checked below; the false
    // return lets the event continue to normal handling.
    qintptr result = 42;
    QVERIFY(!filter.nativeEventFilter(QByteArrayLiteral("xcb_generic_event_t"), xcb_event.data(), &result));
    QCOMPARE(result, qintptr(0));
    // Gives a callback that was wrongly queued the chance to run before the count is checked.
    QCoreApplication::processEvents();
    QCOMPARE(calls, 0);

    filter.close();
    filter.close(); // the window's close handling may run twice
}

void TestHidHotplug::callback_runs_later_once_per_notification()
{
    // Declared before the filter and captured by reference, so it must outlive the queued
    // callbacks, which run after the filter is gone.
    QStringList events;
    // Held by pointer so that the filter can be destroyed while both callbacks are still pending.
    auto filter = std::make_unique<HidHotplugFilter>([&events](const QString &event) { events << event; });
    filter->schedule_callback(QStringLiteral("removal"));
    filter->schedule_callback(QStringLiteral("arrival"));
    QVERIFY(events.isEmpty()); // never inline
    // Delivery must not depend on the filter: the window may close it first.
    filter.reset();
    // Spins the event loop until the list matches or the wait times out. Both events must arrive,
    // unmerged and in the order scheduled. The extra parentheses keep the macro from splitting the
    // list at its comma.
    QTRY_COMPARE(events, (QStringList{QStringLiteral("removal"), QStringLiteral("arrival")}));
}

void TestHidHotplug::install_off_windows_touches_no_window()
{
#ifdef Q_OS_WIN
    QSKIP("needs a platform without device notifications");
#else
    // Counts requests for a window handle. Asking a real Qt widget for winId() can force a native
    // window into existence, so installation must return false here without calling it.
    struct FakeWindow {
        int native_handles = 0;
        quintptr winId() { return ++native_handles; }
    } window;
    QVERIFY(!install_hid_hotplug(&window, [](const QString &) {}));
    QCOMPARE(window.native_handles, 0);
#endif
}

// Creates a QCoreApplication without a GUI, which the tests need for installing the filter and for
// running queued callbacks.
QTEST_GUILESS_MAIN(TestHidHotplug)
#include "tst_hid_hotplug.moc"
