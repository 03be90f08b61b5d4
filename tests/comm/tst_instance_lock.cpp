// Where the one-copy lock lives off Windows: a folder that the environment
// can't move (a scheduled job has no XDG_RUNTIME_DIR), made private to the
// user when the program makes it, and refused when someone else's.

#include "comm/single_instance.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace orvantis;

namespace {

// Uses lstat, so a link is described itself and not its target. The mask keeps the permission bits
// with setuid, setgid and sticky, and drops the file type. A failed call gives 0, which can't pass
// for the 0700 that folder() expects.
mode_t mode_of(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

}  // namespace

// Both candidate roots are handed to instance_lock_folder() as arguments, so folder() can build
// each starting situation inside a temporary folder and leave the real ones alone. The second test
// calls the functions without arguments and so works on the machine's real locations.
class TestInstanceLock : public QObject {
    Q_OBJECT

private slots:
    // `existing`: what is at <temp>/orvantis-<uid> beforehand.
    void folder_data()
    {
        QTest::addColumn<bool>("session");   // <run_user>/<uid> exists
        QTest::addColumn<QString>("existing");  // "", "folder 755", "link", "file"
        QTest::addColumn<QString>("expected");  // "session", "own", ""
        QTest::newRow("session folder") << true << "" << "session";
        QTest::newRow("no session: made private") << false << "" << "own";
        QTest::newRow("no session: own folder tightened") << false << "folder 755" << "own";
        QTest::newRow("no session: a link in its place") << false << "link" << "";
        QTest::newRow("no session: a file in its place") << false << "file" << "";
    }
    void folder()
    {
        QFETCH(bool, session);
        QFETCH(QString, existing);
        QFETCH(QString, expected);
        QTemporaryDir dir;
        const QString uid = QString::number(::getuid());
        const QString run_user = dir.filePath(QStringLiteral("run/user"));
        const QString temp = dir.filePath(QStringLiteral("tmp"));
        // The parent exists in every row; without a session only the `<uid>` folder below it is
        // missing.
        QVERIFY(QDir().mkpath(run_user));
        QVERIFY(QDir().mkpath(temp));
        const QString session_folder = QDir(run_user).filePath(uid);
        const QString own = QDir(temp).filePath(QStringLiteral("orvantis-") + uid);
        if (session)
            QVERIFY(QDir().mkpath(session_folder));
        if (existing == QLatin1String("folder 755")) {
            QVERIFY(QDir().mkpath(own));
            // The mode is set explicitly because the one mkpath() leaves depends on the umask.
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0755) == 0);
        } else if (existing == QLatin1String("link")) {
            // The link leads to a real folder of the same user, so code that followed it would
            // find nothing to object to. The refusal has to come from the link itself.
            QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("elsewhere"))));
            QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), own));
        } else if (existing == QLatin1String("file")) {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        const QString folder = instance_lock_folder(run_user, temp);
        if (expected == QLatin1String("session")) {
            QCOMPARE(folder, session_folder);
            // With a session folder at hand, nothing may be created in the temporary folder as a
            // side effect.
            QVERIFY(!QFileInfo::exists(own));
        } else if (expected == QLatin1String("own")) {
            QCOMPARE(folder, own);
            // The expected value comes to 0700, both for a folder just made and for the one that
            // started as 0755.
            QCOMPARE(mode_of(own), mode_t(S_IFDIR | 0700) & 07777);
        } else {
            QCOMPARE(folder, QString());
        }
    }

    // The window and a scheduled job name the same lock whatever their
    // XDG_RUNTIME_DIR says, or if there is none.
    void path_ignores_the_runtime_folder()
    {
        // Cleared so that a value from the caller's environment can't influence the paths. The
        // environment changes of this test aren't undone and last for the rest of the process.
        qunsetenv("ORVANTIS_LOCK_DIR");
        QTemporaryDir dir;
        QStringList paths;
        // Two different runtime folders, then none. The folders exist with mode 0700, as a real
        // runtime folder would, so they can't be passed over merely for being missing or too open.
        for (const QString &runtime : {dir.filePath(QStringLiteral("a")), dir.filePath(QStringLiteral("b")), QString()}) {
            if (runtime.isEmpty()) {
                qunsetenv("XDG_RUNTIME_DIR");
            } else {
                QVERIFY(QDir().mkpath(runtime));
                QVERIFY(::chmod(QFile::encodeName(runtime).constData(), 0700) == 0);
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
            }
            paths.append(instance_lock_path());
        }
        QVERIFY(!paths[0].isEmpty());
        QCOMPARE(paths[1], paths[0]);
        QCOMPARE(paths[2], paths[0]);
        QCOMPARE(paths[0], QDir(instance_lock_folder()).filePath(QStringLiteral("orvantis.lock")));
        // Equal paths alone don't show where the lock is; this also rules out that it lies in one
        // of the runtime folders made above.
        QVERIFY2(!paths[0].startsWith(dir.path()), qPrintable(paths[0]));
    }
};

QTEST_GUILESS_MAIN(TestInstanceLock)
#include "tst_instance_lock.moc"
