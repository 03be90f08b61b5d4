// What the user arranged comes back in the next run: a window's size and
// place, a split, the column widths dragged in one column layout, the folder
// of the last save. Kept in a file the test names; a missing, garbled or
// unreadable file gives the defaults and breaks nothing.

#include "support/scripted_prompt.h"
#include "ui/save_target.h"
#include "ui/widgets/window_memory.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStandardPaths>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <cstdlib>

using namespace orvantis;
using Kind = test::ScriptedPrompt::Kind;

namespace {

// A table of `columns` columns whose widths the user may drag.
struct Table {
    explicit Table(int columns) : model(2, columns)
    {
        view.setModel(&model);
        view.horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        view.horizontalHeader()->setDefaultSectionSize(60);
        view.resize(600, 200);
    }
    // A drag of the user: the header sees the button down while it resizes.
    void drag(int section, int width)
    {
        QHeaderView *header = view.horizontalHeader();
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, QPoint(1, 1));
        header->resizeSection(section, width);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    }
    QStandardItemModel model;
    QTableView view;
};

void write(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

}  // namespace

class TestWindowMemory : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        _dir = std::make_unique<QTemporaryDir>();
        use_memory_file(_dir->filePath(QStringLiteral("memory.ini")));
    }
    void cleanup()
    {
        use_memory_file(QString());
        _dir.reset();
    }

    void window_comes_back_where_it_was_left()
    {
        const QRect left(40, 50, 500, 320);
        {
            QWidget window;
            QVERIFY(!remember(&window, QStringLiteral("main")));  // nothing kept yet
            window.setGeometry(left);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.close();
        }
        QWidget again;
        again.resize(200, 100);
        QVERIFY(remember(&again, QStringLiteral("main")));
        QCOMPARE(again.geometry(), left);
        // Another key keeps its own.
        QWidget other;
        other.resize(200, 100);
        QVERIFY(!remember(&other, QStringLiteral("dialog")));
        QCOMPARE(other.size(), QSize(200, 100));
    }

    // A place on a screen no longer there (a monitor unplugged) is not used
    // as it was: the window comes up on a screen present now.
    void window_never_off_every_screen()
    {
        {
            QWidget window;
            remember(&window, QStringLiteral("main"));
            window.setGeometry(40, 50, 300, 200);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.move(30000, 30000);
            window.hide();
        }
        QWidget again;
        again.resize(200, 100);
        remember(&again, QStringLiteral("main"));
        again.show();
        const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY2(free.intersects(again.frameGeometry()), qPrintable(QStringLiteral("%1,%2")
                                                                        .arg(again.frameGeometry().x())
                                                                        .arg(again.frameGeometry().y())));
    }

    void split_comes_back()
    {
        const auto make = [](QSplitter &splitter) {
            splitter.setOrientation(Qt::Vertical);
            splitter.addWidget(new QLabel(QStringLiteral("table")));
            splitter.addWidget(new QLabel(QStringLiteral("chart")));
            splitter.resize(300, 400);
        };
        QList<int> left;
        {
            QSplitter splitter;
            make(splitter);
            QVERIFY(!remember(&splitter, QStringLiteral("dialog")));
            splitter.show();
            QVERIFY(QTest::qWaitForWindowExposed(&splitter));
            splitter.setSizes({100, 300});
            emit splitter.splitterMoved(100, 1);  // as a drag reports it
            left = splitter.sizes();
        }
        QVERIFY(std::abs(left.value(0) - 100) <= 2);  // less the handle's share
        QSplitter splitter;
        make(splitter);
        QVERIFY(remember(&splitter, QStringLiteral("dialog")));
        splitter.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splitter));
        QCOMPARE(splitter.sizes(), left);
    }

    // Widths dragged in one layout come back in that layout only; widths the
    // program sets itself are not kept.
    void column_widths_per_layout()
    {
        {
            Table five(5);
            remember(five.view.horizontalHeader(), QStringLiteral("records"));
            five.view.horizontalHeader()->resizeSection(0, 150);  // the program's, not a drag
            five.drag(2, 123);
        }
        {
            Table later(5);  // a second drag, of another column, adds to the first
            remember(later.view.horizontalHeader(), QStringLiteral("records"));
            later.drag(4, 77);
        }
        Table again(5);
        remember(again.view.horizontalHeader(), QStringLiteral("records"));
        QCOMPARE(again.view.horizontalHeader()->sectionSize(2), 123);
        QCOMPARE(again.view.horizontalHeader()->sectionSize(4), 77);
        QCOMPARE(again.view.horizontalHeader()->sectionSize(0), 60);
        QCOMPARE(again.view.horizontalHeader()->sectionSize(1), 60);

        Table six(6);
        remember(six.view.horizontalHeader(), QStringLiteral("records"));
        QCOMPARE(six.view.horizontalHeader()->sectionSize(2), 60);
        // The model changes to the remembered layout: its widths come.
        six.model.setColumnCount(5);
        QCOMPARE(six.view.horizontalHeader()->sectionSize(2), 123);

        // A layout named by the caller (same count, another family).
        Table named(5);
        remember(named.view.horizontalHeader(), QStringLiteral("records"), [] { return QStringLiteral("family 3"); });
        QCOMPARE(named.view.horizontalHeader()->sectionSize(2), 60);
    }

    // The save dialog opens in Documents the first time, then in the folder
    // of the last file saved, as long as that folder is there.
    void save_dialog_opens_in_the_last_folder()
    {
        const QString home = _dir->filePath(QStringLiteral("home"));
        QVERIFY(QDir().mkpath(home + QStringLiteral("/Documents")));
        QVERIFY(QDir().mkpath(_dir->filePath(QStringLiteral("config"))));
        const QByteArray old_home = qgetenv("HOME");
        const QByteArray old_config = qgetenv("XDG_CONFIG_HOME");
        qputenv("HOME", QFile::encodeName(home));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(_dir->filePath(QStringLiteral("config"))));
        const auto restore = qScopeGuard([&] {
            qputenv("HOME", old_home);
            qputenv("XDG_CONFIG_HOME", old_config);
        });

        test::ScriptedPrompt prompt;
        const SaveDialog dialog{QStringLiteral("Save Data to Excel"), QStringLiteral("Data20260304050607"),
                                QStringLiteral("Excel(*.xls)"), {QStringLiteral(".xls")}, {}};
        const QString elsewhere = _dir->filePath(QStringLiteral("results"));
        QVERIFY(QDir().mkpath(elsewhere));
        prompt.paths.enqueue(elsewhere + QStringLiteral("/lamp"));
        QCOMPARE(choose_save_target(nullptr, false, dialog).path, elsewhere + QStringLiteral("/lamp.xls"));
        prompt.paths.enqueue(QString());
        QVERIFY(choose_save_target(nullptr, false, dialog).path.isEmpty());
        QVERIFY(QDir(elsewhere).removeRecursively());
        prompt.paths.enqueue(QString());
        choose_save_target(nullptr, false, dialog);

        const auto saves = prompt.of_kind(Kind::SaveFile);
#ifdef Q_OS_WIN
        // Windows finds Documents through its own known folders, not HOME.
        const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
#else
        const QString documents = home + QStringLiteral("/Documents");
#endif
        QCOMPARE(saves.size(), 3);
        QCOMPARE(saves[0].folder, documents);
        QCOMPARE(saves[1].folder, elsewhere);
        QCOMPARE(saves[2].folder, documents);  // the folder went away
        for (const auto &save : saves)
            QCOMPARE(save.text, QStringLiteral("Data20260304050607|Excel(*.xls)|xls"));

#ifndef Q_OS_WIN
        // Without Documents: home. (Windows keeps its own Documents.)
        QVERIFY(QDir(home + QStringLiteral("/Documents")).removeRecursively());
        QCOMPARE(save_folder(), home);
#endif
    }

    // Nothing kept anywhere (tests, tools): nothing restored, nothing written.
    void no_file_keeps_nothing()
    {
        use_memory_file(QString());
        {
            QWidget window;
            remember(&window, QStringLiteral("main"));
            window.setGeometry(40, 50, 300, 200);
            window.show();
            window.close();
        }
        QWidget again;
        QVERIFY(!remember(&again, QStringLiteral("main")));
        QVERIFY(QDir(_dir->path()).entryList(QDir::Files).isEmpty());
    }

    void unusable_memory_gives_defaults_data()
    {
        QTest::addColumn<QByteArray>("content");  // empty: the file is a folder
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01\x02=\x03\n\x80\x81", 11);
        QTest::newRow("values of the wrong kind")
            << QByteArray("[main]\ngeometry=not a geometry\n[records]\nwidths-5=a, b, c, d, e\n"
                          "[save]\nfolder=relative/folder\n");
        QTest::newRow("widths out of range") << QByteArray("[records]\nwidths-5=-4, 0, 99999999, 1e9, @Invalid()\n");
        QTest::newRow("truncated geometry") << QByteArray("[main]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb)\n");
        QTest::newRow("file is a folder") << QByteArray();
    }
    void unusable_memory_gives_defaults()
    {
        QFETCH(QByteArray, content);
        const QString path = _dir->filePath(QStringLiteral("memory.ini"));
        if (content.isEmpty())
            QVERIFY(QDir().mkpath(path));
        else
            write(path, content);

        QWidget window;
        window.resize(321, 123);
        QVERIFY(!remember(&window, QStringLiteral("main")));
        QCOMPARE(window.size(), QSize(321, 123));

        Table table(5);
        remember(table.view.horizontalHeader(), QStringLiteral("records"));
        for (int col = 0; col < 5; ++col)
            QCOMPARE(table.view.horizontalHeader()->sectionSize(col), 60);
        QVERIFY(QFileInfo(save_folder()).isAbsolute());
        QVERIFY(QFileInfo(save_folder()).isDir());

        // Still usable afterwards: a drag is kept where the file can be written.
        table.drag(1, 99);
        window.show();
        window.close();
    }

private:
    std::unique_ptr<QTemporaryDir> _dir;
};

QTEST_MAIN(TestWindowMemory)
#include "tst_window_memory.moc"
