// Telling a refused access from every other failure, by the reason the HID
// layer keeps, however deep it is wrapped, and the line that tells the user.

#include "comm/linker_usb.h"
#include "protocol/spectral_protocol.h"
#include "records/access_denied.h"
#include "records/initialization_error.h"

#include <QTest>

#include <cerrno>

using namespace orvantis;

namespace {

// The innermost failure, carrying the errno and the device path. These helpers make exception
// pointers without throwing, so a row can nest them like plain values.
std::exception_ptr hid(int error_number, const QByteArray &path = "/dev/hidraw3")
{
    return std::make_exception_ptr(HidError("open failed", error_number, path));
}

// Wraps a cause one level deeper, as attempt() does; attempt(opening(hid(EACCES))) puts two
// exceptions around the one that holds the reason.
std::exception_ptr opening(std::exception_ptr cause)
{
    return std::make_exception_ptr(CommunicationError("HID 2047:0301 open failed", std::move(cause)));
}

std::exception_ptr attempt(std::exception_ptr cause)
{
    return std::make_exception_ptr(
        InitializationError(QStringLiteral("读取关键信息失败!"), QStringLiteral("Failed to read key infomation!"), true,
                            std::move(cause)));
}

}  // namespace

// Needed for the failure column, which holds exceptions of several types behind one pointer type.
Q_DECLARE_METATYPE(std::exception_ptr)

class TestAccessDenied : public QObject {
    Q_OBJECT

private slots:
    void node_of_a_refused_open_data()
    {
        QTest::addColumn<std::exception_ptr>("failure");
        QTest::addColumn<QString>("node");  // empty: not a refused access

        QTest::newRow("the HID failure itself") << hid(EACCES) << "/dev/hidraw3";
        QTest::newRow("EPERM") << hid(EPERM, "/dev/hidraw0") << "/dev/hidraw0";
        QTest::newRow("in the transport's failure") << opening(hid(EACCES)) << "/dev/hidraw3";
        QTest::newRow("in a failed attempt") << attempt(opening(hid(EACCES, "/dev/hidraw12"))) << "/dev/hidraw12";
        // The same nesting as the row above with another errno: the depth must not matter, only
        // the reason. Of the errno values tried here, EACCES and EPERM count as refused.
        QTest::newRow("another errno") << attempt(opening(hid(EIO))) << "";
        QTest::newRow("no errno") << attempt(opening(hid(0))) << "";
        QTest::newRow("instrument not found")
            << attempt(opening(std::make_exception_ptr(CommunicationError("HID instrument not found")))) << "";
        QTest::newRow("a protocol failure")
            << attempt(std::make_exception_ptr(ProtocolError("CRC mismatch"))) << "";
        QTest::newRow("an attempt without cause") << attempt(nullptr) << "";
        // A null pointer must be recognised before any rethrow, since std::rethrow_exception()
        // requires a non-null one.
        QTest::newRow("nothing") << std::exception_ptr() << "";
        // An int is not a std::exception, so a handler for that type alone would let it escape.
        QTest::newRow("not even an exception") << std::make_exception_ptr(42) << "";
    }
    void node_of_a_refused_open()
    {
        QFETCH(std::exception_ptr, failure);
        QFETCH(QString, node);
        const std::optional<QString> got = permission_denied_node(failure);
        // value_or() below gives an empty string both for no result and for an empty path, so
        // has_value() is compared as well.
        QCOMPARE(got.has_value(), !node.isEmpty());
        QCOMPARE(got.value_or(QString()), node);
    }

    void texts()
    {
        QCOMPARE(no_permission_text(true, QStringLiteral("/dev/hidraw3")),
                 QStringLiteral("无权限打开仪器（/dev/hidraw3）：请安装 udev 规则，详见 README。"));
        QCOMPARE(no_permission_text(false, QStringLiteral("/dev/hidraw3")),
                 QStringLiteral("No permission to open the instrument (/dev/hidraw3): install the udev rule, see the README."));
    }
};

QTEST_APPLESS_MAIN(TestAccessDenied)
#include "tst_access_denied.moc"
