// The one writer of files: both of its ways of naming the temporary file
// (after the target, or a short name of its own for names of 249 bytes and
// more) give the same mode, write through symbolic links, keep or replace a
// file on request, and fail with the system's reason, leaving the old file
// and nothing else.

#include "records/atomic_file.h"
#include "tests/support/file_size_limit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace orvantis;

namespace {

const QByteArray OLD("the old contents");
const QByteArray NEW("the new contents, longer than the old ones");

// A name of `bytes` bytes ending in ".csv".
QString name_of(int bytes) { return QString(bytes - 4, QLatin1Char('n')) + QStringLiteral(".csv"); }

QByteArray file_bytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_plain(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// errno's text; 0: a path that is not a regular file. (Windows' own texts
// are taken as they come, so there it goes unused.)
[[maybe_unused]] QString reason(int error)
{
    return error == 0 ? QStringLiteral("not a regular file") : QString::fromLocal8Bit(std::strerror(error));
}

#ifndef Q_OS_WIN
// The umask of this process for its lifetime.
class Umask {
public:
    explicit Umask(mode_t mask) : _previous(::umask(mask)) {}
    ~Umask() { ::umask(_previous); }
    Umask(const Umask &) = delete;
    Umask &operator=(const Umask &) = delete;

private:
    mode_t _previous;
};

// Runs `work` as a user other than root when this process is root (root
// may write read-only files and folders): in a child process that gave root
// up for "nobody". What `work` returns comes back; "(failed)" when the child
// couldn't run it.
QString as_other_user(const std::function<QString()> &work)
{
    if (::geteuid() != 0)
        return work();
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0)
        return QStringLiteral("(failed)");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(1);
        const QByteArray out = work().toUtf8();
        const bool sent = ::write(pipe_ends[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(sent ? 0 : 1);
    }
    ::close(pipe_ends[1]);
    QByteArray in;
    char chunk[512];
    for (ssize_t got; (got = ::read(pipe_ends[0], chunk, sizeof chunk)) > 0;)
        in.append(chunk, qsizetype(got));
    ::close(pipe_ends[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? QString::fromUtf8(in) : QStringLiteral("(failed)");
}

int mode_of(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}
#endif

}  // namespace

class TestAtomicFile : public QObject {
    Q_OBJECT

private slots:
    // The mode: a new file gets 0666 less the umask, as any new file; a file
    // that replaces another takes the old one's bits, whatever the umask.
    // The same for a temporary named after the file (248 bytes) and one of
    // its own (249 and 255 bytes).
    void mode_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("old");  // -1: no old file
        QTest::addColumn<int>("mode");
        for (int bytes : {12, 248, 249, 255}) {
            const QByteArray tag = QByteArray::number(bytes) + " bytes, ";
            QTest::newRow(tag + "umask 077, new") << bytes << 0077 << -1 << 0600;
            QTest::newRow(tag + "umask 022, new") << bytes << 0022 << -1 << 0644;
            QTest::newRow(tag + "umask 077, replacing 640") << bytes << 0077 << 0640 << 0640;
            QTest::newRow(tag + "umask 022, replacing 600") << bytes << 0022 << 0600 << 0600;
            QTest::newRow(tag + "umask 022, replacing 664") << bytes << 0022 << 0664 << 0664;
        }
    }
    void mode()
    {
#ifdef Q_OS_WIN
        QSKIP("Windows has no umask and no mode bits");
#else
        QFETCH(int, bytes);
        QFETCH(int, mask);
        QFETCH(int, old);
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString path = dir.filePath(name_of(bytes));
        if (old >= 0) {
            write_plain(path, OLD);
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(old)), 0);
        }
        {
            const Umask umask{mode_t(mask)};
            AtomicFile::write_file(path, NEW);
        }
        QCOMPARE(file_bytes(path), NEW);
        QCOMPARE(QString::number(mode_of(path), 8), QString::number(mode, 8));
        QCOMPARE(entries(dir.path()), QStringList{name_of(bytes)});
#endif
    }

    // A symbolic link is written through: the file at the end of it takes
    // the new contents (made when missing), the link stays a link, and no
    // temporary file is left beside either.
    void symbolic_link_written_through_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("shape");
        for (int bytes : {12, 255}) {
            const QByteArray tag = QByteArray::number(bytes) + " bytes, ";
            QTest::newRow(tag + "to a file") << bytes << "file";
            QTest::newRow(tag + "to no file yet") << bytes << "dangling";
            QTest::newRow(tag + "to a link to a file") << bytes << "chain";
            QTest::newRow(tag + "relative, to a file") << bytes << "relative";
        }
    }
    void symbolic_link_written_through()
    {
#ifdef Q_OS_WIN
        QSKIP("symbolic links need rights on Windows");
#else
        QFETCH(int, bytes);
        QFETCH(QString, shape);
        QTemporaryDir here;
        QTemporaryDir there;
        const QString target = there.filePath(name_of(bytes));
        const QString link = here.filePath(name_of(bytes));
        if (shape != "dangling")
            write_plain(target, OLD);
        if (shape == "chain") {
            const QString middle = there.filePath(QStringLiteral("middle"));
            QVERIFY(QFile::link(target, middle));
            QVERIFY(QFile::link(middle, link));
        } else if (shape == "relative") {
            const QString relative = QDir(here.path()).relativeFilePath(target);
            QCOMPARE(::symlink(QFile::encodeName(relative).constData(), QFile::encodeName(link).constData()), 0);
        } else {
            QVERIFY(QFile::link(target, link));
        }
        const QStringList before = entries(there.path()) + QStringList{name_of(bytes)};

        AtomicFile file(link);
        QCOMPARE(QDir::cleanPath(file.target()), target);
        file.write(NEW);
        file.commit();

        QVERIFY(QFileInfo(link).isSymLink());
        QCOMPARE(file_bytes(target), NEW);
        QCOMPARE(entries(here.path()), QStringList{name_of(bytes)});
        QStringList after = entries(there.path());
        QStringList expected = before;
        expected.removeDuplicates();
        after.sort();
        expected.sort();
        QCOMPARE(after, expected);
#endif
    }

    // Keep: a file at the path stays, FileExistsError says so, and the
    // contents are held for a commit that replaces it; dropped, they leave
    // nothing. No file there: Keep writes it.
    void keep_or_replace_data()
    {
        QTest::addColumn<int>("bytes");
        QTest::addColumn<QString>("then");
        for (int bytes : {12, 255}) {
            const QByteArray tag = QByteArray::number(bytes) + " bytes, ";
            QTest::newRow(tag + "then replaced") << bytes << "replace";
            QTest::newRow(tag + "then dropped") << bytes << "drop";
            QTest::newRow(tag + "no file there") << bytes << "none";
        }
    }
    void keep_or_replace()
    {
        QFETCH(int, bytes);
        QFETCH(QString, then);
#ifdef Q_OS_WIN
        if (bytes > 200)
            QSKIP("Windows caps the whole path");
#endif
        QTemporaryDir dir;
        const QString path = dir.filePath(name_of(bytes));
        {
            AtomicFile file(path);
            file.write(NEW);
            if (then != "none")
                write_plain(path, OLD);  // appears while the file is written
            if (then == "none") {
                file.commit(AtomicFile::IfExists::Keep);
                QCOMPARE(file_bytes(path), NEW);
            } else {
                QVERIFY_THROWS_EXCEPTION(FileExistsError, file.commit(AtomicFile::IfExists::Keep));
                QCOMPARE(file_bytes(path), OLD);
                if (then == "replace") {
                    file.commit();
                    QCOMPARE(file_bytes(path), NEW);
                }
            }
        }
        if (then == "drop")
            QCOMPARE(file_bytes(path), OLD);
        QCOMPARE(entries(dir.path()), QStringList{name_of(bytes)});
    }

    // What can't be written fails with the system's reason, the old file
    // untouched and nothing else left, by either way of naming the
    // temporary file.
    void failures_say_why_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<int>("bytes");
        QTest::addColumn<int>("error");
        for (int bytes : {12, 255}) {
            const QByteArray tag = QByteArray::number(bytes) + " bytes, ";
            QTest::newRow(tag + "a folder in the way") << "folder" << bytes << EISDIR;
            QTest::newRow(tag + "the folder missing") << "missing" << bytes << ENOENT;
            QTest::newRow(tag + "a file in the way of the folder") << "file" << bytes << ENOTDIR;
#if FILE_SIZE_LIMIT
            QTest::newRow(tag + "the disk full (a file size limit)") << "full" << bytes << EFBIG;
#endif
#ifndef Q_OS_WIN
            QTest::newRow(tag + "a read-only file") << "read-only file" << bytes << EACCES;
            QTest::newRow(tag + "a read-only folder") << "read-only folder" << bytes << EACCES;
#endif
        }
        QTest::newRow("a name of 256 bytes") << "long" << 256 << ENAMETOOLONG;
#ifndef Q_OS_WIN
        QTest::newRow("a pipe at the path") << "pipe" << 12 << 0;
#endif
    }
    void failures_say_why()
    {
        QFETCH(QString, failure);
        QFETCH(int, bytes);
        QFETCH(int, error);
#ifdef Q_OS_WIN
        if (bytes > 200)
            QSKIP("Windows caps the whole path");
#endif
        QTemporaryDir dir;
        QString path = dir.filePath(name_of(bytes));
        if (failure == "folder") {
            QVERIFY(QDir(dir.path()).mkdir(name_of(bytes)));
        } else if (failure == "missing") {
            path = dir.filePath(QStringLiteral("missing/") + name_of(bytes));
        } else if (failure == "file") {
            write_plain(dir.filePath(QStringLiteral("file")), OLD);
            path = dir.filePath(QStringLiteral("file/") + name_of(bytes));
        } else if (failure == "pipe") {
#ifndef Q_OS_WIN
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
#endif
        } else if (failure != "long") {
            write_plain(path, OLD);
        }
#ifndef Q_OS_WIN
        // Open to the other user where it runs as one: only what the row
        // says is read-only.
        const bool other_user = failure.startsWith(QLatin1String("read-only"));
        if (other_user)
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
        if (failure == "read-only file")
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0444), 0);
        if (failure == "read-only folder") {
            QCOMPARE(::chmod(QFile::encodeName(path).constData(), 0666), 0);  // the file itself may be written
            QCOMPARE(::chmod(QFile::encodeName(dir.path()).constData(), 0555), 0);
        }
#else
        const bool other_user = false;
#endif
        const QStringList before = entries(dir.path());

        const auto attempt = [&]() -> QString {
            try {
#if FILE_SIZE_LIMIT
                std::unique_ptr<test::FileSizeLimit> limit;
                if (failure == "full") {
                    limit = std::make_unique<test::FileSizeLimit>(4096);  // above the old file
                    if (!limit->active())
                        return QStringLiteral("(no limit)");
                }
#endif
                AtomicFile file(path);
                for (int i = 0; i < 100; ++i)
                    file.write(QByteArray(1000, 'x'));
                file.commit();
                return QStringLiteral("(written)");
            } catch (const FileWriteError &caught) {
                return caught.reason() + QLatin1Char('|') + QString::fromLocal8Bit(caught.what());
            }
        };
#ifndef Q_OS_WIN
        const QString said = other_user ? as_other_user(attempt) : attempt();
#else
        const QString said = attempt();
#endif
        QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        Q_UNUSED(other_user);
#ifndef Q_OS_WIN
        QCOMPARE(said, reason(error) + QLatin1Char('|') + QStringLiteral("can't write %1: %2").arg(path, reason(error)));
#else
        // Windows' own words for a failed open, where errno has none.
        const QString cause = said.section(QLatin1Char('|'), 0, 0);
        QVERIFY2(!cause.isEmpty() && !cause.startsWith(QLatin1Char('(')) && cause != QLatin1String("Unknown error"),
                 qPrintable(said));
        QVERIFY(said.endsWith(QStringLiteral("|can't write %1: %2").arg(path, cause)));
        Q_UNUSED(error);
#endif
        QCOMPARE(entries(dir.path()), before);
        if (failure == "full" || failure == "read-only file")
            QCOMPARE(file_bytes(path), OLD);
#ifndef Q_OS_WIN
        if (failure == "pipe") {
            struct stat info;
            QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
            QVERIFY(S_ISFIFO(info.st_mode));
        }
#endif
    }
};

QTEST_GUILESS_MAIN(TestAtomicFile)
#include "tst_atomic_file.moc"
