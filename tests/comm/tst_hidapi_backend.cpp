// The hidapi backend on whatever machine runs the tests: no instrument needs
// to be attached, so only the answers for "nothing there" are checked.

#include "comm/hidapi_backend.h"

#include <QTest>

using orvantis::HidapiBackend;
using orvantis::HidError;

class TstHidapiBackend : public QObject {
    Q_OBJECT

private slots:
    void nothing_attached_is_an_empty_list()
    {
        // hidapi reports "no device" through its error text as well; that
        // must come back as an empty list, not as a failure.
        HidapiBackend backend;
        QVERIFY(backend.enumerate(0xFFFF, 0xFFFE).isEmpty());
        QVERIFY(backend.enumerate(0xFFFF, 0xFFFE).isEmpty());
    }

    void missing_interface_fails_with_the_reason()
    {
        HidapiBackend backend;
        try {
            backend.open_path("/dev/orvantis-no-such-hidraw");
            QFAIL("a missing interface was opened");
        } catch (const HidError &e) {
            QVERIFY2(QByteArray(e.what()).contains("/dev/orvantis-no-such-hidraw"), e.what());
        }
    }
};

QTEST_GUILESS_MAIN(TstHidapiBackend)
#include "tst_hidapi_backend.moc"
