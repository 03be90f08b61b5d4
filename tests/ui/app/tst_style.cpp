// The stylesheet as the program loads it: image references resolved to the
// shipped files, and a stylesheet that can't be used stops the start.

#include "ui/style.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantis;

// Checks how the stylesheet is made ready for use: style_with_image_dir() gets plain strings,
// while original_style() reads ui/psblue.css from the folder that an ApplicationDirForTesting
// object names as the program's own. Tests that load a stylesheet set that object up before the
// call, pointing it at the shipped resources or at a temporary folder. Failures are expected as a
// StyleError with file, line and reason.
class TestStyle : public QObject {
    Q_OBJECT

private:
    static void write(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        // A short write counts as a failure too. qFatal ends the whole run, because a QVERIFY in a
        // helper would only return from the helper and let the test go on without its file.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("can't write %s", qPrintable(path));
    }

private slots:
    void image_prefix_replaced_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("dir");
        QTest::addColumn<QString>("expected");
        QTest::newRow("every occurrence replaced")
            << "a{image:url(:/qss/psblack/x.png)} b{image:url(\":/qss/psblack/y.png\")}" << "/opt/o"
            << "a{image:url(/opt/o/ui/psblack/x.png)} b{image:url(\"/opt/o/ui/psblack/y.png\")}";
        QTest::newRow("no prefix leaves the stylesheet unchanged")
            << "QWidget { color: #123; } /* :/qss/other */" << "/opt/o"
            << "QWidget { color: #123; } /* :/qss/other */";
        QTest::newRow("back-slashes become forward slashes")
            << "url(:/qss/psblack/z.png)" << "C:\\Program Files\\Orvantis\\"
            << "url(C:/Program Files/Orvantis/ui/psblack/z.png)";
        QTest::newRow("trailing slash not doubled") << ":/qss/psblack" << "/opt/o/" << "/opt/o/ui/psblack";
        // The folder is nothing but a slash, and the result must still begin with exactly one.
        QTest::newRow("root folder") << ":/qss/psblack/" << "/" << "/ui/psblack/";
    }
    void image_prefix_replaced()
    {
        QFETCH(QString, css);
        QFETCH(QString, dir);
        QFETCH(QString, expected);
        QCOMPARE(style_with_image_dir(css, dir), expected);
    }

    // Every image the shipped stylesheet names exists under the resource tree.
    void shipped_stylesheet_images_exist()
    {
        // Absolute as the program sees it (a cross build names a folder of the build machine).
        ApplicationDirForTesting app(QFileInfo(QStringLiteral(ORVANTIS_SOURCE_RESOURCES)).absoluteFilePath());
        const QString css = original_style();
        QVERIFY(!css.contains(QLatin1String(STYLE_IMAGE_PREFIX)));
        // Group 1 is the path without its optional quotes; it stops at the first quote or closing
        // bracket.
        const QRegularExpression url(QStringLiteral("url\\(\"?([^\")]+)\"?\\)"));
        int images = 0;
        for (auto it = url.globalMatch(css); it.hasNext(); ++images) {
            const QString path = it.next().captured(1);
            QVERIFY2(QFileInfo(path).isFile(), qPrintable(path));
            QVERIFY2(path.startsWith(resource_path(QStringLiteral("ui/psblack/"))), qPrintable(path));
        }
        // Without this, a stylesheet in which the pattern matches nothing would pass with the loop
        // never entered.
        QVERIFY(images > 0);
    }

    void byte_order_mark_dropped()
    {
        QTemporaryDir dir;
        // The escape \xBF ends at Q, which is no hex digit; a letter from A to F there would be
        // read as part of it.
        write(dir.filePath(QStringLiteral("ui/psblue.css")), "\xEF\xBB\xBFQLabel { image: url(:/qss/psblack/a.png); }");
        ApplicationDirForTesting app(dir.path());
        QCOMPARE(original_style(), QStringLiteral("QLabel { image: url(%1/ui/psblack/a.png); }").arg(dir.path()));
    }

    void unusable_stylesheet_fails_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << "missing" << 0 << "missing";
        QTest::newRow("a folder") << "folder" << 0 << "missing";
        QTest::newRow("not UTF-8") << "latin1" << 3 << "not UTF-8";
    }
    void unusable_stylesheet_fails()
    {
        QFETCH(QString, kind);
        QFETCH(int, line);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString css = dir.filePath(QStringLiteral("ui/psblue.css"));
        // For "missing" neither branch below runs, which leaves a program folder without
        // ui/psblue.css.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(css));
        else if (kind == QLatin1String("latin1"))
            write(css, "QWidget {\n  color: black;\n} /* B\xFCro */\n");
        ApplicationDirForTesting app(dir.path());
        try {
            original_style();
            QFAIL("no StyleError");
        } catch (const StyleError &e) {
            QCOMPARE(e.file(), css);
            QCOMPARE(e.line(), line);
            QVERIFY2(e.reason().contains(reason), qPrintable(e.reason()));
        }
    }
};

QTEST_GUILESS_MAIN(TestStyle)
#include "tst_style.moc"
