/*
 * Turns the exporter's arguments into a start date, an end date or a help request. --help returns
 * at once. Stray arguments, repeated options and a period given together with --from or --to raise
 * AppError. Dates left out stay today. exportUsage builds the help text around the same preset
 * list.
 */
#include "core/report/ExportArguments.h"

#include <QCommandLineParser>

#include "core/work/AppError.h"
#include "core/text/Periods.h"

namespace
{

using namespace Qt::StringLiterals;

// The period box's presets, without its prompt.
QStringList presets()
{
    QStringList items = periodItems();
    // The first item is dropped as the box's prompt, so only preset names remain.
    items.removeFirst();
    return items;
}

QDate isoDate(const QString &option, const QString &text)
{
    // The format is fixed, so a date such as 2024-02-30 or 2024/01/01 is invalid and rejected.
    const QDate date = QDate::fromString(text, u"yyyy-MM-dd"_s);
    if (!date.isValid())
        throw AppError(u"--%1 的日期“%2”无效，应写作 YYYY-MM-DD"_s.arg(option, text));
    return date;
}

} // namespace

ExportArguments parseExportArguments(const QStringList &arguments, const QDate &today)
{
    QCommandLineParser parser;
    // This lets "-from" be read the same as "--from".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption from(u"from"_s, {}, u"date"_s);
    const QCommandLineOption to(u"to"_s, {}, u"date"_s);
    const QCommandLineOption period(u"period"_s, {}, u"name"_s);
    const QCommandLineOption help(QStringList{u"help"_s, u"h"_s});
    parser.addOptions({from, to, period, help});

    // The parser wants the program's name first.
    if (!parser.parse(QStringList{u"tavrel-export"_s} + arguments))
        throw AppError(parser.errorText());
    ExportArguments out;
    // Checked before anything else, so "--help" with extra arguments still just asks for help.
    if (parser.isSet(help)) {
        out.help = true;
        return out;
    }
    if (!parser.positionalArguments().isEmpty())
        throw AppError(u"多余的参数：%1"_s.arg(parser.positionalArguments().join(u' ')));
    for (const auto *o : {&from, &to, &period}) {
        // The parser accepts an option more than once, so a second value is refused here.
        if (parser.values(*o).size() > 1)
            throw AppError(u"--%1 只能给一次"_s.arg(o->names().constFirst()));
    }

    out.start = today;
    out.end = today;
    if (parser.isSet(period)) {
        if (parser.isSet(from) || parser.isSet(to))
            throw AppError(u"--period 不能与 --from、--to 同时使用"_s);
        const QString name = parser.value(period);
        // presetPeriod is asked only about listed names; any other name ends up in the error,
        // which lists the choices.
        const auto dates = presets().contains(name) ? presetPeriod(name, today) : std::nullopt;
        if (!dates)
            throw AppError(u"未知的时段“%1”，可选：%2"_s.arg(name, presets().join(u'|')));
        out.start = dates->start;
        out.end = dates->end;
        return out;
    }
    // Either date may be given alone; the other keeps today.
    if (parser.isSet(from))
        out.start = isoDate(u"from"_s, parser.value(from));
    if (parser.isSet(to))
        out.end = isoDate(u"to"_s, parser.value(to));
    return out;
}

QString exportUsage()
{
    // %1 becomes the preset names joined by "|".
    return u"用法：tavrel-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--period 时段]\n"
           "\n"
           "按程序旁 Tavrel.ini 的业务数据库设置汇总进货记录，并把进货报告写入程序旁的\n"
           "Temp 文件夹（文件名“进货”+今天的短日期+“.XML”，与主窗口“导出”的文件相同）。\n"
           "\n"
           "  --from 日期     起始日期，如 2024-01-01；省略时为今天\n"
           "  --to 日期       结束日期；省略时为今天。两个日期都算整天：报告包括结束日期\n"
           "                  当天直到最后一刻的单据（与主窗口的“汇总”相同）\n"
           "  --period 时段   按时段设置两个日期：%1\n"
           "                  （不能与 --from、--to 同用）\n"
           "  --help          显示本说明\n"
           "\n"
           "成功时在标准输出打印报告文件的完整路径，退出码 0；失败时在标准错误打印\n"
           "与主窗口相同的提示，退出码非 0（参数错误 2，汇总或导出失败 1）。\n"_s.arg(presets().join(u'|'));
}
