// The real program started as a user would: copied with an incomplete
// resource tree it must stop with a message that names the file and what is
// wrong, and a non-zero exit code; a second copy is refused while one runs,
// and a lock left behind by a crashed one blocks nothing, whatever runtime
// folder (XDG_RUNTIME_DIR) each copy has. Every run gets its own lock folder
// (ORVANTIS_LOCK_DIR), so that parallel test runs never refuse each other. On
// Windows one copy at a time is a named mutex of the session, which a test
// can't give a folder of its own: the Windows stage of the test script checks
// it with the installed layout instead.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

class TestStartup : public QObject {
    Q_OBJECT

private:
    // Offscreen, with `runtime` as its runtime folder and the lock's folder
    // (made private to the user); with `runtime_folder` another runtime
    // folder, none when empty.
    static QProcessEnvironment environment_for(const QString &runtime, std::optional<QString> runtime_folder = {})
    {
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("ORVANTIS_LOCK_DIR"), runtime);
        const QString folder = runtime_folder.value_or(runtime);
        if (folder.isEmpty()) {
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        } else {
            QDir().mkpath(folder);
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        }
        return environment;
    }

    // The pid written in the lock file, or 0.
    static qint64 lock_holder(const QString &runtime)
    {
        QFile lock(QDir(runtime).filePath(QStringLiteral("orvantis.lock")));
        if (!lock.open(QIODevice::ReadOnly))
            return 0;
        return lock.readLine().trimmed().toLongLong();
    }

    // The real program, running until the test kills it.
    static std::unique_ptr<QProcess> start_running(const QString &runtime, std::optional<QString> runtime_folder = {})
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(environment_for(runtime, runtime_folder));
        process->start(QStringLiteral(ORVANTIS_EXECUTABLE), {});
        return process;
    }

    static void stop(QProcess &process)
    {
        process.kill();
        process.waitForFinished(30000);
    }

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

    // What the copied program needs beside it to start at all: on Windows
    // its DLLs and Qt's platform plugins (Linux finds the libraries by path).
    static bool copy_runtime(const QString &to)
    {
#ifdef Q_OS_WIN
        const QDir bin = QFileInfo(QStringLiteral(ORVANTIS_EXECUTABLE)).dir();
        for (const QFileInfo &dll : bin.entryInfoList({QStringLiteral("*.dll")}, QDir::Files)) {
            if (!QFile::copy(dll.filePath(), QDir(to).filePath(dll.fileName())))
                return false;
        }
        return copy_tree(bin.filePath(QStringLiteral("platforms")), QDir(to).filePath(QStringLiteral("platforms")));
#else
        Q_UNUSED(to);
        return true;
#endif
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
#ifndef Q_OS_WIN  // a link there is a shell shortcut, which no process starts
        QTest::newRow("stylesheet missing, started through a link")
            << "ui/psblue.css" << QByteArray() << true << "File: %1/ui/psblue.css\n";
#endif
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
        const QString program = QDir(home).filePath(QFileInfo(QStringLiteral(ORVANTIS_EXECUTABLE)).fileName());
        QVERIFY(QFile::copy(QStringLiteral(ORVANTIS_EXECUTABLE), program));
        QVERIFY(copy_runtime(home));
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
        process.setProcessEnvironment(environment_for(dir.filePath(QStringLiteral("runtime"))));
        process.start(start, {});
        QVERIFY(process.waitForFinished(60000));
        // UTF-8 (as the command line writes), lines ended by "\r\n" on Windows.
        const QString error = QString::fromUtf8(process.readAllStandardError()).remove(QLatin1Char('\r'));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 2);
        QVERIFY2(error.contains(QDir::toNativeSeparators(message.arg(home))), qPrintable(error));
        QVERIFY2(error.contains(QStringLiteral("the program can't start")), qPrintable(error));
    }

#ifndef Q_OS_WIN
    // Offscreen, the refusal is a line on stderr instead of a box; the first
    // copy goes on undisturbed.
    void second_instance_refused()
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const std::unique_ptr<QProcess> first = start_running(runtime);
        QVERIFY(first->waitForStarted(30000));
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(runtime), first->processId(), 30000);

        QProcess second;
        second.setProcessEnvironment(environment_for(runtime));
        second.start(QStringLiteral(ORVANTIS_EXECUTABLE), {});
        const bool finished = second.waitForFinished(60000);
        const QString error = QString::fromLocal8Bit(second.readAllStandardError());
        const bool first_running = first->state() == QProcess::Running;
        const bool first_holds = lock_holder(runtime) == first->processId();
        stop(*first);
        QVERIFY(finished);
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(error.contains(QStringLiteral("Device already opened!\n")), qPrintable(error));
        QVERIFY(first_running);
        QVERIFY(first_holds);
    }

    // The window and a scheduled job (no runtime folder at all) or a copy
    // with another runtime folder: the second is refused all the same.
    void runtime_folder_does_not_move_the_lock_data()
    {
        QTest::addColumn<bool>("second_has_one");
        QTest::newRow("another runtime folder") << true;
        QTest::newRow("no runtime folder") << false;
    }
    void runtime_folder_does_not_move_the_lock()
    {
        QFETCH(bool, second_has_one);
        QTemporaryDir dir;
        const QString lock_folder = dir.filePath(QStringLiteral("lock"));
        const QString first_runtime = dir.filePath(QStringLiteral("first"));
        const std::unique_ptr<QProcess> first = start_running(lock_folder, first_runtime);
        QVERIFY(first->waitForStarted(30000));
        // Wherever it put its lock.
        QTRY_VERIFY_WITH_TIMEOUT(
            lock_holder(lock_folder) == first->processId() || lock_holder(first_runtime) == first->processId(), 30000);

        QProcess second;
        second.setProcessEnvironment(
            environment_for(lock_folder, second_has_one ? dir.filePath(QStringLiteral("second")) : QString()));
        second.start(QStringLiteral(ORVANTIS_EXECUTABLE), {});
        const bool finished = second.waitForFinished(20000);
        const QString error = QString::fromLocal8Bit(second.readAllStandardError());
        if (!finished)
            stop(second);
        const bool first_running = first->state() == QProcess::Running;
        stop(*first);
        QVERIFY2(finished, "the second copy was not refused");
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(error.contains(QStringLiteral("Device already opened!\n")), qPrintable(error));
        QVERIFY(first_running);
    }

    // A copy that crashed (killed outright) leaves its lock file behind; the
    // next start takes it over at once.
    void stale_lock_taken_over()
    {
        QTemporaryDir dir;
        const QString runtime = dir.filePath(QStringLiteral("runtime"));
        const std::unique_ptr<QProcess> crashed = start_running(runtime);
        QVERIFY(crashed->waitForStarted(30000));
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(runtime), crashed->processId(), 30000);
        const qint64 crashed_pid = crashed->processId();
        stop(*crashed);
        QCOMPARE(lock_holder(runtime), crashed_pid);  // left behind

        const std::unique_ptr<QProcess> next = start_running(runtime);
        QVERIFY(next->waitForStarted(30000));
        const qint64 next_pid = next->processId();
        QTRY_COMPARE_WITH_TIMEOUT(lock_holder(runtime), next_pid, 30000);
        const bool running = next->state() == QProcess::Running;
        stop(*next);
        QVERIFY(running);
    }
#endif
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
