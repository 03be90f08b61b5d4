// The main window offscreen, built over a backend without instruments.

#include "no_devices.h"
#include "ui/main_window.h"

#include <QBoxLayout>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantis;

// Each test first points the application folder at a resource tree and then builds its own window,
// because the constructor reads images and the model table from there. The order of those two
// locals matters: the window is destroyed first, while the folder is still set.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // The window gets this backend from outside, so it is a member of the test object and outlives
    // the windows, which are locals of the tests.
    test::NoDevices _backend;

private slots:
    void frame_and_top_bar()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        MainWindow window(_backend);

        QCOMPARE(window.windowTitle(), QStringLiteral("Orvantis V1.04"));
        // An icon whose image could not be loaded reports no sizes; the test without images relies
        // on the same sign.
        QVERIFY(!window.windowIcon().availableSizes().isEmpty());
        QCOMPARE(window.size(), QSize(1333, 712));
        QVERIFY(window.isSizeGripEnabled());
        // testFlags() asks for the whole mask, so both the minimise and the maximise button must
        // be there.
        QVERIFY(window.windowFlags().testFlags(Qt::WindowMinMaxButtonsHint));
        // Construction alone must not show the window; that is left to the caller.
        QVERIFY(!window.isVisible());

        QCOMPARE(window.status->height(), 30);
        QCOMPARE(window.status->alignment(), Qt::AlignCenter);
        // Through a pixmap as well: the platform may keep pixmaps premultiplied.
        const QImage lamp = QPixmap(resource_path(QStringLiteral("image/led_off.png"))).toImage();
        QVERIFY(!lamp.isNull());
        QCOMPARE(window.status->pixmap().toImage(), lamp);
        QCOMPARE(window.en->text(), QStringLiteral("English"));
        QCOMPARE(window.zh->text(), QStringLiteral("中文"));

        // lamp, gap, English, 中文 with stretch 1 : 30 : 4 : 4
        auto *bar = qobject_cast<QBoxLayout *>(window.layout()->itemAt(0)->layout());
        // The cast gives null when the first item is a widget or another kind of layout, and the
        // test stops here instead of using it.
        QVERIFY(bar);
        QCOMPARE(bar->count(), 4);
        QCOMPARE(bar->itemAt(0)->widget(), window.status);
        QVERIFY(bar->itemAt(1)->spacerItem());
        QCOMPARE(bar->itemAt(2)->widget(), window.en);
        QCOMPARE(bar->itemAt(3)->widget(), window.zh);
        // The extra parentheses keep the macro from splitting the lists at their commas.
        QCOMPARE((QList<int>{bar->stretch(0), bar->stretch(1), bar->stretch(2), bar->stretch(3)}),
                 (QList<int>{1, 30, 4, 4}));
    }

    void instrument_objects_ready_to_use()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        MainWindow window(_backend);
        QCOMPARE(window.models, load_models());
        // Two empty tables would also compare equal, so this makes the comparison above mean
        // something.
        QVERIFY(!window.models.isEmpty());
        QVERIFY(!window.transport.connected());
        // Compared by address: the device has to work over the window's own transport, not over a
        // second one.
        QCOMPARE(&window.device.transport(), &window.transport);
        QVERIFY(!window.transport.device_present());
    }

    // Either button, pressed any number of times, changes nothing the window shows.
    void language_buttons_change_nothing_else()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        MainWindow window(_backend);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The order covers a repeated press of each button as well as a switch in both directions.
        for (QPushButton *button : {window.en, window.en, window.zh, window.zh, window.en}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(window.windowTitle(), QStringLiteral("Orvantis V1.04"));
            QCOMPARE(window.en->text(), QStringLiteral("English"));
            QCOMPARE(window.zh->text(), QStringLiteral("中文"));
            QVERIFY(window.isVisible());
        }
    }

    void escape_closes_the_window()
    {
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));
        MainWindow window(_backend);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The key event is handled before keyClick() returns, so the result can be checked without
        // waiting.
        QTest::keyClick(&window, Qt::Key_Escape);
        QVERIFY(!window.isVisible());
    }

    // Images are optional: without them the icon and the lamp stay empty.
    void missing_images_leave_icon_and_lamp_empty()
    {
        QTemporaryDir dir;
        // The folder exists but holds no meterno file. A missing table gives an empty model list,
        // while one that is present but unusable throws, as the next test shows.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        ApplicationDirForTesting app(dir.path());
        MainWindow window(_backend);
        QVERIFY(window.windowIcon().availableSizes().isEmpty());
        QVERIFY(window.status->pixmap().isNull());
        QVERIFY(window.models.isEmpty());
    }

    void unusable_model_table_stops_construction()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config")));
        QFile table(dir.filePath(QStringLiteral("config/meterno")));
        QVERIFY(table.open(QIODevice::WriteOnly));
        table.write("[m]\nMeterNo = 3011\nUIIndex = one\nVersion = 100\n");
        table.close();
        ApplicationDirForTesting app(dir.path());
        try {
            MainWindow window(_backend);
            // Reached only when the constructor accepted the table.
            QFAIL("no ConfigError");
        } catch (const ConfigError &e) {
            QCOMPARE(e.file(), table.fileName());
            QCOMPARE(e.line(), 3);
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
