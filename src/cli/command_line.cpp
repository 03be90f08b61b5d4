#include "cli/command_line.h"

#include "cli/exit_codes.h"
#include "cli/session.h"
#include "comm/single_instance.h"
#include "config/config.h"
#include "config/qt_translation.h"

#include <QCoreApplication>

#include <cstring>
#include <optional>

namespace orvantis::cli {

namespace {

const QString EXPORT = QStringLiteral("export");
const QString LIST = QStringLiteral("list");
const QString LANGUAGE = QStringLiteral("language");
const QString WAIT = QStringLiteral("wait");
const QString HELP = QStringLiteral("help");
const QString VERSION = QStringLiteral("version");

constexpr int DEFAULT_WAIT_S = 3;
constexpr int MAX_WAIT_S = 7 * 24 * 3600;

QString pick(bool chinese, const char *cn, const char *en) { return QString::fromUtf8(chinese ? cn : en); }

QList<QCommandLineOption> shared_options(bool chinese)
{
    return {
        {EXPORT,
         pick(chinese, "读取全部测量记录并写入 FILE：.xls（Excel 97–2003 工作簿）或 .csv（UTF-8）。",
              "Read every stored record and write FILE: .xls (Excel 97–2003 workbook) or .csv (UTF-8)."),
         QStringLiteral("FILE")},
        {LIST,
         pick(chinese, "显示仪器（序列号、型号、版本、系列、模式、记录数），不读取记录。",
              "Show the instrument (serial, meter, firmware, family, mode, records); read no records.")},
        {LANGUAGE, pick(chinese, "表头文字和提示的语言，默认 zh。", "Language of the header texts and messages (default zh)."),
         QStringLiteral("zh|en")},
        {WAIT,
         pick(chinese, "在 SECONDS 秒内找到并识别仪器，默认 3；每秒尝试一次。",
              "Find and identify the instrument within SECONDS (default 3); one attempt a second."),
         QStringLiteral("SECONDS")},
        {{QStringLiteral("h"), HELP, QStringLiteral("?")}, pick(chinese, "显示本帮助。", "Show this help.")},
        {{QStringLiteral("v"), VERSION}, pick(chinese, "显示版本。", "Show the version.")},
    };
}

QList<QCommandLineOption> all_options(const Target &target, bool chinese)
{
    QList<QCommandLineOption> options = shared_options(chinese);
    if (target.extra_options)
        options += target.extra_options(chinese);
    return options;
}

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

QString help_text(const Target &target, bool chinese)
{
    const QString &p = target.program;
    QStringList lines;
    if (chinese) {
        lines << QStringLiteral("用法：%1 --export FILE [--language zh|en] [--wait SECONDS]").arg(p)
              << QStringLiteral("      %1 --list [--language zh|en] [--wait SECONDS]").arg(p)
              << QStringLiteral("      %1 [Qt 选项]    不带以下选项时打开窗口").arg(p) << QString()
              << QStringLiteral("不打开窗口，从连接的仪器读取测量记录。仪器不会被改动。") << QString()
              << QStringLiteral("选项：");
    } else {
        lines << QStringLiteral("Usage: %1 --export FILE [--language zh|en] [--wait SECONDS]").arg(p)
              << QStringLiteral("       %1 --list [--language zh|en] [--wait SECONDS]").arg(p)
              << QStringLiteral("       %1 [Qt options]    without these options: the window").arg(p) << QString()
              << QStringLiteral("Reads the records stored in the attached instrument without a window.")
              << QStringLiteral("The instrument is not changed.") << QString() << QStringLiteral("Options:");
    }
    constexpr int NAMES_WIDTH = 24;
    for (const QCommandLineOption &option : all_options(target, chinese)) {
        const QString names = option_names(option);
        if (names.size() > NAMES_WIDTH)  // the description on a line of its own
            lines << QStringLiteral("  %1").arg(names) << QString(NAMES_WIDTH + 4, QLatin1Char(' ')) + option.description();
        else
            lines << QStringLiteral("  %1  %2").arg(names.leftJustified(NAMES_WIDTH), option.description());
    }
    lines << QString() << pick(chinese, "退出码：", "Exit codes:");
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
        {ALREADY_RUNNING, "本程序的另一个副本占用仪器", "another copy of the program holds the instrument"},
        {CANNOT_OPEN, "找到仪器但无法打开或识别（例如无权限）",
         "instrument found but can't be opened or identified (for example, no permission)"},
        {USAGE_ERROR, "用法错误", "usage error"},
    };
    for (const auto &code : codes)
        lines << QStringLiteral("  %1  %2").arg(code.code, -3).arg(pick(chinese, code.cn, code.en));
    return lines.join(QLatin1Char('\n'));
}

UsageError usage(const char *cn, const char *en) { return UsageError({QString::fromUtf8(cn), QString::fromUtf8(en)}); }

// The texts' %1 is `detail`.
UsageError usage(const char *cn, const char *en, const QString &detail)
{
    return UsageError({QString::fromUtf8(cn).arg(detail), QString::fromUtf8(en).arg(detail)});
}

struct Request {
    bool list = false;
    QString file;
    FileFormat format = FileFormat::Xls;
    int wait_seconds = DEFAULT_WAIT_S;
};

// What the parsed options ask for; UsageError when they make no sense.
Request request_of(const QCommandLineParser &parser)
{
    if (!parser.positionalArguments().isEmpty())
        throw usage("多余的参数：%1", "unexpected argument: %1", parser.positionalArguments().constFirst());
    Request request;
    if (parser.isSet(WAIT)) {
        bool ok = false;
        const QString text = parser.value(WAIT);
        request.wait_seconds = text.toInt(&ok);
        if (!ok || request.wait_seconds < 0 || request.wait_seconds > MAX_WAIT_S)
            throw usage("--wait 需要 0 到 604800 之间的整数秒数：%1",
                        "--wait takes a whole number of seconds from 0 to 604800: %1", text);
    }
    const bool exporting = parser.isSet(EXPORT);
    request.list = parser.isSet(LIST);
    if (exporting && request.list)
        throw usage("--export 和 --list 不能同时使用", "--export and --list can't be used together");
    if (!exporting && !request.list)
        throw usage("请给出 --export FILE 或 --list", "give --export FILE or --list");
    if (exporting) {
        request.file = parser.value(EXPORT);
        const std::optional<FileFormat> format = file_format(request.file);
        if (!format)
            throw usage("FILE 须以 .xls 或 .csv 结尾：%1", "FILE must end in .xls or .csv: %1", request.file);
        request.format = *format;
    }
    return request;
}

}  // namespace

UsageError::UsageError(Message message) : std::runtime_error(message.en.toStdString()), _message(std::move(message)) {}

bool command_line_requested(int argc, const char *const *argv)
{
    static const char *const flags[] = {"--list", "-h", "--help", "-?", "-v", "--version"};
    static const char *const valued[] = {"--export", "--language", "--wait"};
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char *arg = argv[i];
        for (const char *flag : flags)
            if (std::strcmp(arg, flag) == 0)
                return true;
        for (const char *name : valued) {
            const size_t length = std::strlen(name);
            if (std::strncmp(arg, name, length) == 0 && (arg[length] == '\0' || arg[length] == '='))
                return true;
        }
    }
    return false;
}

void tell_usage_error(const Console &console, const QString &program, const UsageError &error, bool chinese)
{
    if (chinese) {
        console.tell(QStringLiteral("%1：%2").arg(program, error.message().cn));
        console.tell(QStringLiteral("请运行 %1 --help 查看用法。").arg(program));
    } else {
        console.tell(QStringLiteral("%1: %2").arg(program, error.message().en));
        console.tell(QStringLiteral("Try '%1 --help'.").arg(program));
    }
}

int run_command(const QStringList &arguments, const Target &target, const Console &console)
{
    // The language is known only once the options are read, and the options
    // are described in it: read them, then describe them.
    QCommandLineParser parser;
    parser.addOptions(all_options(target, false));
    const bool parsed = parser.parse(arguments);

    // Chinese unless English is asked for, as the window starts.
    const QString language = parser.isSet(LANGUAGE) ? parser.value(LANGUAGE) : QStringLiteral("zh");
    const bool chinese = language != QLatin1String("en");
    const bool language_known = language == QLatin1String("zh") || language == QLatin1String("en");
    // Qt's own texts (the parser's messages) follow --language too; they
    // were made before it was known, so they are made again.
    use_qt_translation(chinese && language_known);
    QString parse_error = parser.errorText();
    if (!parsed) {
        QCommandLineParser again;
        again.addOptions(all_options(target, false));
        again.parse(arguments);
        parse_error = again.errorText();
    }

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
        if (!parsed)
            throw UsageError({parse_error, parse_error});
        if (!language_known) {
            // Not knowing which language was meant, say it in both.
            const UsageError error = usage("--language 只能是 zh 或 en：%1", "--language must be zh or en: %1",
                                           parser.value(LANGUAGE));
            tell_usage_error(console, target.program, error, true);
            tell_usage_error(console, target.program, error, false);
            return USAGE_ERROR;
        }
        request = request_of(parser);
        backend = &target.backend(parser);
    } catch (const UsageError &error) {
        tell_usage_error(console, target.program, error, chinese);
        return USAGE_ERROR;
    }

    // The same claim as the window's: two copies would read each other's replies.
    if (target.single_instance && already_running()) {
        console.tell(QStringLiteral("Device already opened!"));  // English in every case, as the window says it
        return ALREADY_RUNNING;
    }

    Tables tables;
    try {
        tables = Tables::load();
    } catch (const ConfigError &error) {
        console.tell(configuration_error_text(error));
        return CONFIGURATION_ERROR;
    }

    Session session(*backend, tables, console, chinese);
    if (const int found = session.find(request.wait_seconds); found != SUCCESS)
        return found;
    return request.list ? session.list() : session.export_records(request.file, request.format);
}

int run_command_line(int &argc, char **argv, const Target &target)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(target.program);
    QCoreApplication::setApplicationVersion(QStringLiteral(ORVANTIS_VERSION));
    return run_command(QCoreApplication::arguments(), target, Console::standard());
}

}  // namespace orvantis::cli
