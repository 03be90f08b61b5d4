// The claim on the instrument's node, over temporary files standing in for
// the node: a second open of it (another program of any user, or another
// transport in this one) can't take it, and a transport that finds it held
// leaves the node alone. The other program is util-linux's flock(1).

#include "comm/linker_usb.h"
#include "comm/node_lock.h"
#include "tests/support/node_holder.h"
#include "tests/support/scripted_hid.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

using namespace orvantis;
using orvantis::test::ScriptedHid;

namespace {

// A file standing in for the node /dev/hidrawN.
QByteArray make_node(const QTemporaryDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("hidraw0"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        qFatal("can't make %s", qPrintable(path));
    return QFile::encodeName(path);
}

// flock(1) on `node`: without waiting, running `true`; the exit code, 9 when
// the node is held.
int other_program_claims(const QByteArray &node)
{
    QProcess flock;
    flock.start(QStringLiteral("flock"), {QStringLiteral("--nonblock"), QStringLiteral("--conflict-exit-code"),
                                          QStringLiteral("9"), QFile::decodeName(node), QStringLiteral("true")});
    if (!flock.waitForFinished(30000) || flock.exitStatus() != QProcess::NormalExit)
        return -1;
    return flock.exitCode();
}

// The HidError behind a failed open, or nothing.
std::optional<HidError> hid_cause(const CommunicationError &error)
{
    try {
        if (error.cause())
            std::rethrow_exception(error.cause());
    } catch (const HidError &cause) {
        return cause;
    } catch (...) {
    }
    return std::nullopt;
}

}  // namespace

class TestNodeLock : public QObject {
    Q_OBJECT

private slots:
    // Held here: a second claim, here or by another program, is refused
    // without waiting; once released, both can take it.
    void second_claim_refused()
    {
        QTemporaryDir dir;
        const QByteArray node = make_node(dir);
        auto first = std::make_unique<NodeLock>(node);
        QVERIFY(first->held());

        bool refused = false;
        try {
            NodeLock second(node);
        } catch (const HidError &error) {
            refused = true;
            QVERIFY(error.in_use());
            QCOMPARE(error.error_number(), EWOULDBLOCK);
            QCOMPARE(error.path(), node);
            QVERIFY(!error.permission_denied());
        }
        QVERIFY(refused);
        QCOMPARE(other_program_claims(node), 9);

        first.reset();
        QCOMPARE(other_program_claims(node), 0);
        QVERIFY(NodeLock(node).held());
    }

    // Held by another program: refused here until that program ends.
    void held_by_another_program()
    {
        QTemporaryDir dir;
        const QByteArray node = make_node(dir);
        test::NodeHolder holder;
        QVERIFY(holder.hold(QFile::decodeName(node)));

        QVERIFY_THROWS_EXCEPTION(HidError, NodeLock{node});
        holder.release();
        QVERIFY(NodeLock(node).held());
    }

    // A path that names no file (a backend's own kind of path) holds nothing
    // and refuses nothing.
    void path_that_is_no_file()
    {
        QVERIFY(!NodeLock("sim:0").held());
        QVERIFY(!NodeLock(QByteArray()).held());
        QTemporaryDir dir;
        QVERIFY(!NodeLock(QFile::encodeName(dir.filePath(QStringLiteral("gone")))).held());
        NodeLock moved = NodeLock(make_node(dir));
        QVERIFY(moved.held());
        NodeLock target;
        target = std::move(moved);
        QVERIFY(target.held());
        QVERIFY(!moved.held());  // NOLINT(bugprone-use-after-move): a moved-from lock holds nothing
    }

    // Two transports over one node: the second open fails as "in use" and
    // never opens the interface; once the first closes, it opens.
    void transport_holds_the_node()
    {
        QTemporaryDir dir;
        const QByteArray node = make_node(dir);
        ScriptedHid first_backend, second_backend;
        first_backend.with_state([&](ScriptedHid::State &s) { s.paths = {node}; });
        second_backend.with_state([&](ScriptedHid::State &s) { s.paths = {node}; });
        LinkerUSB first(first_backend), second(second_backend);

        first.open();
        QCOMPARE(other_program_claims(node), 9);
        bool refused = false;
        try {
            second.open();
        } catch (const CommunicationError &error) {
            refused = true;
            const std::optional<HidError> cause = hid_cause(error);
            QVERIFY(cause);
            QVERIFY(cause->in_use());
            QCOMPARE(cause->path(), node);
        }
        QVERIFY(refused);
        QVERIFY(!second.connected());
        QVERIFY(second_backend.opened().isEmpty());

        first.close();
        QCOMPARE(other_program_claims(node), 0);
        second.open();
        QVERIFY(second.connected());
        QCOMPARE(other_program_claims(node), 9);
        second.close();
        QCOMPARE(other_program_claims(node), 0);
    }
};

QTEST_GUILESS_MAIN(TestNodeLock)
#include "tst_node_lock.moc"
