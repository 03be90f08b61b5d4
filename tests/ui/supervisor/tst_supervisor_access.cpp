// Attempts whose open or set-up fails, as the user sees them: the notice at
// the third failure, the line on stderr and the lamp with its tooltip. A node
// the user may not open adds the remedy to all three; every other failure
// keeps the plain texts. A node that another program holds is said as another
// copy running.

#include "sim/sim_instrument.h"
#include "support/node_holder.h"
#include "support/scripted_prompt.h"
#include "ui/main_window.h"
#include "ui/pages/records_page.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace orvantis;
using LinkState = MainWindow::LinkState;
using OpenFailure = sim::SimInstrument::OpenFailure;

namespace {

const QString KEY_INFO_CN = QStringLiteral("读取关键信息失败!");
const QString NO_PERMISSION_CN = QStringLiteral("无权限打开仪器（/dev/hidraw0）：请安装 udev 规则，详见 README。");
const QString NO_PERMISSION_EN =
    QStringLiteral("No permission to open the instrument (/dev/hidraw0): install the udev rule, see the README.");

// Everything written to standard error while it lives.
class StderrCapture {
public:
    StderrCapture() : _file(std::tmpfile())
    {
        std::fflush(stderr);
        _saved = ::dup(STDERR_FILENO);
        if (_file)
            ::dup2(::fileno(_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        std::fflush(stderr);
        ::dup2(_saved, STDERR_FILENO);
        ::close(_saved);
        if (_file)
            std::fclose(_file);
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;

    QString text() const
    {
        std::fflush(stderr);
        if (!_file)
            return {};
        QByteArray bytes;
        std::rewind(_file);
        char chunk[4096];
        while (const size_t got = std::fread(chunk, 1, sizeof chunk, _file))
            bytes.append(chunk, qsizetype(got));
        std::fseek(_file, 0, SEEK_END);
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE *_file;
    int _saved = -1;
};

bool lamp_off(const MainWindow &window)
{
    // Through a pixmap as the window shows it: the round trip via premultiplied
    // alpha rounds differently on different processors.
    const QImage off = QPixmap(resource_path(QStringLiteral("image/led_off.png"))).toImage();
    return !off.isNull() && window.status->pixmap().toImage() == off;
}

enum class Setup { PermissionDenied, OtherOpenError, EnumerationFails, UnitBeyondTable };

// An instrument whose paths read like device nodes, failing the given way.
std::unique_ptr<sim::SimInstrument> failing(Setup setup)
{
    sim::SimConfig config = sim::make_instrument(1, 0, 0);
    if (setup == Setup::UnitBeyondTable)
        config.units = QList<quint16>(60, 250);
    auto instrument = std::make_unique<sim::SimInstrument>(config);
    instrument->set_wire_timing(false);
    instrument->set_path_prefix("/dev/hidraw");
    if (setup == Setup::PermissionDenied)
        instrument->set_open_failure(OpenFailure::PermissionDenied);
    else if (setup == Setup::OtherOpenError)
        instrument->set_open_failure(OpenFailure::Other);
    else if (setup == Setup::EnumerationFails)
        instrument->set_enumeration_fails(true);
    return instrument;
}

}  // namespace

class TestSupervisorAccess : public QObject {
    Q_OBJECT

private slots:
    void init() { _prompt = std::make_unique<test::ScriptedPrompt>(); }
    void cleanup() { _prompt.reset(); }

    void open_failures_data()
    {
        QTest::addColumn<int>("setup");
        QTest::addColumn<QString>("notice");       // at the third failure; empty: none
        QTest::addColumn<QString>("stderr_line");  // empty: nothing of ours on stderr
        QTest::addColumn<int>("lamp");

        QTest::newRow("permission denied") << int(Setup::PermissionDenied) << KEY_INFO_CN + "\n" + NO_PERMISSION_CN
                                           << NO_PERMISSION_CN << int(LinkState::NoPermission);
        QTest::newRow("another open error")
            << int(Setup::OtherOpenError) << KEY_INFO_CN << QString() << int(LinkState::Disconnected);
        // A failing enumeration counts as an absent instrument: no attempt at all.
        QTest::newRow("enumeration failing")
            << int(Setup::EnumerationFails) << QString() << QString() << int(LinkState::Disconnected);
        QTest::newRow("unit number beyond the unit table")
            << int(Setup::UnitBeyondTable) << KEY_INFO_CN << QString() << int(LinkState::Disconnected);
    }
    void open_failures()
    {
        QFETCH(int, setup);
        QFETCH(QString, notice);
        QFETCH(QString, stderr_line);
        QFETCH(int, lamp);

        const auto instrument = failing(Setup(setup));
        MainWindow window(*instrument);
        window.timer->stop();
        StderrCapture err;
        for (int attempt = 1; attempt <= 5; ++attempt) {
            window.poll();
            QCOMPARE(_prompt->asked.size(), attempt >= 3 && !notice.isEmpty() ? 1 : 0);
        }
        if (!notice.isEmpty()) {
            const test::ScriptedPrompt::Asked &asked = _prompt->asked.first();
            QCOMPARE(asked.text, notice);
            // Refused access: a warning that adds the node and the remedy,
            // each on a line of its own; other failures an information box.
            if (Setup(setup) == Setup::PermissionDenied) {
                QCOMPARE(asked.kind, test::ScriptedPrompt::Kind::Warning);
                QCOMPARE(asked.whole_lines,
                         QStringList({QStringLiteral("/dev/hidraw0"), MainWindow::permission_fix_command()}));
            } else {
                QCOMPARE(asked.kind, test::ScriptedPrompt::Kind::Information);
            }
        }

        const QString written = err.text();
        if (stderr_line.isEmpty()) {
            QVERIFY2(!written.contains(QStringLiteral("无权限")) && !written.contains(QStringLiteral("permission")),
                     qPrintable(written));
        } else {
            QCOMPARE(written.count(stderr_line + "\n"), 1);  // once, for five failures
        }

        QVERIFY(!window.ready());
        QVERIFY(lamp_off(window));
        QCOMPARE(int(window.link_state()), lamp);
        const QString tooltip = MainWindow::link_state_text(LinkState(lamp), true);
        QCOMPARE(window.status->toolTip(), tooltip);
        QCOMPARE(window.status->accessibleName(), tooltip);
        QCOMPARE(window.page->sn->text(), QString());
    }

    // The command in the notice: udev's reload where the rule is already in
    // one of udev's folders; else the installed rule copied there first.
    void permission_fix_command_data()
    {
        QTest::addColumn<QString>("rule_in");  // "udev", "elsewhere", "nowhere"
        QTest::addColumn<QString>("expected");  // %1: the installed rule's path
        const QString reload = QStringLiteral("sudo udevadm control --reload-rules && sudo udevadm trigger");
        QTest::newRow("rule where udev reads it") << "udev" << reload;
        QTest::newRow("rule only beside the program")
            << "elsewhere" << QStringLiteral("sudo cp %1 /etc/udev/rules.d/ && ") + reload;
        QTest::newRow("rule in a folder with a space")
            << "with space" << QStringLiteral("sudo cp '%1' /etc/udev/rules.d/ && ") + reload;
    }
    void permission_fix_command()
    {
        QFETCH(QString, rule_in);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString udev = dir.filePath(QStringLiteral("etc/udev/rules.d"));
        const QString shipped = dir.filePath(rule_in == QLatin1String("with space") ? QStringLiteral("my prefix/lib")
                                                                                     : QStringLiteral("prefix/lib"));
        QVERIFY(QDir().mkpath(udev) && QDir().mkpath(shipped));
        const QString installed = shipped + QStringLiteral("/70-orvantis.rules");
        QFile(installed).open(QIODevice::WriteOnly);
        if (rule_in == QLatin1String("udev"))
            QFile(udev + QStringLiteral("/70-orvantis.rules")).open(QIODevice::WriteOnly);
        QCOMPARE(MainWindow::permission_fix_command({udev}, installed), expected.arg(installed));
    }

    // The stderr line and the notice come again only after a poll has seen
    // the instrument gone; a removal notification alone is not enough.
    void permission_line_again_after_absence()
    {
        const auto instrument = failing(Setup::PermissionDenied);
        MainWindow window(*instrument);
        window.timer->stop();
        StderrCapture err;
        window.poll();
        window._usb_hotplug(QStringLiteral("removal"));
        QCOMPARE(window.link_state(), LinkState::Disconnected);
        window.poll();
        window.poll();
        QCOMPARE(err.text().count(NO_PERMISSION_CN), 1);
        QCOMPARE(_prompt->asked.size(), 1);

        instrument->unplug();
        window.poll();
        QCOMPARE(window.link_state(), LinkState::Disconnected);
        instrument->plug();
        window.page->set_language(false);  // the line follows the page's language
        window.poll();
        QCOMPARE(err.text().count(NO_PERMISSION_EN), 1);
        window.poll();
        window.poll();
        QCOMPARE(_prompt->asked.size(), 2);
        QCOMPARE(_prompt->asked.last().text, QStringLiteral("Failed to read key infomation!\n") + NO_PERMISSION_EN);
        QCOMPARE(_prompt->asked.last().title, QStringLiteral("Tip"));
    }

    // The lamp's words follow the language buttons and the link.
    void lamp_speaks_the_page_language()
    {
        const auto instrument = failing(Setup::PermissionDenied);
        MainWindow window(*instrument);
        window.timer->stop();
        QCOMPARE(window.status->toolTip(), QStringLiteral("未连接仪器"));
        QTest::mouseClick(window.en, Qt::LeftButton);
        QCOMPARE(window.status->toolTip(), QStringLiteral("No instrument connected"));
        {
            StderrCapture err;
            window.poll();
        }
        QCOMPARE(window.status->toolTip(), QStringLiteral("Instrument found, but no permission to open it"));
        QTest::mouseClick(window.zh, Qt::LeftButton);
        QCOMPARE(window.status->toolTip(), QStringLiteral("已找到仪器，但无权限打开"));
        QCOMPARE(window.status->accessibleName(), QStringLiteral("已找到仪器，但无权限打开"));

        // The rule is installed: the next attempt succeeds.
        instrument->set_open_failure(OpenFailure::None);
        window.poll();
        QVERIFY(window.ready());
        QCOMPARE(window.link_state(), LinkState::Connected);
        QCOMPARE(window.status->toolTip(), QStringLiteral("仪器已连接"));
        QTest::mouseClick(window.en, Qt::LeftButton);
        QCOMPARE(window.status->toolTip(), QStringLiteral("Instrument connected"));
        QCOMPARE(window.status->accessibleName(), QStringLiteral("Instrument connected"));
    }

    // Another program (a second copy of any user, a scheduled job) holds the
    // instrument's node: "Warn" / "Device already opened!" once, on stderr
    // too, the instrument never asked anything and no failure notice however
    // many polls; once the other lets go, the next poll takes the instrument.
    // Said again only after the instrument was seen absent.
    void node_held_by_another_program()
    {
#ifndef Q_OS_LINUX
        QSKIP("the instrument's node carries a lock on Linux only");
#endif
        QTemporaryDir dir;
        sim::SimInstrument instrument(sim::make_instrument(1, 0, 3));
        instrument.set_wire_timing(false);
        instrument.set_path_prefix(QFile::encodeName(dir.filePath(QStringLiteral("hidraw"))));
        test::NodeHolder other;
        QVERIFY(other.hold(dir.filePath(QStringLiteral("hidraw0"))));

        MainWindow window(instrument);
        window.timer->stop();
        StderrCapture err;
        for (int attempt = 1; attempt <= 5; ++attempt)
            window.poll();
        QCOMPARE(_prompt->asked.size(), 1);
        QCOMPARE(_prompt->asked[0].title, QStringLiteral("Warn"));
        QCOMPARE(_prompt->asked[0].text, QStringLiteral("Device already opened!"));
        QCOMPARE(err.text().count(QStringLiteral("Device already opened!\n")), 1);
        QVERIFY(!window.ready());
        QVERIFY(instrument.request_log().isEmpty());

        other.release();
        window.poll();
        QVERIFY(window.ready());
        QCOMPARE(_prompt->asked.size(), 1);

        // Taken again after a pull and a replug: said again.
        instrument.unplug();
        window.poll();
        QVERIFY(other.hold(dir.filePath(QStringLiteral("hidraw0"))));
        instrument.plug();
        window.poll();
        window.poll();
        QCOMPARE(_prompt->asked.size(), 2);
        QCOMPARE(_prompt->asked[1].text, QStringLiteral("Device already opened!"));
    }

private:
    std::unique_ptr<test::ScriptedPrompt> _prompt;
};

QTEST_MAIN(TestSupervisorAccess)
#include "tst_supervisor_access.moc"
