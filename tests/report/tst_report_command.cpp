// --report as a script runs it: the demo program in a cleaned environment
// (no DISPLAY, no WAYLAND_DISPLAY, no QT_QPA_PLATFORM, as over SSH) over its
// simulated instrument, with the wire's timing on and off; the PDF read
// back with pdfinfo and pdftotext.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests start the demo program as a child process and judge it only from outside: exit code,
// stderr, the PDF it wrote and the files left in the folder. One data-driven test covers reports
// that succeed, the other command lines that are refused, and both go through the same launcher.
// Each row gets its own temporary folder. The child's home, runtime and lock folder is the
// subfolder "run" in it, which the closing checks don't see because they list files and not
// folders.
const QString DEMO = QStringLiteral(ORVANTIS_DEMO_EXECUTABLE);
const QByteArray OLD_CONTENT("what was there before\n");

struct Finished {
    // Stays -1 when the program can't start, times out or crashes, so it equals neither the 0 nor
    // the 64 the tests expect.
    int code = -1;
    QString out;
    QString err;
};

Finished run(const QStringList &arguments, const QString &runtime)
{
    QDir().mkpath(runtime);
    // The XDG rules want a runtime folder that its owner alone can enter, and mkpath leaves the
    // mode to the umask.
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Starts empty, so the child sees just the variables inserted below and nothing of the desktop
    // session running the test.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin"));
    environment.insert(QStringLiteral("HOME"), runtime);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    environment.insert(QStringLiteral("ORVANTIS_LOCK_DIR"), runtime);
    // Makes Chinese the language of the rows that pass no --language; their expected messages rely
    // on it.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("zh_CN.UTF-8"));
    const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
    // A demo built with sanitizers keeps the options the test itself was started with.
    for (const QString &name : {QStringLiteral("ASAN_OPTIONS"), QStringLiteral("UBSAN_OPTIONS"), QStringLiteral("LSAN_OPTIONS")})
        if (here.contains(name))
            environment.insert(name, here.value(name));
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(DEMO, arguments);
    Finished finished;
    // Waits up to four minutes, as paced rows take the wire's time. A crash counts as finished,
    // hence the check of the exit status too. On this path the output is dropped and the defaults
    // are returned.
    if (!process.waitForFinished(240000) || process.exitStatus() != QProcess::NormalExit) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.code = process.exitCode();
    finished.out = QString::fromUtf8(process.readAllStandardOutput());
    finished.err = QString::fromUtf8(process.readAllStandardError());
    return finished;
}

QString pdfinfo(const QString &pdf)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("pdfinfo")), {pdf});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// "Pages:          4" gives 4. Without such a line, as when pdfinfo printed nothing, the result is
// -1, which no row expects.
int pages_of(const QString &info)
{
    const QRegularExpressionMatch match = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    return match.hasMatch() ? match.captured(1).toInt() : -1;
}

}  // namespace

class TestReportCommand : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writes_the_report_data();
    void writes_the_report();
    void usage_errors_data();
    void usage_errors();
};

// A skip here skips the whole class, the usage errors included.
void TestReportCommand::initTestCase()
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfinfo")).isEmpty())
        QSKIP("pdfinfo (poppler-utils) is not installed: the report can't be read back");
}

// The page counts are one summary page plus one per record, except for family 6, which has the
// summary alone: 5 records of family 1 make 6 pages.
void TestReportCommand::writes_the_report_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("paper");    // how pdfinfo's page size ends
    QTest::addColumn<QString>("told");     // a line of stderr
    QTest::addColumn<bool>("replacing");   // a file of mode 0640 is at the path first

    QTest::newRow("family 4, paced like USB")
        << QStringList{"--family", "4", "--records", "3", "--page", "a4"} << 4 << "(A4)"
        << "已将 3 条记录的报告写入" << false;
    // Starting at record 2 of 3 leaves two records, so 1 + 2 = 3 pages, and the message counts 2.
    QTest::newRow("family 4 from record 2, English, Letter, paced like USB")
        << QStringList{"--family", "4", "--records", "3", "--from", "2", "--language", "en", "--page", "letter"} << 3
        << "(letter)" << "Wrote the report of 2 records to" << false;
    QTest::newRow("family 6: the summary alone, paced like USB")
        << QStringList{"--family", "6", "--records", "3", "--page=a4"} << 1 << "(A4)" << "已将 3 条记录的报告写入"
        << false;
    QTest::newRow("family 1 over an existing file, no wire delay")
        << QStringList{"--family", "1", "--records", "5", "--no-wire-delay", "--page", "A4"} << 6 << "(A4)"
        << "已将 5 条记录的报告写入" << true;
}

void TestReportCommand::writes_the_report()
{
    QFETCH(QStringList, options);
    QFETCH(int, pages);
    QFETCH(QString, paper);
    QFETCH(QString, told);
    QFETCH(bool, replacing);

    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("report.pdf"));
    if (replacing) {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(OLD_CONTENT);
        old.close();
        // Under the common umask 022 a new file would get 0644, so finding 0640 afterwards shows
        // the mode was carried over.
        QVERIFY(old.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    }
    const Finished finished = run(QStringList{"--report", pdf} + options, dir.filePath(QStringLiteral("run")));
    QVERIFY2(finished.code == 0, qPrintable(finished.err));
    QVERIFY2(finished.err.contains(told), qPrintable(finished.err));
    const QString info = pdfinfo(pdf);
    QCOMPARE(pages_of(info), pages);
    // The parentheses in "(A4)" are escaped to match literally, and [^\n]* keeps the match on the
    // page size line.
    QVERIFY2(info.contains(QRegularExpression(QStringLiteral("Page size:[^\\n]*") + QRegularExpression::escape(paper))),
             qPrintable(info));
    // Qt also reports what the current user may do as the User flags; they are masked out so that
    // the owner, group and other bits alone are compared.
    if (replacing)  // replaced the way every file is: the user's mode kept
        QCOMPARE(QFile::permissions(pdf) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    // Nothing else is left beside it.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"report.pdf"});
}

// In the arguments %1 stands for the row's temporary folder, which doesn't exist yet when the rows
// are built.
void TestReportCommand::usage_errors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("err");

    QTest::newRow("not a .pdf") << QStringList{"--report", "%1/out.xls"} << "the report FILE must end in .pdf";
    QTest::newRow("with --export") << QStringList{"--report", "%1/out.pdf", "--export", "%1/out.csv"}
                                   << "--export and --report can't be used together";
    QTest::newRow("with --format") << QStringList{"--report", "%1/out.pdf", "--format", "csv"}
                                   << "--format doesn't go with --report";
    QTest::newRow("an unknown paper") << QStringList{"--report", "%1/out.pdf", "--page", "a5"}
                                      << "--page must be a4 or letter: a5";
    QTest::newRow("--page without --report") << QStringList{"--export", "%1/out.csv", "--page", "a4"}
                                             << "--page goes with --report";
    QTest::newRow("standard output") << QStringList{"--report", "-"} << "--report needs a value, not -";
}

void TestReportCommand::usage_errors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, err);
    QTemporaryDir dir;
    for (QString &argument : arguments)
        argument.replace(QStringLiteral("%1"), dir.path());
    // English is forced over the Chinese LANG, since the expected messages are English.
    const Finished finished =
        run(arguments + QStringList{"--language", "en", "--no-wire-delay"}, dir.filePath(QStringLiteral("run")));
    // 64 is EX_USAGE of sysexits.h, which tells a wrong command line from other failures.
    QCOMPARE(finished.code, 64);
    QVERIFY2(finished.err.contains(err), qPrintable(finished.err));
    // A refused command line must leave no output file, not even the one named by a valid
    // --export.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList());
}

QTEST_MAIN(TestReportCommand)
#include "tst_report_command.moc"
