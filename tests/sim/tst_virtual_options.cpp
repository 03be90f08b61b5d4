// The options of orvantis-virtual-instrument: the demo's instrument options
// under their names, the faults a virtual device can make, the interfaces.

#include "cli/command_line.h"
#include "demo/virtual_options.h"
#include "sim/firmware.h"

#include <QTest>

using namespace orvantis;
using sim::FaultKind;

namespace {

// Bad input has one outcome throughout these tests, a cli::UsageError, whichever of two routes it
// takes. Fault texts go straight to demo::parse_fault together with a family, while whole command
// lines go through choose(), which parses them and converts the result. Expected fault targets are
// counted from RECORDS_AT in blocks of 256 bytes.
constexpr quint32 RECORDS_AT = sim::firmware::RECORD_AREA;

demo::VirtualChoice choose(const QStringList &arguments)
{
    QCommandLineParser parser;
    parser.addOptions(demo::virtual_options(false));
    // QCommandLineParser takes the first entry as the program's name, so one is put in front or
    // the first real argument would be lost. parse() returns false on an unknown option, where
    // process() would end the test program; the throw turns that into the same exception the tests
    // expect from the conversion.
    if (!parser.parse(QStringList{QStringLiteral("orvantis-virtual-instrument")} + arguments))
        throw cli::UsageError({parser.errorText(), parser.errorText()});
    return demo::virtual_choice(parser);
}

}  // namespace

class TestVirtualOptions : public QObject {
    Q_OBJECT

private slots:
    void faults_data()
    {
        QTest::addColumn<QString>("written");
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("kind");  // -1: a usage error
        QTest::addColumn<int>("amount");
        QTest::addColumn<quint8>("function");
        QTest::addColumn<quint32>("target");

        QTest::newRow("first record block") << "corrupt-crc" << 1 << int(FaultKind::CorruptCrc) << 0 << FUNCTION_MEMORY
                                            << RECORDS_AT;
        // The number after @ counts blocks from 0, so @3 lands 3 * 256 = 768 bytes past
        // RECORDS_AT; without @ the target is block 0.
        QTest::newRow("family 4 reads with 0x41")
            << "unplug@3" << 4 << int(FaultKind::Unplug) << 0 << FUNCTION_MEMORY_ALT << RECORDS_AT + 3 * 256;
        QTest::newRow("stall of a second by default")
            << "stall" << 6 << int(FaultKind::Stall) << 1000 << FUNCTION_MEMORY_ALT << RECORDS_AT;
        // The amount follows the colon and the block follows @: 4, then 2 * 256 = 512 bytes on.
        QTest::newRow("amount and block")
            << "wrong-size:4@2" << 2 << int(FaultKind::WrongSize) << 4 << FUNCTION_MEMORY << RECORDS_AT + 512;
        // In the rows with kind -1 the last three columns are only fillers, since faults() returns
        // before comparing them.
        QTest::newRow("a fault of the host's handle") << "read-failure" << 1 << -1 << 0 << quint8(0) << 0u;
        QTest::newRow("unknown name") << "melt" << 1 << -1 << 0 << quint8(0) << 0u;
        QTest::newRow("amount not a number") << "stall:soon" << 1 << -1 << 0 << quint8(0) << 0u;
        QTest::newRow("block missing") << "stall:10@" << 1 << -1 << 0 << quint8(0) << 0u;
    }
    void faults()
    {
        QFETCH(QString, written);
        QFETCH(int, family);
        QFETCH(int, kind);
        QFETCH(int, amount);
        QFETCH(quint8, function);
        QFETCH(quint32, target);

        if (kind < 0) {
            QVERIFY_THROWS_EXCEPTION(cli::UsageError, demo::parse_fault(written, family));
            return;
        }
        const sim::Fault fault = demo::parse_fault(written, family);
        QCOMPARE(int(fault.kind), kind);
        QCOMPARE(fault.amount, amount);
        QCOMPARE(fault.when.skip, 0);
        // Comparing with a filled optional also fails when the parser leaves the function or
        // target unset.
        QCOMPARE(fault.when.function, std::optional<quint8>(function));
        QCOMPARE(fault.when.target, std::optional<quint32>(target));
    }

    // The demo's names choose the instrument; --no-permission is the demo's
    // alone (a virtual device's node is opened as the system allows).
    void options()
    {
        // --fault may be repeated, and the faults keep the order of the command line.
        const demo::VirtualChoice choice =
            choose({"--family", "4", "--mode", "1", "--records", "120", "--older", "--no-wire-delay", "--interfaces",
                    "2", "--fault", "stall:300@1", "--fault", "unplug@4"});
        QCOMPARE(choice.instrument.family, 4);
        QCOMPARE(choice.instrument.mode, 1);
        QCOMPARE(choice.instrument.records, 120);
        QVERIFY(choice.instrument.older);
        QVERIFY(!choice.instrument.wire_delay);
        QCOMPARE(choice.interfaces, 2);
        QCOMPARE(choice.faults.size(), 2);
        QCOMPARE(choice.faults[0].kind, FaultKind::Stall);
        QCOMPARE(choice.faults[1].kind, FaultKind::Unplug);

        QCOMPARE(choose({"--refused", "low-firmware"}).instrument.refusal, std::optional(sim::Refusal::OldFirmware));
        QCOMPARE(choose({}).interfaces, 1);
        // The last case turns on the pairing: mode 1 is accepted with family 4 above but refused
        // with family 2.
        for (const QStringList &wrong : QList<QStringList>{{"--interfaces", "5"}, {"--no-permission"}, {"--family", "2", "--mode", "1"}})
            QVERIFY_THROWS_EXCEPTION(cli::UsageError, choose(wrong));
    }
};

QTEST_GUILESS_MAIN(TestVirtualOptions)
#include "tst_virtual_options.moc"
