// The main flow shared by the program and the demo, run in this process: it
// builds its own QApplication each time.

#include "no_devices.h"
#include "ui/application.h"
#include "ui/main_window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace orvantis;

namespace {

// Blocks until the program's event loop has ended, or start-up has failed, and hands back the exit
// code. Callers can therefore let the hook capture their locals by reference.
int run(const WindowHook &hook)
{
    // QApplication keeps using argc and argv for as long as it lives, so they are static. The name
    // is a writable array because argv takes char *, not const char *.
    static char name[] = "tst_application";
    static char *argv[] = {name, nullptr};
    static int argc = 1;
    test::NoDevices backend;
    AppOptions options;
    options.backend = &backend;
    options.single_instance = false;
    options.hook = hook;
    return run_application(argc, argv, options);
}

}  // namespace

class TestApplication : public QObject {
    Q_OBJECT

private slots:
    void window_shown_maximised_until_closed()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        int hooked = 0;
        QString font;
        int points = 0;
        QString css;
        // What the running loop shows is only noted there; the checks come
        // after the loop has ended, so a failing one can't keep the window open.
        bool visible = false;
        bool maximised = false;
        const int code = run([&](MainWindow &window) {
            ++hooked;
            font = QApplication::font().family();
            // pointSize() gives -1 for a font sized in pixels, so the check for 12 also proves the
            // size was set in points.
            points = QApplication::font().pointSize();
            css = qApp->styleSheet();
            // The hook runs before the window is up. A zero timer fires once the event loop is
            // turning, and closing the window from there lets run() return.
            QTimer::singleShot(0, &window, [&] {
                visible = window.isVisible();
                maximised = window.windowState().testFlag(Qt::WindowMaximized);
                window.close();
            });
        });
        QCOMPARE(code, 0);
        QCOMPARE(hooked, 1);
        QVERIFY(visible);
        QVERIFY(maximised);
        QCOMPARE(font, QStringLiteral("Microsoft YaHei"));
        QCOMPARE(points, 12);
        QVERIFY(css.contains(resource_path(QStringLiteral("ui/psblack/checkbox_checked.png"))));
    }

    void configuration_failure_stops_before_the_window_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        // The file named here is only a harmless neighbour: the test sees this name and removes
        // the copied psblue.css.
        QTest::newRow("stylesheet missing") << "ui/other.css" << QByteArray("QWidget {}");
        // The byte 0xFF never occurs in UTF-8. It sits inside a CSS comment, so only the decoding
        // can object to it.
        QTest::newRow("stylesheet not UTF-8") << "ui/psblue.css" << QByteArray("/* \xFF */");
        QTest::newRow("model table broken") << "config/meterno" << QByteArray("[m]\nMeterNo = 1\n");
    }
    void configuration_failure_stops_before_the_window()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")) && QDir(dir.path()).mkpath(QStringLiteral("ui")));
        QVERIFY(QFile::copy(QStringLiteral(ORVANTIS_SOURCE_RESOURCES "/ui/psblue.css"),
                            dir.filePath(QStringLiteral("ui/psblue.css"))));
        if (file.endsWith(QLatin1String("other.css")))
            QVERIFY(QFile::remove(dir.filePath(QStringLiteral("ui/psblue.css"))));
        QFile target(dir.filePath(file));
        // For the psblue.css row this overwrites the good copy made above.
        QVERIFY(target.open(QIODevice::WriteOnly | QIODevice::Truncate));
        target.write(content);
        // Closing flushes the content to disk before the program reads it.
        target.close();

        ApplicationDirForTesting app(dir.path());
        int hooked = 0;
        QCOMPARE(run([&](MainWindow &) { ++hooked; }), CONFIGURATION_FAILURE);
        // The hook was never called, so the start-up stopped before it had a window to hand over.
        QCOMPARE(hooked, 0);
    }
};

// Without an application object from QtTest: only one may exist at a time, and run_application()
// builds its own.
QTEST_APPLESS_MAIN(TestApplication)
#include "tst_application.moc"
