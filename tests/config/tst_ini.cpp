// The INI dialect the tables are written in, one small file per case.

#include "config/config.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace orvantis;

namespace {

// "[name] key=value key=value | [name] ..." in file order, keys sorted; a
// newline inside a value shows as "\n".
QString dump(const IniDocument &document)
{
    // Sections keep the document's own order, so a row can check it; an empty document joins to an
    // empty string, which is what the "empty file" row expects.
    QStringList sections;
    for (const IniSection &section : document) {
        QStringList parts{QLatin1Char('[') + section.name + QLatin1Char(']')};
        // replace() edits the string it is called on, hence the copy of the const value. The
        // two-character \n keeps a continued value on one line of the dump.
        for (auto it = section.values.cbegin(); it != section.values.cend(); ++it)
            parts.append(it.key() + QLatin1Char('=') + QString(it.value()).replace(QLatin1Char('\n'), QLatin1String("\\n")));
        sections.append(parts.join(QLatin1Char(' ')));
    }
    return sections.join(QLatin1String(" | "));
}

}  // namespace

class TestIni : public QObject {
    Q_OBJECT

private:
    // One folder serves the whole run: "table" is overwritten by each write(), "folder" stays once
    // made, and "absent" is never created.
    QTemporaryDir _dir;

    QString write(const QByteArray &bytes)
    {
        const QString path = _dir.filePath(QStringLiteral("table"));
        QFile file(path);
        // qFatal ends the run here because QVERIFY, which returns without a value, can't be used
        // in a function that returns a QString.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
            qFatal("can't write %s", qPrintable(path));
        // The QFile is destroyed on return, which flushes and closes it, so the caller reads the
        // complete content.
        return path;
    }

private slots:
    void reads_valid_files_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");

        QTest::newRow("empty file") << QByteArray() << QString();
        QTest::newRow("sections in file order") << QByteArray("[b]\nk=1\n[a]\nk=2\n") << "[b] k=1 | [a] k=2";
        // In the first entry the colon comes before the equals sign, in the second after it; what
        // follows the first delimiter stays in the value. The dump puts k ahead of url because
        // keys are sorted.
        QTest::newRow("first of = and : delimits")
            << QByteArray("[s]\nurl: http://h/?a=b\nk = a:b\n") << "[s] k=a:b url=http://h/?a=b";
        QTest::newRow("blanks around key and value dropped")
            << QByteArray("[s]\n   some key \t=   a value  \t\n") << "[s] some key=a value";
        QTest::newRow("keys and section names are case-sensitive")
            << QByteArray("[s]\nKey=1\nkey=2\n[S]\nKey=3\n") << "[s] Key=1 key=2 | [S] Key=3";
        QTest::newRow("comment and blank lines skipped")
            << QByteArray("# head\n; head\n\n[s]\n  # indented\n\nk=1\n;k=2\n") << "[s] k=1";
        QTest::newRow("trailing remark belongs to the value")
            << QByteArray("[s]\nk=1 ; remark\nh=a # b\n") << "[s] h=a # b k=1 ; remark";
        QTest::newRow("percent taken literally") << QByteArray("[s]\nk=50% %(x)s %%\n") << "[s] k=50% %(x)s %%";
        // The blank line and the indented remark neither end the value nor leave a line in it; j,
        // back at column 0, ends it.
        QTest::newRow("deeper indentation continues the value")
            << QByteArray("[s]\nk=first\n  second\n\n\t# note\n\tthird\nj=2\n") << "[s] j=2 k=first\\nsecond\\nthird";
        // Indentation is measured against the entry's own, not column 0: b is indented by 2 like
        // a, so it doesn't continue a.
        QTest::newRow("equal indentation starts a new entry")
            << QByteArray("  [s]\n  a=1\n  b=2\n") << "[s] a=1 b=2";
        // DEFAULT comes after [s] and still supplies d to it, while the section's own k=1 wins
        // over k=0; [t], with no entries, takes both.
        QTest::newRow("DEFAULT supplies missing keys and is no section")
            << QByteArray("[s]\nk=1\n[DEFAULT]\nd=9\nk=0\n[t]\n") << "[s] d=9 k=1 | [t] d=9 k=0";
        QTest::newRow("lower-case default is an ordinary section")
            << QByteArray("[default]\nd=9\n[s]\n") << "[default] d=9 | [s]";
        QTest::newRow("byte-order mark skipped") << QByteArray("\xEF\xBB\xBF[s]\nk=1\n") << "[s] k=1";
        QTest::newRow("CRLF and CR line ends") << QByteArray("[s]\r\nk=1\r\nj=2\r[t]\r") << "[s] j=2 k=1 | [t]";
        QTest::newRow("empty value") << QByteArray("[s]\nk=\n") << "[s] k=";
        QTest::newRow("UTF-8 text") << QByteArray("[s]\nname=°C µmol/m²\n") << "[s] name=°C µmol/m²";
    }
    void reads_valid_files()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        QCOMPARE(dump(_ini(write(content))), expected);
    }

    void rejects_the_whole_file_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Lines count from 1, with comments and blank lines included; the reason column may hold
        // just a part of the message.
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("reason");

        QTest::newRow("entry before the first header")
            << QByteArray("# ok\nk=1\n[s]\n") << 2 << "text before the first section header";
        QTest::newRow("line of no known kind")
            << QByteArray("[s]\nk=1\njunk\n") << 3 << "neither a section header, an entry nor a comment";
        QTest::newRow("unclosed header") << QByteArray("[s]\n[t\n") << 2 << "neither a section header";
        QTest::newRow("indented line without an entry before it")
            << QByteArray("[s]\n   more\n") << 2 << "neither a section header";
        // No entry is open yet, so the indented line isn't a continuation but an entry whose key
        // is empty.
        QTest::newRow("entry without a key") << QByteArray("[s]\n = 1\n") << 2 << "entry without a key";
        QTest::newRow("repeated section")
            << QByteArray("[s]\n[t]\n\n[s]\n") << 4 << "section [s] repeated (first at line 1)";
        QTest::newRow("repeated DEFAULT") << QByteArray("[DEFAULT]\n[DEFAULT]\n") << 2 << "section [DEFAULT] repeated";
        QTest::newRow("repeated key")
            << QByteArray("[s]\nk=1\nk : 2\n") << 3 << "key k repeated in section [s] (first at line 2)";
        QTest::newRow("invalid byte") << QByteArray("[s]\nk=\xFF\n") << 2 << "not UTF-8";
        QTest::newRow("overlong encoding") << QByteArray("[s]\r\n\r\nk=\xC0\x80\r\n") << 3 << "not UTF-8";
        QTest::newRow("encoded surrogate") << QByteArray("[s]\nk=\xED\xA0\x80\n") << 2 << "not UTF-8";
        // E2 opens a three-byte sequence, and the file ends after two.
        QTest::newRow("truncated sequence at the end") << QByteArray("[s]\nk=\xE2\x82") << 2 << "not UTF-8";
        // Lines that are skipped as comments must be valid UTF-8 too.
        QTest::newRow("latin-1 in a comment") << QByteArray("# B\xFCro\n[s]\n") << 1 << "not UTF-8";
    }
    void rejects_the_whole_file()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, line);
        QFETCH(QString, reason);
        const QString path = write(content);
        try {
            _ini(path);
            // Reached when _ini returns normally: a bad line has to reject the file, not yield the
            // sections before it.
            QFAIL("no ConfigError");
        } catch (const ConfigError &e) {
            QCOMPARE(e.file(), path);
            QCOMPARE(e.line(), line);
            QVERIFY2(e.reason().contains(reason), qPrintable(e.reason()));
            QCOMPARE(e.describe(), QStringLiteral("%1, line %2: %3").arg(path).arg(line).arg(e.reason()));
        }
    }

    void unreadable_paths_have_no_sections_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("absent") << QStringLiteral("absent");
        QTest::newRow("folder") << QStringLiteral("folder");
    }
    void unreadable_paths_have_no_sections()
    {
        QFETCH(QString, name);
        // mkpath also succeeds when the folder exists, so the second row passes here as well.
        QVERIFY(QDir(_dir.path()).mkpath(QStringLiteral("folder")));
        QVERIFY(_ini(_dir.filePath(name)).isEmpty());
    }

    void section_and_key_lines_are_kept()
    {
        const IniDocument document = _ini(write("[DEFAULT]\nd=1\n\n[s]\nk=2\n  more\nj=3\n"));
        // DEFAULT isn't counted. A failed comparison returns at once, so the indexing below never
        // meets an empty document.
        QCOMPARE(document.size(), 1);
        QCOMPARE(document[0].line, 4);
        // An entry's line is the one its key stands on: k is at 5 although its value runs on to 6,
        // which puts j at 7.
        QCOMPARE(document[0].lines.value(QStringLiteral("k")), 5);
        QCOMPARE(document[0].lines.value(QStringLiteral("j")), 7);
        // A key taken over from DEFAULT keeps its line there, ahead of the section's own header at
        // 4.
        QCOMPARE(document[0].lines.value(QStringLiteral("d")), 2);
    }
};

QTEST_GUILESS_MAIN(TestIni)
#include "tst_ini.moc"
