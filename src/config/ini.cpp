// The INI dialect of the three tables: UTF-8, [section] headers, key = value
// or key: value, whole-line comments, indented continuation lines, a DEFAULT
// section whose keys every other section inherits. Anything else fails the
// whole file, so a damaged table never loads half-way.

#include "config/config.h"

#include <QByteArrayView>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QStringDecoder>

namespace orvantis {

namespace {

const QByteArray BOM("\xEF\xBB\xBF");
const QString DEFAULT_SECTION = QStringLiteral("DEFAULT");

// Lines end at \n, \r\n or a lone \r; those bytes never occur inside a UTF-8
// sequence, so the bytes can be cut before they are decoded.
QList<QByteArrayView> split_lines(QByteArrayView bytes)
{
    // The views point into the caller's buffer and are valid only while it lives.
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r')
            continue;
        lines.append(bytes.sliced(start, i - start));
        // Takes \r\n as one line end; otherwise it would add an empty line and shift the line
        // numbers in error messages.
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < bytes.size())
        lines.append(bytes.sliced(start));
    return lines;
}

QByteArrayView without_bom(const QByteArray &bytes)
{
    QByteArrayView view(bytes);
    return view.startsWith(QByteArrayView(BOM)) ? view.sliced(BOM.size()) : view;
}

// Decodes one line; false when it holds bytes that aren't UTF-8.
bool decode_line(QByteArrayView line, QString &out)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    out = decoder.decode(line);
    // The conversion runs on the assignment above, so the flag can't be read earlier. Being
    // stateless, the decoder also reports a sequence cut short at the end of the line.
    return !decoder.hasError();
}

QStringList decode_lines(const QByteArray &bytes, const QString &file)
{
    QStringList out;
    const QList<QByteArrayView> lines = split_lines(without_bom(bytes));
    out.reserve(lines.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString text;
        if (!decode_line(lines[i], text))
            throw ConfigError(file, int(i + 1), QStringLiteral("bytes that are not UTF-8"));
        out.append(text);
    }
    return out;
}

qsizetype indentation(const QString &line)
{
    qsizetype n = 0;
    while (n < line.size() && line[n].isSpace())
        ++n;
    return n;
}

}  // namespace

// Decodes the whole text at once and goes line by line only after an error, to find the line to
// name.
QString decode_utf8(const QByteArray &bytes, const QString &file)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(without_bom(bytes));
    if (decoder.hasError())
        decode_lines(bytes, file);  // throws, naming the line
    return text;
}

IniDocument parse_ini(const QByteArray &bytes, const QString &file)
{
    const QStringList lines = decode_lines(bytes, file);

    IniDocument sections;
    IniSection defaults;
    QHash<QString, int> section_lines;  // every header seen, DEFAULT included
    IniSection *current = nullptr;
    QString last_key;  // empty until the current section has an entry
    // Indentation of the last key line; continuation lines leave it alone, so each is measured
    // against the key, not against the line before it.
    qsizetype last_indent = 0;

    auto fail = [&](int line, const QString &reason) { throw ConfigError(file, line, reason); };

    for (qsizetype i = 0; i < lines.size(); ++i) {
        const int number = int(i + 1);
        const QString &raw = lines[i];
        const QString line = raw.trimmed();
        // Skipped before the continuation test, so a blank line or a comment neither ends a
        // continued value nor becomes part of it.
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || line.startsWith(QLatin1Char(';')))
            continue;

        const qsizetype indent = indentation(raw);
        // Tested before headers and delimiters, so below an entry a deeper "[x]" or "b = c" is
        // more value text. An empty "key =" followed by an indented "x" gives "\nx".
        if (current && !last_key.isEmpty() && indent > last_indent) {
            current->values[last_key] += QLatin1Char('\n') + line;
            continue;
        }

        if (line.size() > 2 && line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            const QString name = line.mid(1, line.size() - 2);
            if (section_lines.contains(name))
                fail(number, QStringLiteral("section [%1] repeated (first at line %2)")
                                 .arg(name)
                                 .arg(section_lines.value(name)));
            section_lines.insert(name, number);
            if (name == DEFAULT_SECTION) {
                current = &defaults;
            } else {
                sections.append(IniSection{name, number, {}, {}});
                // append() may move the elements, so the pointer is taken anew after each one.
                current = &sections.last();
            }
            current->name = name;
            current->line = number;
            // Without this, an indented first entry would pass for a continuation of the previous
            // section's last key.
            last_key.clear();
            continue;
        }

        if (!current)
            fail(number, QStringLiteral("text before the first section header"));

        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // The earlier delimiter wins, so the value may hold the other one: "a: b=c" gives key "a"
        // and value "b=c".
        const qsizetype delimiter = equals < 0 ? colon : colon < 0 ? equals : qMin(equals, colon);
        if (delimiter < 0)
            fail(number, QStringLiteral("neither a section header, an entry nor a comment"));
        const QString key = line.left(delimiter).trimmed();
        if (key.isEmpty())
            fail(number, QStringLiteral("entry without a key"));
        if (current->values.contains(key))
            fail(number, QStringLiteral("key %1 repeated in section [%2] (first at line %3)")
                             .arg(key, current->name)
                             .arg(current->lines.value(key)));
        current->values.insert(key, line.mid(delimiter + 1).trimmed());
        current->lines.insert(key, number);
        last_key = key;
        last_indent = indent;
    }

    // Done after the last line, so DEFAULT may stand anywhere in the file. A section's own key
    // wins even when its value is empty, and an inherited key keeps its line number in DEFAULT.
    for (IniSection &section : sections) {
        for (auto it = defaults.values.cbegin(); it != defaults.values.cend(); ++it) {
            if (!section.values.contains(it.key())) {
                section.values.insert(it.key(), it.value());
                section.lines.insert(it.key(), defaults.lines.value(it.key()));
            }
        }
    }
    return sections;
}

// A path that is no regular file, can't be opened or fails while being read gives an empty
// document; damaged content throws ConfigError instead.
IniDocument _ini(const QString &path)
{
    if (!QFileInfo(path).isFile())
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    // readAll() returns what it got before a failure, so without this check a partial file would
    // be parsed as a whole one.
    if (file.error() != QFileDevice::NoError)
        return {};
    return parse_ini(bytes, path);
}

}  // namespace orvantis
