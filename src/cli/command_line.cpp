/*
 * Turns the arguments of a console run into one action on the attached instruments and returns its
 * exit code. run_command_line makes the application object and passes the arguments to
 * run_command, which settles the language, answers help and version, checks the options into a
 * Request, loads the tables, works out which meter is meant and then lists or exports through a
 * Session. Option mistakes travel as UsageError with both languages in it, because the language is
 * picked only when they are told. The functions that scan raw argv need no application object, so
 * a program can use them to decide how to start.
 */
#include "cli/command_line.h"

#ifdef Q_OS_WIN
#include "cli/console_win.h"
#endif

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/session.h"
#include "comm/single_instance.h"
#include "config/config.h"
#include "config/qt_translation.h"

#include <QCoreApplication>
#include <QLocale>
#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <optional>

namespace orvantis::cli {

namespace {

// Long option names without their dashes, as QCommandLineParser wants them both when an option is
// declared and when it is queried. command_line_requested spells the same names out again with
// dashes, so a rename has to be made there too.
const QString EXPORT = QStringLiteral("export");
const QString REPORT = QStringLiteral("report");
const QString PAGE = QStringLiteral("page");
const QString LIST = QStringLiteral("list");
const QString LANGUAGE = QStringLiteral("language");
const QString WAIT = QStringLiteral("wait");
const QString FORMAT = QStringLiteral("format");
const QString FROM = QStringLiteral("from");
const QString SERIAL = QStringLiteral("serial");
const QString PATH = QStringLiteral("path");
const QString QUIET = QStringLiteral("quiet");
const QString HELP = QStringLiteral("help");
const QString VERSION = QStringLiteral("version");

constexpr int DEFAULT_WAIT_S = 3;
// 7 * 24 * 3600 = 604800 seconds. The --wait error text in request_of carries that number in
// words, so the two must change together.
constexpr int MAX_WAIT_S = 7 * 24 * 3600;

QString pick(bool chinese, const char *cn, const char *en) { return QString::fromUtf8(chinese ? cn : en); }

// The third element of an entry is the value name, and it does more than fill the help: an option
// that has one takes a value for the parser, one without is a flag. refuse_missing_values and
// option_names tell the two kinds apart by the same test.
QList<QCommandLineOption> shared_options(bool chinese)
{
    return {
        {EXPORT,
         pick(chinese,
              "读取全部测量记录并写入 FILE：.xls（Excel 97–2003 工作簿）、.csv（UTF-8）或 .json；"
              "- 表示标准输出（需 --format）。",
              "Read every stored record and write FILE: .xls (Excel 97–2003 workbook), .csv (UTF-8) or .json; "
              "- for standard output (with --format)."),
         QStringLiteral("FILE")},
        {REPORT,
         pick(chinese, "读取全部测量记录并写成 PDF 测量报告 FILE（.pdf）：首页为汇总表，带光谱的系列每条记录再占一页。",
              "Read every stored record and write the PDF measurement report FILE (.pdf): a summary first, then "
              "one page per record for families with spectra."),
         QStringLiteral("FILE")},
        {PAGE,
         pick(chinese, "报告的纸张，默认随系统区域（美国等地为 letter，其他为 a4）。",
              "Paper of the report (default: the system's locale, letter in the US and other Letter countries, "
              "else a4)."),
         QStringLiteral("a4|letter")},
        {FORMAT,
         pick(chinese, "导出格式；用于 --export -，给出文件名时须与其后缀一致；--list --format json 以 JSON 列出每台仪器。",
              "Format of the export; for --export -, and with a file name it must agree with its suffix; "
              "--list --format json lists every instrument as JSON."),
         QStringLiteral("csv|json|xls")},
        {FROM,
         pick(chinese, "只读取第 N 条（从 1 起）到最后一条记录。", "Read only records N (from 1) to the last."),
         QStringLiteral("N")},
        {LIST,
         pick(chinese, "显示仪器（序列号、型号、版本、系列、模式、记录数、路径），不读取记录；多台仪器时每台一段。",
              "Show the instrument (serial, meter, firmware, family, mode, records, path); read no records; "
              "one block per instrument.")},
        {SERIAL, pick(chinese, "连接多台仪器时，选择序列号为 SN 的一台。", "With several instruments attached, use the one with serial SN."),
         QStringLiteral("SN")},
        {PATH, pick(chinese, "连接多台仪器时，选择 --list 显示的 path= 为 P 的一台。",
                    "With several instruments attached, use the one whose path= (as --list shows it) is P."),
         QStringLiteral("P")},
        {QUIET, pick(chinese, "除失败外不显示任何内容。", "Print nothing but failures.")},
        {LANGUAGE,
         pick(chinese, "表头文字和提示的语言，默认随系统（LC_ALL、LC_MESSAGES、LANG 为 zh* 时 zh，否则 en）。",
              "Language of the header texts and messages (default: the system's, zh for a zh* LC_ALL, "
              "LC_MESSAGES or LANG, else en)."),
         QStringLiteral("zh|en")},
        {WAIT,
         pick(chinese, "在 SECONDS 秒内找到并识别仪器，默认 3；每秒尝试一次，也等待其他程序释放仪器。",
              "Find and identify the instrument within SECONDS (default 3); one attempt a second, also while "
              "another program holds it."),
         QStringLiteral("SECONDS")},
        {{QStringLiteral("h"), HELP, QStringLiteral("?")}, pick(chinese, "显示本帮助。", "Show this help.")},
        {{QStringLiteral("v"), VERSION}, pick(chinese, "显示版本。", "Show the version.")},
    };
}

QList<QCommandLineOption> all_options(const Target &target, bool chinese)
{
    QList<QCommandLineOption> options = shared_options(chinese);
    // The extra options are optional for a program and come after the shared ones, which is also
    // their order in the help.
    if (target.extra_options)
        options += target.extra_options(chinese);
    return options;
}

// The left column of the help. One-letter names get one dash and longer ones two, so the names h,
// help and ? become "-h, --help, -?", and an option with a value ends in its value name, as in
// "--export FILE".
QString option_names(const QCommandLineOption &option)
{
    QStringList names;
    for (const QString &name : option.names())
        names.append((name.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + name);
    QString text = names.join(QStringLiteral(", "));
    if (!option.valueName().isEmpty())
        text += QLatin1Char(' ') + option.valueName();
    return text;
}

// The last line depends on window_program: when it is empty this same program opens the window if
// no command option is given, otherwise the line names the other program.
QStringList usage_lines(const Target &target, bool chinese)
{
    const QString &p = target.program;
    const QString &window = target.window_program;
    if (chinese)
        return {QStringLiteral("用法：%1 --export FILE|- [--format csv|json|xls] [--from N] [--serial SN|--path P] [--quiet]").arg(p),
                QStringLiteral("      %1 --report FILE.pdf [--page a4|letter] [--from N] [--serial SN|--path P] [--quiet]").arg(p),
                QStringLiteral("      %1 --list [--format json] [--serial SN|--path P]    均可加 [--language zh|en] [--wait SECONDS]").arg(p),
                window.isEmpty() ? QStringLiteral("      %1 [Qt 选项]    不带以下选项时打开窗口").arg(p)
                                 : QStringLiteral("      窗口程序是 %1").arg(window)};
    return {QStringLiteral("Usage: %1 --export FILE|- [--format csv|json|xls] [--from N] [--serial SN|--path P] [--quiet]").arg(p),
            QStringLiteral("       %1 --report FILE.pdf [--page a4|letter] [--from N] [--serial SN|--path P] [--quiet]").arg(p),
            QStringLiteral("       %1 --list [--format json] [--serial SN|--path P]    each also [--language zh|en] [--wait SECONDS]").arg(p),
            window.isEmpty() ? QStringLiteral("       %1 [Qt options]    without these options: the window").arg(p)
                             : QStringLiteral("       the window is %1").arg(window)};
}

QString help_text(const Target &target, bool chinese)
{
    QStringList lines;
    if (chinese) {
        lines << usage_lines(target, chinese) << QString()
              << QStringLiteral("不打开窗口，从连接的仪器读取测量记录。仪器不会被改动。") << QString()
              << QStringLiteral("选项：");
    } else {
        lines << usage_lines(target, chinese) << QString()
              << QStringLiteral("Reads the records stored in the attached instrument without a window.")
              << QStringLiteral("The instrument is not changed.") << QString() << QStringLiteral("Options:");
    }
    // Descriptions start at column NAMES_WIDTH + 4: two spaces, the padded names, two spaces.
    // "--format csv|json|xls" has 21 characters and is padded by 3. The shared options all fit in
    // 24, so only a program's extra options can need the two-line form, whose second line is
    // indented by the same 28.
    constexpr int NAMES_WIDTH = 24;
    for (const QCommandLineOption &option : all_options(target, chinese)) {
        const QString names = option_names(option);
        if (names.size() > NAMES_WIDTH)  // the description on a line of its own
            lines << QStringLiteral("  %1").arg(names) << QString(NAMES_WIDTH + 4, QLatin1Char(' ')) + option.description();
        else
            lines << QStringLiteral("  %1  %2").arg(names.leftJustified(NAMES_WIDTH), option.description());
    }
    lines << QString() << pick(chinese, "退出码：", "Exit codes:");
    // The texts behind the numbers a script sees. A new exit code needs an entry here to show up
    // in the help.
    const struct {
        int code;
        const char *cn;
        const char *en;
    } codes[] = {
        {SUCCESS, "成功", "success"},
        {NO_INSTRUMENT, "--wait 时间内未找到仪器", "no instrument found within --wait"},
        {CONFIGURATION_ERROR, "配置文件错误", "configuration error"},
        {REFUSED, "仪器被拒绝（型号或版本）", "instrument refused (model or firmware)"},
        {READ_FAILED, "读取失败", "read failed"},
        {NOT_WRITTEN, "文件未写入", "file not written"},
        {ALREADY_RUNNING, "其他程序（或本程序的另一个副本）在 --wait 时间内一直占用仪器",
         "another program (or copy of this one) held the instrument all through --wait"},
        {CANNOT_OPEN, "找到仪器但无法打开或识别（例如无权限）",
         "instrument found but can't be opened or identified (for example, no permission)"},
        {FEWER_RECORDS, "仪器的记录少于 --from 所要求的：其存储已被清除或更换", "the meter holds fewer records than --from: its memory was cleared or replaced"},
        {USAGE_ERROR, "用法错误", "usage error"},
        {INTERRUPTED, "导出或报告中途按了 Ctrl+C：未写入，原有文件不变", "interrupted (Ctrl+C) during --export or --report: nothing written"},
    };
    // A field width of -3 left-aligns the code in three columns, so codes of one and two digits
    // keep the texts in line.
    for (const auto &code : codes)
        lines << QStringLiteral("  %1  %2").arg(code.code, -3).arg(pick(chinese, code.cn, code.en));
    return lines.join(QLatin1Char('\n'));
}

// Keeps both texts instead of choosing one: request_of throws without knowing the language, and
// tell_usage_error selects the text later.
UsageError usage(const char *cn, const char *en) { return UsageError({QString::fromUtf8(cn), QString::fromUtf8(en)}); }

// The texts' %1 is `detail`.
UsageError usage(const char *cn, const char *en, const QString &detail)
{
    return UsageError({QString::fromUtf8(cn).arg(detail), QString::fromUtf8(en).arg(detail)});
}

// An option that takes a value was given none: an empty one, or the next
// option in its place ("--serial $SN --quiet" with SN empty). `-` is a
// value only for --export (standard output). A negative number is no value
// either: no option takes one.
void refuse_missing_values(const QCommandLineParser &parser, const QList<QCommandLineOption> &options)
{
    for (const QCommandLineOption &option : options) {
        // Flags can't lack a value, so they are skipped. This also keeps help out of the next
        // step, where its last name would be "?" and not the long one.
        if (option.valueName().isEmpty())
            continue;
        const QString name = option.names().constLast();
        if (!parser.isSet(name))
            continue;
        // values() gives every occurrence, while value(), which request_of reads, gives the last
        // one. An empty first --serial is therefore refused even when a good one follows.
        for (const QString &value : parser.values(name)) {
            const QString dashed = QStringLiteral("--") + name;
            if (value.trimmed().isEmpty())
                throw UsageError({QStringLiteral("%1 需要一个值，给出的值为空").arg(dashed),
                                  QStringLiteral("%1 needs a value; the one given is empty").arg(dashed)});
            // For "--serial --quiet" the parser takes "--quiet" as the serial number and leaves
            // quiet unset; this test catches it. "--wait -5" ends here as well, before request_of
            // checks the range. A file whose name begins with a dash can still be given as
            // "./-x.csv".
            if (value.startsWith(QLatin1Char('-')) && !(name == EXPORT && value == STANDARD_OUTPUT)) {
                if (name == EXPORT)  // as it always said
                    throw UsageError({QStringLiteral("--export 需要文件名（或 - 表示标准输出）：%1").arg(value),
                                      QStringLiteral("--export needs a file name (or - for standard output): %1").arg(value)});
                throw UsageError({QStringLiteral("%1 需要一个值，而不是 %2").arg(dashed, value),
                                  QStringLiteral("%1 needs a value, not %2").arg(dashed, value)});
            }
        }
    }
}

// "-list": a long option written with one dash, which the parser reads as
// the short options l, i, s, t. The long option's name, or nothing.
std::optional<QString> single_dash_long_option(const QStringList &arguments, const QList<QCommandLineOption> &options)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString &arg = arguments[i];
        // After "--" the parser takes everything as positional, so nothing there can be a mistyped
        // option.
        if (arg == QLatin1String("--"))
            break;
        // Leaves out "-", real short options such as "-h", and anything that already has two
        // dashes.
        if (arg.size() < 3 || arg[0] != QLatin1Char('-') || arg[1] == QLatin1Char('-'))
            continue;
        const QString name = arg.mid(1).section(QLatin1Char('='), 0, 0);
        // Returns the argument as it was typed, "-list=x" included, so the caller cuts the name
        // out again for its hint. The length test matters for "-h=1": its name "h" is a real short
        // option, and suggesting "--h" would be wrong.
        for (const QCommandLineOption &option : options)
            if (name.size() > 1 && option.names().contains(name))
                return arg;
    }
    return std::nullopt;
}

// The options after checking, as request_of fills them in; run_command works from this and no
// longer from the option texts. A field whose option wasn't given keeps the default below, so an
// empty serial or path means that no meter was chosen by it.
struct Request {
    bool list = false;
    QString file;
    FileFormat format = FileFormat::Xls;
    int wait_seconds = DEFAULT_WAIT_S;
    // Zero-based index of the first record to read, while --from counts from 1: "--from 1" gives
    // 0, the same as no --from at all.
    quint32 first = 0;
    QString serial;
    QString path;
    bool json_list = false;  // --list --format json
    bool quiet = false;
    bool report = false;     // --report: file is the PDF
    ReportPaper paper = default_paper(QLocale::system());
};

// What the parsed options ask for; UsageError when they make no sense.
Request request_of(const QCommandLineParser &parser)
{
    // The checks run in a fixed order and the first one that fails is the one told. Clashes
    // between options come before the values are looked at. refuse_missing_values has to run
    // first, since some values, that of --path among them, aren't tested for being empty here.
    const bool reporting = parser.isSet(REPORT);
    if (reporting && parser.isSet(EXPORT))
        throw usage("--export 和 --report 不能同时使用", "--export and --report can't be used together");
    if (parser.isSet(PAGE) && !reporting)
        throw usage("--page 只能与 --report 一起使用", "--page goes with --report");
    if (reporting && parser.isSet(FORMAT))
        throw usage("--format 不能与 --report 一起使用", "--format doesn't go with --report");
    // A report counts as an export from here on, which is what lets it take --from and --quiet and
    // keeps it from being combined with --list.
    const bool exporting = parser.isSet(EXPORT) || reporting;
    if (!parser.positionalArguments().isEmpty())
        throw usage("多余的参数：%1", "unexpected argument: %1", parser.positionalArguments().constFirst());
    Request request;
    if (parser.isSet(WAIT)) {
        bool ok = false;
        const QString text = parser.value(WAIT);
        request.wait_seconds = text.toInt(&ok);
        // toInt gives 0 with ok false for text that is no number or doesn't fit an int. 0 is
        // itself a permitted wait, so ok has to be tested and not the value alone.
        if (!ok || request.wait_seconds < 0 || request.wait_seconds > MAX_WAIT_S)
            throw usage("--wait 需要 0 到 604800 之间的整数秒数：%1",
                        "--wait takes a whole number of seconds from 0 to 604800: %1", text);
    }
    request.list = parser.isSet(LIST);
    if (exporting && request.list)
        throw usage("--export 和 --list 不能同时使用", "--export and --list can't be used together");
    if (!exporting && !request.list)
        throw usage("请给出 --export FILE 或 --list", "give --export FILE or --list");
    if (!exporting) {
        // These two have a meaning only when records are read. --serial, --path, --wait and
        // --language aren't refused, as they apply to --list too.
        for (const QString &name : {FROM, QUIET})
            if (parser.isSet(name))
                throw usage("--%1 只能与 --export 一起使用", "--%1 goes with --export", name);
    }
    // Stays empty when --format wasn't given, which is different from any format: --list then
    // prints plain text, a file name decides by its suffix alone, and standard output is refused.
    std::optional<FileFormat> named;
    if (parser.isSet(FORMAT)) {
        named = format_named(parser.value(FORMAT));
        if (!named)
            throw usage("--format 只能是 csv、json 或 xls：%1", "--format must be csv, json or xls: %1", parser.value(FORMAT));
    }
    if (request.list && named) {
        if (*named != FileFormat::Json)
            throw usage("--list 只能与 --format json 一起使用", "--list takes --format json only");
        request.json_list = true;
    }
    if (reporting) {
        request.report = true;
        request.file = parser.value(REPORT);
        // The case of the suffix doesn't matter, so "A.PDF" is accepted. Any other ending is
        // refused, and none is added to the name.
        if (!request.file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
            throw usage("报告文件须以 .pdf 结尾：%1", "the report FILE must end in .pdf: %1", request.file);
        if (parser.isSet(PAGE)) {
            const std::optional<ReportPaper> paper = paper_named(parser.value(PAGE));
            if (!paper)
                throw usage("--page 只能是 a4 或 letter：%1", "--page must be a4 or letter: %1", parser.value(PAGE));
            request.paper = *paper;
        }
    } else if (exporting) {
        request.file = parser.value(EXPORT);
        // Standard output has no suffix to take the format from, so --format must name it.
        if (request.file == STANDARD_OUTPUT) {
            if (!named)
                throw usage("--export - 需要 --format csv|json|xls", "--export - needs --format csv|json|xls");
            request.format = *named;
        } else {
            const std::optional<FileFormat> format = file_format(request.file);
            if (!format)
                throw usage("FILE 须以 .xls、.csv 或 .json 结尾：%1", "FILE must end in .xls, .csv or .json: %1",
                            request.file);
            // "--export a.csv --format json" is refused; neither of the two quietly wins over the
            // other. The format was already recognised above, so only the disagreement is left to
            // report.
            if (named && *named != *format)
                throw usage("--format %1 与 FILE 的后缀不一致", "--format %1 doesn't agree with the suffix of FILE",
                            parser.value(FORMAT));
            request.format = *format;
        }
    }
    if (parser.isSet(FROM)) {
        bool ok = false;
        const QString text = parser.value(FROM);
        // Parsed in 64 bits so that a number just over the limit, 4294967296, is read and then
        // refused by the range test. The limit makes the cast below exact: 1 becomes 0 and
        // 4294967295 becomes 4294967294. Because 0 is refused first, the subtraction can't wrap
        // around.
        const qulonglong from = text.toULongLong(&ok);
        if (!ok || from < 1 || from > 0xFFFFFFFFull)
            throw usage("--from 需要从 1 起的记录序号：%1", "--from takes a record number from 1 on: %1", text);
        request.first = quint32(from - 1);
    }
    if (parser.isSet(SERIAL)) {
        // Blanks around the serial number are dropped here, while --path below keeps its text as
        // given, because run_command compares a path character by character.
        request.serial = parser.value(SERIAL).trimmed();
        if (request.serial.isEmpty())
            throw usage("--serial 需要序列号", "--serial needs a serial number");
    }
    if (parser.isSet(PATH)) {
        request.path = parser.value(PATH);
        if (!request.serial.isEmpty())
            throw usage("--serial 和 --path 不能同时使用", "--serial and --path can't be used together");
    }
    request.quiet = parser.isSet(QUIET);
    return request;
}

// Qt's own options, which the window takes (with one dash or two).
const char *const QT_VALUED[] = {"platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger",
                                 "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon", "icon",
                                 "session", "display", "name", "style", "stylesheet"};
// These take no value, so command_line_requested looks at the argument after them in its own
// right. After a name from the list above it skips one argument. A name put into the wrong list
// makes it misread the argument that follows.
const char *const QT_FLAGS[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "testability"};

// One block per meter on `console`'s out, an empty line between two, each
// with its state ("state=ok", "state=refused: low firmware", ...); with
// `json`, one array of one object per meter. SUCCESS when at least one meter
// was listed ok, else the code of the first that wasn't; NOT_WRITTEN at
// once when the output can't be written (told once, no meter opened after).
int list_all(HidBackend &backend, const QList<DeviceGroup> &groups, const Tables &tables, const Console &console,
             bool chinese, int wait_seconds, bool json)
{
    // Holds the first failure only, and any_ok overrides it at the end. Meters that come out
    // refused, ok and unreadable give SUCCESS; without the middle one the result is the code for
    // refused.
    int code = SUCCESS;
    bool any_ok = false;
    QJsonArray meters;
    for (qsizetype i = 0; i < groups.size(); ++i) {
        const DeviceGroup &group = groups[i];
        // A new Session for each meter, gone at the end of the turn, so neither the chosen device
        // nor the state text carries over to the next one.
        Session session(backend, tables, console, chinese);
        session.choose_device(group.device);
        // The full wait is given to every meter in turn, not shared among them, so a long --wait
        // can add up when several don't answer.
        int found = session.find(wait_seconds);
        if (json) {
            meters.append(session.list_object(found, group.path()));
            // A meter can be found and still yield an object whose state isn't "ok". It must not
            // count as listed, so it is turned into a failure for the exit code, while its object
            // stays in the array.
            if (found == SUCCESS && meters.last().toObject().value(QStringLiteral("state")) != QLatin1String("ok"))
                found = READ_FAILED;
        } else {
            // For a meter that was found this holds at most the separating empty line, and
            // session.list() writes the rest. For one that wasn't, the block is complete here with
            // state and path, "absent" standing in when the session has no state to tell.
            QByteArray block = i > 0 ? "\n" : "";
            if (found != SUCCESS) {
                block += "state=" + (session.state().isEmpty() ? QStringLiteral("absent") : session.state()).toUtf8() +
                         "\npath=" + group.path() + "\n";
            }
            if (const QString reason = console.put(block); !reason.isEmpty()) {
                console.tell(chinese ? QStringLiteral("无法写入标准输出：%1").arg(reason)
                                     : QStringLiteral("Can't write to standard output: %1").arg(reason));
                return NOT_WRITTEN;
            }
            if (found == SUCCESS) {
                found = session.list(true);
                if (found == NOT_WRITTEN)
                    return NOT_WRITTEN;
            }
        }
        if (found == SUCCESS)
            any_ok = true;
        else if (code == SUCCESS)
            code = found;
    }
    // The array goes out in one piece after the last meter, so a reader never gets a part of it
    // from a run that is still looking. It holds an object for every meter, failed ones too.
    if (json) {
        if (const QString reason = console.put(QJsonDocument(meters).toJson(QJsonDocument::Indented)); !reason.isEmpty()) {
            console.tell(chinese ? QStringLiteral("无法写入标准输出：%1").arg(reason)
                                 : QStringLiteral("Can't write to standard output: %1").arg(reason));
            return NOT_WRITTEN;
        }
    }
    return any_ok ? SUCCESS : code;
}

// A console that writes nowhere: for looking at meters without a word.
struct SilentConsole {
    // A copy of the caller's console with its streams replaced. A Session given this console must
    // end before the SilentConsole does, because the destructor closes the stream.
    Console console;
    explicit SilentConsole(const Console &from) : console(from)
    {
        // A temporary file that the system removes once it is closed. tmpfile() returns null when
        // it can't make one, hence usable(), which must be asked before the console is handed on.
        console.out = std::tmpfile();
        // Both streams are one FILE, which is why the destructor closes only out.
        console.err = console.out;
        console.terminal = false;
    }
    ~SilentConsole()
    {
        if (console.out)
            std::fclose(console.out);
    }
    // A copy would hold the same FILE, and two destructors would close it twice.
    SilentConsole(const SilentConsole &) = delete;
    SilentConsole &operator=(const SilentConsole &) = delete;
    bool usable() const { return console.out != nullptr; }
};

}  // namespace

// what() carries the English text. The base is built before the member, so message.en is read
// before message is moved from.
UsageError::UsageError(Message message) : std::runtime_error(message.en.toStdString()), _message(std::move(message)) {}

// Two passes over raw argv. The first looks for the command line's own options anywhere; the
// second for options that neither Qt nor the window knows. Plain words alone give false, and so
// does an empty command line.
bool command_line_requested(int argc, const char *const *argv, const QList<QCommandLineOption> &window_options)
{
    static const char *const flags[] = {"--list", "--quiet", "-h", "--help", "-?", "-v", "--version"};
    static const char *const valued[] = {"--export", "--report", "--page",   "--language", "--wait",
                                         "--format", "--from",   "--serial", "--path"};
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *arg = argv[i];
        for (const char *flag : flags)
            if (std::strcmp(arg, flag) == 0)
                return true;
        for (const char *name : valued) {
            const size_t length = std::strlen(name);
            // The name must end there or be followed by "=": "--path=P" counts, while
            // "--pathology" doesn't merely because it begins the same way.
            if (std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '='))
                return true;
        }
    }
    // Anything else that looks like an option must be one the window takes.
    for (int i = 1; i < argc && argv[i]; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        // Plain words and a lone "-" aren't options, so they don't decide anything.
        if (!arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-"))
            continue;
        if (arg == QLatin1String("--"))
            break;
        // One dash or two make no difference for the window's options: "-style" and "--style" both
        // leave "style".
        const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
        bool known = false;
        bool takes_value = false;
        for (const char *qt : QT_VALUED)
            if (name == QLatin1String(qt))
                known = takes_value = true;
        for (const char *qt : QT_FLAGS)
            if (name == QLatin1String(qt))
                known = true;
        for (const QCommandLineOption &option : window_options) {
            const QString bare = name.section(QLatin1Char('='), 0, 0);
            if (option.names().contains(bare)) {
                known = true;
                // "--name=value" brings its value along. Only the form with a separate value makes
                // the loop step over the next argument.
                takes_value = !option.valueName().isEmpty() && !name.contains(QLatin1Char('='));
            }
        }
        // A mistyped option such as "--exprot" therefore counts as a command line, where the
        // parser can refuse it by name.
        if (!known)
            return true;
        // The value isn't examined: in "-title -x" the "-x" is a title, and without this step it
        // would pass for an unknown option.
        if (takes_value)
            ++i;
    }
    return false;
}

// Asked by run_command_line before there is an application object, since the answer decides which
// kind to make. It stops at "--", after which "--report" would be a positional argument and no
// option.
bool report_requested(int argc, const char *const *argv)
{
    for (int i = 1; i < argc && argv[i]; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        // 9 is the length of "--report=", so the joined form is matched with its equals sign and
        // "--reporter" isn't taken for it.
        if (std::strcmp(argv[i], "--report") == 0 || std::strncmp(argv[i], "--report=", 9) == 0)
            return true;
    }
    return false;
}

bool system_language_chinese()
{
    // As the C library picks the messages' language: LC_ALL, LC_MESSAGES, LANG.
    QByteArray locale = qgetenv("LC_ALL");
    // An empty variable counts as not set: with LC_ALL="" the next one decides. The first that
    // isn't empty settles it, even if a later one says zh.
    if (locale.isEmpty())
        locale = qgetenv("LC_MESSAGES");
    if (locale.isEmpty())
        locale = qgetenv("LANG");
#ifdef Q_OS_WIN
    // Set by few on Windows: there the user's language of the system's own
    // texts decides.
    if (locale.isEmpty())
        return windows::user_language_chinese();
#endif
    // Only the beginning counts, so "zh_CN.UTF-8" and "zh_TW" both give Chinese, while "C",
    // "en_US.UTF-8" or nothing at all give English.
    return locale.startsWith("zh");
}

Message console_program_message(const QString &window_program, const QString &console_program)
{
    // arg() with two strings fills both markers in one pass, so a "%2" inside a program's name
    // would stay as it is. The console program appears twice in each text, once in the sentence
    // and once in the example.
    return {QStringLiteral("%1 用于打开窗口。命令行（--list、--export、--help）请在 cmd 或 PowerShell 中使用 "
                           "%2，例如：\n\n    %2 --list")
                .arg(window_program, console_program),
            QStringLiteral("%1 opens the window. For the command line (--list, --export, --help) use %2 in cmd or "
                           "PowerShell, for example:\n\n    %2 --list")
                .arg(window_program, console_program)};
}

int send_to_console_program(const QString &window_program, const QString &console_program)
{
    const QString text = console_program_message(window_program, console_program).text(system_language_chinese());
#ifdef Q_OS_WIN
    windows::show_message(QStringLiteral("Orvantis"), text);
#else
    Console::standard().tell(text);
#endif
    return USAGE_ERROR;
}

QString already_opened_text(bool chinese)
{
    return chinese ? QStringLiteral("仪器已被另一个程序打开！") : QStringLiteral("Device already opened!");
}

// Returns -1 when a window can be opened and the caller should go on; any other value is the exit
// code to end with. It has to be asked before the application object for the window is made,
// because Qt aborts when it can't reach a display.
int refuse_without_display(int argc, const char *const *argv)
{
    if (window_system_reachable(argc, argv))
        return -1;
    const bool chinese = system_language_chinese();
    // A display named but not there (a DISPLAY left from a closed session)
    // is told by its name, before Qt would abort on it.
    if (window_system_named(argc, argv)) {
        QString named = qEnvironmentVariable("WAYLAND_DISPLAY");
        // With both variables set, the X display is the one named.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            named = qEnvironmentVariable("DISPLAY");
        Console::standard().tell(chinese ? QStringLiteral("无法连接显示 %1，可用 --export 或 --list").arg(named)
                                         : QStringLiteral("Can't reach the display %1; use --export or --list").arg(named));
        return USAGE_ERROR;
    }
    const QString line = chinese ? QStringLiteral("无法打开显示，可用 --export 或 --list")
                                 : QStringLiteral("No display to open the window on; use --export or --list");
    Console::standard().tell(line);
    return USAGE_ERROR;
}

// Writes the error, then the usage lines if the caller gave any, then the pointer to --help. It
// prints one language per call, so a caller that doesn't know the language calls it twice.
void tell_usage_error(const Console &console, const QString &program, const UsageError &error, bool chinese,
                      const QStringList &usage)
{
    console.tell(chinese ? QStringLiteral("%1：%2").arg(program, error.message().cn)
                         : QStringLiteral("%1: %2").arg(program, error.message().en));
    for (const QString &line : usage)
        console.tell(line);
    console.tell(chinese ? QStringLiteral("请运行 %1 --help 查看用法。").arg(program)
                         : QStringLiteral("Try '%1 --help'.").arg(program));
}

// Does one whole run and returns its exit code. The order of the stages matters: everything that
// can be refused from the options alone comes before the configuration is loaded, and that comes
// before a meter is looked for, so a mistake in the call is told without touching an instrument.
int run_command(const QStringList &arguments, const Target &target, const Console &console)
{
    // The language is known only once the options are read, and the options
    // are described in it: read them, then describe them.
    QCommandLineParser parser;
    // The English descriptions aren't shown from here; help_text builds the options again in the
    // chosen language.
    parser.addOptions(all_options(target, false));
    // parse() only reports a failure, where process() would print and exit by itself. What was
    // understood can still be queried after a failure, so --language applies to the error message
    // too.
    const bool parsed = parser.parse(arguments);

    // The system's language unless another is asked for: Chinese for zh*,
    // English otherwise (the window starts in Chinese whatever the system's).
    const QString language = parser.isSet(LANGUAGE) ? parser.value(LANGUAGE).toLower()
                             : system_language_chinese() ? QStringLiteral("zh")
                                                         : QStringLiteral("en");
    // Anything but "en" counts as Chinese, an unknown language too. language_known is therefore
    // needed beside it: "--language fr" gives chinese true and language_known false, and the error
    // is then told in both languages.
    const bool chinese = language != QLatin1String("en");
    const bool language_known = language == QLatin1String("zh") || language == QLatin1String("en");
    // Qt's own texts (the parser's messages) follow --language too; they
    // were made before it was known, so they are made again.
    use_qt_translation(chinese && language_known);
#ifdef LC_MESSAGES
    // The system's reasons ("No space left on device") in the same language
    // as the lines around them: the C library's own texts for English.
    if (!chinese)
        std::setlocale(LC_MESSAGES, "C");
#endif
    QString parse_error = parser.errorText();
    if (!parsed) {
        QCommandLineParser again;
        again.addOptions(all_options(target, false));
        again.parse(arguments);
        parse_error = again.errorText();
    }

    // An option no one knows ends the run whatever else was given; "-list"
    // is most likely "--list" mistyped.
    if (!parsed) {
        if (const std::optional<QString> single = single_dash_long_option(arguments, all_options(target, false))) {
            const QString name = single->mid(1).section(QLatin1Char('='), 0, 0);
            tell_usage_error(console, target.program,
                             UsageError({QStringLiteral("未知选项 %1；是指 --%2 吗？").arg(*single, name),
                                         QStringLiteral("unknown option %1; did you mean --%2?").arg(*single, name)}),
                             chinese);
            return USAGE_ERROR;
        }
        // The parser's message is already in the chosen language, so the same text fills both
        // places. Unlike the hint above, this one comes with the usage lines.
        tell_usage_error(console, target.program, UsageError({parse_error, parse_error}), chinese,
                         usage_lines(target, chinese));
        return USAGE_ERROR;
    }
    // Help and version come before the options are checked against each other, so "--help --list
    // --export x.csv" prints the help instead of an error. With both given, help wins.
    if (parser.isSet(HELP)) {
        console.print(help_text(target, chinese));
        return SUCCESS;
    }
    if (parser.isSet(VERSION)) {
        console.print(QStringLiteral("%1 %2").arg(target.program, QStringLiteral(ORVANTIS_VERSION)));
        return SUCCESS;
    }

    Request request;
    HidBackend *backend = nullptr;
    try {
        // Comes before the language check, so that "--language --list" is told as a missing value
        // and not as an unknown language called "--list". The language is unknown in that case,
        // and the message goes out in both.
        refuse_missing_values(parser, all_options(target, false));
    } catch (const UsageError &error) {
        tell_usage_error(console, target.program, error, chinese || !language_known);
        if (!language_known)
            tell_usage_error(console, target.program, error, false);
        return USAGE_ERROR;
    }
    try {
        if (!language_known) {
            // Not knowing which language was meant, say it in both.
            const UsageError error = usage("--language 只能是 zh 或 en：%1", "--language must be zh or en: %1",
                                           parser.value(LANGUAGE));
            tell_usage_error(console, target.program, error, true);
            tell_usage_error(console, target.program, error, false);
            return USAGE_ERROR;
        }
        request = request_of(parser);
        if (request.report && !target.report)
            throw usage("此程序不能写报告", "this program can't write reports");
        // Only the workbook is held back from a terminal; csv and json are text and may go there.
        // With --list the file is empty, so the default format Xls doesn't trigger this.
        if (request.file == STANDARD_OUTPUT && request.format == FileFormat::Xls && console.out_terminal)
            throw usage("工作簿是二进制内容，不写到终端；请将标准输出重定向到文件或管道",
                        "a workbook is binary and is not written to a terminal; redirect standard output to a file or "
                        "a pipe");
        // Inside the try block because the program's own function reads its extra options here,
        // and a UsageError from it is told like any other.
        backend = &target.backend(parser);
    } catch (const UsageError &error) {
        tell_usage_error(console, target.program, error, chinese);
        return USAGE_ERROR;
    }

#ifdef Q_OS_WIN
    // No lock on a meter's node here: the window's one-copy claim keeps two
    // programs off one meter. Elsewhere only the node lock of the meter read
    // counts (taken when it is opened), so that a window holding one meter
    // never stops a script reading another.
    if (target.single_instance && already_running()) {
        console.tell(already_opened_text(chinese));
        return ALREADY_RUNNING;
    }
#endif

    Tables tables;
    try {
        tables = Tables::load();
    } catch (const ConfigError &error) {
        console.tell(configuration_error_text(error));
        return CONFIGURATION_ERROR;
    }

    // Several meters: --list shows each; --export wants one chosen.
    const auto groups = [backend] {
        try {
            return OneDeviceBackend(*backend).groups();
        } catch (...) {
            // A failure to enumerate counts as no meter attached. The run then goes on to
            // session.find(), which makes its own attempts within the wait and supplies the exit
            // code.
            return QList<DeviceGroup>();
        }
    };
    const QList<DeviceGroup> attached = groups();
    // The list over all meters is for runs that chose none. One meter listed as plain text takes
    // the ordinary way below, with a single Session.
    if (request.list && request.serial.isEmpty() && request.path.isEmpty() && (attached.size() > 1 || request.json_list)) {
        // With JSON asked for and nothing attached yet, the run falls through to session.find()
        // below, so a meter plugged in during the wait is still listed.
        if (!attached.isEmpty())
            return list_all(*backend, attached, tables, console, chinese, request.wait_seconds, request.json_list);
    }
    Session session(*backend, tables, console, chinese);
    session.set_serial(request.serial);
    if (!request.path.isEmpty()) {
        // --path: the meter whose path= --list shows.
        const auto chosen = std::find_if(attached.begin(), attached.end(), [&request](const DeviceGroup &group) {
            // The path is a byte string from the system and is decoded just as the arguments are,
            // so text copied from the path= line of --list compares equal.
            return QString::fromLocal8Bit(group.path()) == request.path;
        });
        if (chosen == attached.end()) {
            console.tell(chinese ? QStringLiteral("%1 处没有仪器。").arg(request.path)
                                 : QStringLiteral("No instrument at %1.").arg(request.path));
            return NO_INSTRUMENT;
        }
        session.choose_device(chosen->device);
    } else if (!request.serial.isEmpty() && attached.size() > 1) {
        // Two meters answering to one serial: which one is meant can't be
        // told, and taking either would be a guess.
        SilentConsole silent(console);
        QStringList paths;
        for (const DeviceGroup &group : attached) {
            // Without a temporary file the probing would write to the user's console, so the check
            // for duplicates is left out and session.find() alone decides.
            if (!silent.usable())
                break;
            Session look(*backend, tables, silent.console, chinese);
            look.choose_device(group.device);
            look.set_serial(request.serial);
            // One look without waiting: the aim is to count the meters that answer to the serial
            // now, not to find a late one.
            if (look.find(0) == SUCCESS)
                paths.append(QString::fromLocal8Bit(group.path()));
        }
        // One match or none isn't an error here. The session below has the serial as well, and its
        // find() does the real search with the full wait.
        if (paths.size() > 1) {
            tell_usage_error(console, target.program,
                             UsageError({QStringLiteral("%1 台仪器的序列号都是 %2：%3；请用 --path 选择一台")
                                             .arg(paths.size())
                                             .arg(request.serial, paths.join(QStringLiteral("、"))),
                                         QStringLiteral("%1 instruments have the serial %2: %3; choose one with --path")
                                             .arg(paths.size())
                                             .arg(request.serial, paths.join(QStringLiteral(", ")))}),
                             chinese);
            return USAGE_ERROR;
        }
    }
    if (const int found = session.find(request.wait_seconds); found != SUCCESS) {
        if (found == USAGE_ERROR) {  // several attached: the list, with the message
            Console to_err = console;
            // The list goes to the error stream because standard output may be the export itself
            // ("--export -"), and a reader there must not get meter blocks in place of records.
            to_err.out = console.err;
            // Enumerates again, so meters attached or removed during the wait are shown as they
            // are now. The result is ignored: the exit code stays the usage error.
            list_all(*backend, groups(), tables, to_err, chinese, 0, false);
        }
        return found;
    }
    if (request.list && request.json_list) {
        // An array even for a single meter, the same shape list_all writes, so a script needs only
        // one way to read it.
        const QJsonArray meters{session.list_object(SUCCESS, {})};
        if (const QString reason = console.put(QJsonDocument(meters).toJson(QJsonDocument::Indented)); !reason.isEmpty()) {
            console.tell(chinese ? QStringLiteral("无法写入标准输出：%1").arg(reason)
                                 : QStringLiteral("Can't write to standard output: %1").arg(reason));
            return NOT_WRITTEN;
        }
        return meters[0].toObject().value(QStringLiteral("state")) == QLatin1String("ok") ? SUCCESS : READ_FAILED;
    }
    if (request.list)
        return session.list();
    // Everything Session needs for the file. For a report, format is still the default Xls, since
    // request_of doesn't set it; the report, paper and version fields are filled in for that case
    // alone.
    ExportRequest exporting;
    exporting.path = request.file;
    exporting.format = request.format;
    exporting.first = request.first;
    exporting.quiet = request.quiet;
    exporting.json_fields = target.json_fields;
    if (request.report) {
        exporting.report = target.report;
        exporting.paper = request.paper;
        exporting.version = QStringLiteral(ORVANTIS_VERSION);
    }
    // Called only now, right before records are read for a file. The search for the meter and
    // --list run without it.
    catch_interrupts();
    return session.export_records(exporting);
}

// argc is taken by reference because the application object keeps that reference, and argv, for as
// long as it lives. app stays in scope until run_command has returned, and
// QCoreApplication::arguments() needs it to exist.
int run_command_line(int &argc, char **argv, const Target &target)
{
    // A reader that went away (a closed pipe) is a failed write, told and
    // ended with its exit code, not a silent death.
    failed_writes_not_signals();
    // A report's fonts need a QGuiApplication; everything else runs on the
    // plain one (no platform plugin loaded at all).
    std::unique_ptr<QCoreApplication> app;
    // A program without a report application gets the plain one even for --report. If it has no
    // report function either, run_command refuses the option.
    if (target.report_application && report_requested(argc, argv))
        app = target.report_application(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName(target.program);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTIS_VERSION));
    return run_command(QCoreApplication::arguments(), target, Console::standard());
}

}  // namespace orvantis::cli
