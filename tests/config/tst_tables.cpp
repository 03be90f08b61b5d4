// Resource locations and the unit, model and probe tables, each test in a
// fresh folder that stands in for the application directory.

#include "config/config.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

using namespace orvantis;

namespace {

// Denies this process reading path while it lives: mode 000 and, for root
// (whom modes don't stop), an unprivileged effective user id. (Windows has
// no mode 000: there the file stays readable and the case is skipped.)
class ReadDenied {
public:
    // The mode is cleared first, while the process still owns the file or is root. After the
    // switch to user 65534 it could no longer change the permissions of a root-owned file.
    explicit ReadDenied(const QString &path) : _path(path)
    {
        QFile::setPermissions(_path, QFileDevice::Permissions());
#ifdef Q_OS_UNIX
        // Only the effective user id changes. The real id stays root, which is what lets the
        // destructor switch back. If the switch fails, _dropped stays false and root can still
        // read the file, which denied() then reports.
        if (::geteuid() == 0)
            _dropped = ::seteuid(65534) == 0;
#endif
    }
    // Undoes the steps in reverse: root comes back first, since the unprivileged user may not
    // change the mode of a file it doesn't own.
    ~ReadDenied()
    {
#ifdef Q_OS_UNIX
        // Going on without root would run the remaining tests as the wrong user, and a destructor
        // can't report a test failure to its caller, so the whole run stops here.
        if (_dropped && ::seteuid(0) != 0)
            qFatal("can't return to root");
#endif
        // This sets owner read and write as fixed bits, not the mode found at construction, so
        // other bits the file had before are not brought back.
        QFile::setPermissions(_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // Tries a real open instead of trusting the mode bits, so it covers platforms and users that
    // ignore them. A missing file also counts as denied, so the file has to exist before the guard
    // is made.
    bool denied() const { return !QFile(_path).open(QIODevice::ReadOnly); }

private:
    QString _path;
    bool _dropped = false;
};

// The two tables share no value, so a loaded table shows which file it came from: {1, {1, 100}} is
// the shipped copy and {2, {6, 5}} the override.
const QByteArray SHIPPED_MODELS("[m]\nMeterNo = 1\nUIIndex = 1\nVersion = 100\n");
const QByteArray OVERRIDE_MODELS("[x]\nMeterNo = 2\nUIIndex = 6\nVersion = 5\n");

}  // namespace

// Lets ModelTable travel through a test data column and QFETCH. The macro has to stand at global
// scope, hence the qualified name outside the unnamed namespace.
Q_DECLARE_METATYPE(orvantis::ModelTable)

class TestTables : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> _root;
    std::unique_ptr<ApplicationDirForTesting> _app;

    // Dereferences _root, so it may be called only between init() and cleanup().
    QString path(const QString &relative) const { return _root->filePath(relative); }

    // Creates missing parent folders, so a test can name a nested file directly. A failure aborts
    // the run, because a QVERIFY in a helper would only return from the helper and let the test go
    // on without its file.
    void write(const QString &relative, const QByteArray &bytes)
    {
        const QString target = path(relative);
        QDir().mkpath(QFileInfo(target).absolutePath());
        QFile file(target);
        // A short write counts as a failure too. Bytes still in QFile's buffer go out when the
        // local file object closes at the end of this function, before the test calls a loader.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("can't write %s", qPrintable(target));
    }

private slots:
    // Qt Test runs this before each test function and again for each data row, so no row sees
    // files written by another.
    void init()
    {
        _root = std::make_unique<QTemporaryDir>();
        QVERIFY(_root->isValid());
        // Reachable for the unprivileged user of ReadDenied.
        QFile::setPermissions(_root->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                 QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                                 QFileDevice::ExeOther);
        QVERIFY(QDir(_root->path()).mkpath(QStringLiteral("config")));
        _app = std::make_unique<ApplicationDirForTesting>(_root->path());
    }
    // The application directory override ends before the folder it points to is deleted.
    void cleanup()
    {
        _app.reset();
        _root.reset();
    }

    // An entry in folders that ends with a slash is a file to write, the others are folders to
    // create. Both columns are relative to the temporary root, and the executable is taken to lie
    // in its bin folder.
    void resource_dir_follows_the_tree_data()
    {
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("expected");
        QTest::newRow("config folder beside the executable") << QStringList{"bin/config"} << "bin";
        // No config folder is made beside the executable here: the stylesheet alone is enough to
        // mark the tree.
        QTest::newRow("stylesheet beside the executable") << QStringList{"bin/ui/psblue.css/"} << "bin";
        QTest::newRow("installed prefix") << QStringList{"bin", "share/orvantis/config"} << "share/orvantis";
        QTest::newRow("tree beside the executable wins")
            << QStringList{"bin/config", "share/orvantis/config"} << "bin";
        // With nothing to find, the answer falls back to the executable's own folder. The config
        // folder that init() puts in the root lies one level above bin and must not be picked up.
        QTest::newRow("no tree anywhere") << QStringList{"bin"} << "bin";
    }
    void resource_dir_follows_the_tree()
    {
        QFETCH(QStringList, folders);
        QFETCH(QString, expected);
        for (const QString &folder : folders) {
            // For "bin/ui/psblue.css/" the slash is cut off and write() creates bin/ui on the way
            // to the file.
            if (folder.endsWith(QLatin1Char('/')))
                write(folder.chopped(1), "/* */");
            else
                QVERIFY(QDir(_root->path()).mkpath(folder));
        }
        // Replaces the directory set by init() for this test. It is a local, so it ends before
        // cleanup() resets _app.
        ApplicationDirForTesting app(path(QStringLiteral("bin")));
        QCOMPARE(resource_dir(), path(expected));
        // Most rows never create the stylesheet, so this also pins down that resource_path() joins
        // the names without requiring the file to exist.
        QCOMPARE(resource_path(QStringLiteral("ui/psblue.css")), path(expected + "/ui/psblue.css"));
    }

    void model_table_source_data()
    {
        QTest::addColumn<QString>("beside");  // what lies at <app>/meterno
        QTest::addColumn<ModelTable>("expected");
        const ModelTable shipped{{1, {1, 100}}};
        QTest::newRow("shipped copy without override") << QString() << shipped;
        // The override replaces the shipped table as a whole. Were the two merged, meter 1 would
        // still be in the result.
        QTest::newRow("override beside the executable wins") << "file" << ModelTable{{2, {6, 5}}};
        // An empty file is still an override: its presence decides, not its content, so the
        // shipped meter 1 must not show through.
        QTest::newRow("empty override gives an empty table") << "empty" << ModelTable();
        QTest::newRow("folder named meterno is no override") << "folder" << shipped;
#ifndef Q_OS_WIN  // a link there is a shell shortcut file, which is read like any file
        QTest::newRow("dangling link is no override") << "dangling" << shipped;
#endif
    }
    // The shipped copy is present in each row, so a wrongly ignored override shows up as {1, {1,
    // 100}} and not as an empty table. A null beside matches no branch and leaves the override
    // absent.
    void model_table_source()
    {
        QFETCH(QString, beside);
        QFETCH(ModelTable, expected);
        write(QStringLiteral("config/meterno"), SHIPPED_MODELS);
        const QString override_path = path(QStringLiteral("meterno"));
        if (beside == QLatin1String("file"))
            write(QStringLiteral("meterno"), OVERRIDE_MODELS);
        else if (beside == QLatin1String("empty"))
            write(QStringLiteral("meterno"), QByteArray());
        else if (beside == QLatin1String("folder"))
            QVERIFY(QDir(_root->path()).mkpath(QStringLiteral("meterno/x")));
        else if (beside == QLatin1String("dangling"))
            QVERIFY(QFile::link(path(QStringLiteral("nowhere")), override_path));
        QCOMPARE(load_models(), expected);
    }

    void unreadable_override_gives_an_empty_table()
    {
        write(QStringLiteral("config/meterno"), SHIPPED_MODELS);
        write(QStringLiteral("meterno"), OVERRIDE_MODELS);
        // Checked while the file is still readable, to make sure the later empty result comes from
        // the override being chosen and not from a wrong path.
        QCOMPARE(config_file(QStringLiteral("meterno")), path(QStringLiteral("meterno")));
        // Lives until the function returns, also by way of QSKIP or a failed comparison, so root
        // and the file mode are back before cleanup() deletes the folder.
        ReadDenied denied(path(QStringLiteral("meterno")));
        if (!denied.denied())
            QSKIP("this process can read files of mode 000 even as an unprivileged user");
        // An override that can't be read gives neither a ConfigError nor a fall back to the
        // shipped table, which would have yielded meter 1.
        QCOMPARE(load_models(), ModelTable());
    }

    // init() creates the config folder but no files in it. A missing table is therefore an
    // ordinary empty result and not a ConfigError.
    void missing_tables_are_empty()
    {
        QVERIFY(load_units().isEmpty());
        QVERIFY(load_models().isEmpty());
        QVERIFY(load_probes().isEmpty());
    }

    void units_sorted_with_defaults()
    {
        // The sections are out of order on purpose. The integers try accepted spellings: "+0" is
        // 0, "001" is 1, "-0" is 0 and "09" is 9, so a leading zero doesn't mean octal. The
        // percent sign in a name has to come through as plain text.
        write(QStringLiteral("config/unitno"),
              "[DEFAULT]\nDecimalNumber = 2\n"
              "[c]\nUnitNo = 2\nUnitName = 100% rel.\n"
              "[a]\nUnitNo = +0\nUnitName = lx\nDecimalNumber = 1\n"
              "[b]\nUnitNo = 001\n"
              "[d]\nUnitNo = 3\nUnitName = third\nDecimalNumber = -0\n"
              "[e]\nUnitNo = 4\nUnitName = fine\nDecimalNumber = 09\n");
        // Units 1 and 2 have no DecimalNumber of their own and take 2 from DEFAULT, while unit 0
        // keeps its own 1. Unit 1 also has no UnitName, which is allowed and gives an empty
        // string.
        const UnitTable expected{{0, "lx", 1}, {1, "", 2}, {2, "100% rel.", 2}, {3, "third", 0}, {4, "fine", 9}};
        QCOMPARE(load_units(), expected);
    }

    void later_entries_replace_earlier()
    {
        write(QStringLiteral("config/meterno"),
              "[a]\nMeterNo = 7\nUIIndex = 1\nVersion = 100\n"
              "[b]\nMeterNo = 8\nUIIndex = 2\nVersion = 100\n"
              "[c]\nMeterNo = 007\nUIIndex = 4\nVersion = 120\n");
        // "007" and "7" are the same key, so [c] replaces [a] entirely and meter 7 becomes {4,
        // 120}. The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(load_models(), (ModelTable{{7, {4, 120}}, {8, {2, 100}}}));

        write(QStringLiteral("config/probeno"),
              "[a]\nProbeNo = 5a51000a\nProbeName = first\n"
              "[b]\nProbeNo = 5A510001\nProbeName = ZQ-A1\n"
              "[c]\nProbeNo = 5A51000A\nProbeName = second\n");
        // Probe numbers are folded to upper case before they are compared, so 5a51000a and
        // 5A51000A are one probe and the later name wins.
        QCOMPARE(load_probes(), (ProbeTable{{"5A510001", "ZQ-A1"}, {"5A51000A", "second"}}));
    }

    // Lines count from 1. A missing key is reported at the section's header, a bad value at the
    // line where it is written. The reason column may be just a fragment of the full message.
    void loader_errors_name_file_and_line_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("UnitNo written in lower case")
            << "config/unitno" << QByteArray("[u]\nunitno = 0\nDecimalNumber = 1\n") << 1
            << "section [u] has no UnitNo";
        QTest::newRow("remark after an integer")
            << "config/unitno" << QByteArray("[u]\nUnitNo = 1 ; lux\nDecimalNumber = 1\n") << 2
            << "UnitNo = \"1 ; lux\" in section [u] is not a decimal integer";
        QTest::newRow("DecimalNumber missing without DEFAULT")
            << "config/unitno" << QByteArray("[u]\nUnitNo = 0\n") << 1 << "has no DecimalNumber";
        QTest::newRow("hexadecimal integer")
            << "config/unitno" << QByteArray("[u]\nUnitNo = 0x1\nDecimalNumber = 1\n") << 2
            << "is not a decimal integer";
        // The two parts of the error point to different places: the reason names [u], the section
        // that used the value, while the line is that of the value in DEFAULT.
        QTest::newRow("bad value from DEFAULT names its line")
            << "config/unitno" << QByteArray("[DEFAULT]\nDecimalNumber = two\n[u]\nUnitNo = 0\n") << 2
            << "DecimalNumber = \"two\" in section [u] is not a decimal integer";
        // 4294967296 is 2^32. Cut down to 32 bits it would become 0, a perfectly valid unit
        // number, so the check has to come before any narrowing.
        QTest::newRow("integer beyond range")
            << "config/unitno" << QByteArray("[u]\nUnitNo = 4294967296\nDecimalNumber = 1\n") << 2
            << "is out of range";
        // Units are looked up by position: the numbers run 0, 1, 2, ... and
        // the offending section is named by its header's line.
        const QByteArray u0("[u0]\nUnitNo = 0\nDecimalNumber = 1\n");
        const QByteArray u1("[u1]\nUnitNo = 1\nDecimalNumber = 1\n");
        const QByteArray u2("[u2]\nUnitNo = 2\nDecimalNumber = 1\n");
        QTest::newRow("gap in the unit numbers")
            << "config/unitno" << u0 + u2 << 4 << "section [u2]: unit number 2 leaves a gap: there is no unit 1";
        QTest::newRow("gap after units listed out of order")
            << "config/unitno" << u2 + u0 << 1 << "section [u2]: unit number 2 leaves a gap: there is no unit 1";
        QTest::newRow("no unit 0") << "config/unitno" << u1 + u2 << 1
                                   << "section [u1]: unit number 1 leaves a gap: there is no unit 0";
        QTest::newRow("repeated unit number")
            << "config/unitno" << u0 + u1 + QByteArray("[again]\nUnitNo = 001\nDecimalNumber = 3\n") + u2 << 7
            << "section [again]: unit number 1 repeats that of section [u1]";
        QTest::newRow("repeat listed before the first")
            << "config/unitno" << QByteArray("[again]\nUnitNo = 0\nDecimalNumber = 3\n") + u0 + u1 << 4
            << "section [u0]: unit number 0 repeats that of section [again]";
        QTest::newRow("negative DecimalNumber")
            << "config/unitno" << u0 + QByteArray("[u1]\nUnitNo = 1\nDecimalNumber = -1\n") << 6
            << "DecimalNumber = \"-1\" in section [u1] is out of range";
        QTest::newRow("negative DecimalNumber from DEFAULT")
            << "config/unitno" << QByteArray("[DEFAULT]\nDecimalNumber = -2\n[u]\nUnitNo = 0\n") << 2
            << "DecimalNumber = \"-2\" in section [u] is out of range";
        QTest::newRow("DecimalNumber of 9 is the most")
            << "config/unitno" << u0 + QByteArray("[u1]\nUnitNo = 1\nDecimalNumber = 10\n") << 6
            << "DecimalNumber = \"10\" in section [u1] is out of range";
        QTest::newRow("huge DecimalNumber")
            << "config/unitno" << QByteArray("[u]\nUnitNo = 0\nDecimalNumber = 2000000000\n") << 3
            << "DecimalNumber = \"2000000000\" in section [u] is out of range";
        QTest::newRow("huge DecimalNumber from DEFAULT")
            << "config/unitno" << QByteArray("[DEFAULT]\nDecimalNumber = 99999\n[u]\nUnitNo = 0\n") << 2
            << "DecimalNumber = \"99999\" in section [u] is out of range";
        QTest::newRow("negative UnitNo")
            << "config/unitno" << QByteArray("[u]\nUnitNo = -1\nDecimalNumber = 1\n") + u0 << 2
            << "UnitNo = \"-1\" in section [u] is out of range";
        // A key with nothing after the equals sign is present with an empty value, so it is
        // reported as a bad integer at its own line and not as missing at the header.
        QTest::newRow("empty UIIndex")
            << "config/meterno" << QByteArray("[m]\nMeterNo = 1\nUIIndex =\nVersion = 1\n") << 3
            << "UIIndex = \"\" in section [m] is not a decimal integer";
        QTest::newRow("Version missing") << "config/meterno" << QByteArray("\n[m]\nMeterNo = 1\nUIIndex = 1\n")
                                         << 2 << "section [m] has no Version";
        // This file lies beside the executable, so the error also has to carry the override's path
        // and not that of the shipped table.
        QTest::newRow("syntax error in the override")
            << "meterno" << QByteArray("[m]\nMeterNo 3\n") << 2 << "neither a section header";
        QTest::newRow("ProbeName missing")
            << "config/probeno" << QByteArray("[p]\nProbeNo = 5A510001\n") << 1 << "has no ProbeName";
    }
    void loader_errors_name_file_and_line()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QFETCH(QString, reason);
        write(file, content);
        try {
            // The ending picks the loader, so "meterno" and "config/meterno" both reach
            // load_models(). Any other name goes to load_probes().
            if (file.endsWith(QLatin1String("unitno")))
                load_units();
            else if (file.endsWith(QLatin1String("meterno")))
                load_models();
            else
                load_probes();
            QFAIL("no ConfigError");
        } catch (const ConfigError &e) {
            QCOMPARE(e.file(), path(file));
            QCOMPARE(e.line(), line);
            QVERIFY2(e.reason().contains(reason), qPrintable(e.reason()));
        }
    }

    // The shipped unit table without the section of unit 1: every later unit
    // would move down by one, so the load fails at the section of unit 2.
    void shipped_units_with_one_section_deleted()
    {
        QFile shipped(QStringLiteral(ORVANTIS_SOURCE_RESOURCES "/config/unitno"));
        QVERIFY(shipped.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(shipped.readAll());
        const qsizetype from = text.indexOf(QLatin1String("[Unit1]"));
        const qsizetype to = text.indexOf(QLatin1String("[Unit2]"));
        // indexOf() gives -1 when a header is missing, which this check catches for both of them.
        // It also requires the sections to stand in order, as the cut below assumes.
        QVERIFY(from > 0 && to > from);
        const QString edited = text.left(from) + text.mid(to);
        write(QStringLiteral("config/unitno"), edited.toUtf8());
        const int line = int(edited.left(edited.indexOf(QLatin1String("[Unit2]"))).count(QLatin1Char('\n'))) + 1;
        try {
            load_units();
            QFAIL("no ConfigError");
        } catch (const ConfigError &e) {
            QCOMPARE(e.file(), path(QStringLiteral("config/unitno")));
            QCOMPARE(e.line(), line);
            QCOMPARE(e.reason(), QStringLiteral("section [Unit2]: unit number 2 leaves a gap: there is no unit 1"));
        }
    }

    // The tables the program ships, as other parts of the program rely on them.
    void shipped_tables_meet_their_requirements()
    {
        // Points the loaders at the source resources, in place of the empty temporary folder from
        // init().
        ApplicationDirForTesting app(QStringLiteral(ORVANTIS_SOURCE_RESOURCES));

        const UnitTable units = load_units();
        QVERIFY(!units.isEmpty());
        for (qsizetype n = 0; n < units.size(); ++n) {
            // Position and number have to agree, because units are looked up by index.
            QCOMPARE(units[n].number, int(n));
            QVERIFY(units[n].decimals >= 0);
        }

        const ModelTable models = load_models();
        QSet<int> families;
        for (const ModelEntry &entry : models) {
            QVERIFY(entry.ui_index >= 1 && entry.ui_index <= 6);
            QVERIFY(entry.min_firmware > 0);
            families.insert(entry.ui_index);
        }
        // The range check above doesn't show that each family is used. This comparison does: it
        // fails if no shipped model has, say, ui_index 5.
        QCOMPARE(families, (QSet<int>{1, 2, 3, 4, 5, 6}));

        const ProbeTable probes = load_probes();
        // Keys have exactly eight upper-case hexadecimal digits. A shorter or longer code in the
        // shipped file loads without complaint from this test's other checks, so the anchors
        // matter.
        const QRegularExpression code(QStringLiteral("^[0-9A-F]{8}$"));
        for (auto it = probes.cbegin(); it != probes.cend(); ++it)
            QVERIFY2(code.match(it.key()).hasMatch(), qPrintable(it.key()));
        QVERIFY(probes.values().contains(QStringLiteral("ZQ-T4")));
    }
};

QTEST_GUILESS_MAIN(TestTables)
#include "tst_tables.moc"
