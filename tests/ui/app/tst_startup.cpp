// The real program, copied with an incomplete resource tree, must stop with
// a message that names the file and what is wrong, and a non-zero exit code.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestStartup : public QObject {
    Q_OBJECT

private:
    static bool copy_tree(const QString &from, const QString &to)
    {
        QDir().mkpath(to);
        const QDir source(from);
        for (const QFileInfo &entry : source.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            const QString target = QDir(to).filePath(entry.fileName());
            if (entry.isDir() ? !copy_tree(entry.filePath(), target) : !QFile::copy(entry.filePath(), target))
                return false;
        }
        return true;
    }

private slots:
    void configuration_failure_reported_data()
    {
        QTest::addColumn<QString>("broken");   // file replaced or removed in the copied tree
        QTest::addColumn<QByteArray>("content");  // empty: removed
        QTest::addColumn<bool>("via_link");   // started through a symbolic link elsewhere
        QTest::addColumn<QString>("message");  // %1 = the copied program's folder

        QTest::newRow("stylesheet missing")
            << "ui/psblue.css" << QByteArray() << false
            << "File: %1/ui/psblue.css\nProblem: the stylesheet is missing or can't be opened";
        QTest::newRow("stylesheet missing, started through a link")
            << "ui/psblue.css" << QByteArray() << true << "File: %1/ui/psblue.css\n";
        QTest::newRow("stylesheet not UTF-8")
            << "ui/psblue.css" << QByteArray("QWidget {}\n/* \xE9t\xE9 */\n") << false
            << "File: %1/ui/psblue.css\nLine: 2\nProblem: bytes that are not UTF-8";
        QTest::newRow("model override beside the program broken")
            << "meterno" << QByteArray("[m]\nMeterNo = 3011\nUIIndex = 1 ; family\nVersion = 100\n") << false
            << "File: %1/meterno\nLine: 3\nProblem: UIIndex = \"1 ; family\" in section [m] is not a decimal integer";
    }
    void configuration_failure_reported()
    {
        QFETCH(QString, broken);
        QFETCH(QByteArray, content);
        QFETCH(bool, via_link);
        QFETCH(QString, message);

        QTemporaryDir dir;
        const QString home = dir.filePath(QStringLiteral("app"));
        QVERIFY(copy_tree(QStringLiteral(ORVANTIS_SOURCE_RESOURCES), home));
        const QString program = QDir(home).filePath(QStringLiteral("orvantis"));
        QVERIFY(QFile::copy(QStringLiteral(ORVANTIS_EXECUTABLE), program));
        QFile::remove(QDir(home).filePath(broken));
        if (!content.isEmpty()) {
            QFile file(QDir(home).filePath(broken));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        QString start = program;
        if (via_link) {
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("elsewhere")));
            start = dir.filePath(QStringLiteral("elsewhere/orvantis"));
            QVERIFY(QFile::link(program, start));
        }

        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(start, {});
        QVERIFY(process.waitForFinished(60000));
        const QString error = QString::fromLocal8Bit(process.readAllStandardError());
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(error.contains(message.arg(home)), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("the program can't start")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
