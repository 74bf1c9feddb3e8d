/*
 * Lists the period box's entries and maps an entry's exact text to a start and an end date counted
 * from the given today. The 上旬, 中旬 and 下旬 ranges depend only on today's month, not on its day, so
 * on the 5th "下旬" gives dates still to come.
 */
#include "core/text/Periods.h"

QStringList periodItems()
{
    return {QStringLiteral("时段选择"), QStringLiteral("今天"), QStringLiteral("昨天"),
            QStringLiteral("上旬"),     QStringLiteral("中旬"), QStringLiteral("下旬"),
            QStringLiteral("本月"),     QStringLiteral("上月"), QStringLiteral("本年")};
}

std::optional<PeriodDates> presetPeriod(const QString &item, const QDate &today)
{
    const int y = today.year();
    const int m = today.month();
    const QDate first(y, m, 1);
    if (item == QStringLiteral("今天"))
        return PeriodDates{today, today};
    if (item == QStringLiteral("昨天"))
        return PeriodDates{today.addDays(-1), today.addDays(-1)};
    if (item == QStringLiteral("本月"))
        return PeriodDates{first, today};
    if (item == QStringLiteral("上旬"))
        // The first ten days: the 11th belongs to "中旬" alone.
        return PeriodDates{first, QDate(y, m, 10)};
    if (item == QStringLiteral("中旬"))
        return PeriodDates{QDate(y, m, 11), QDate(y, m, 20)};
    // The last day of the month is the first of the next month less one day, e.g. in 2024-02 the
    // range is 21 to 29.
    if (item == QStringLiteral("下旬"))
        return PeriodDates{QDate(y, m, 21), first.addMonths(1).addDays(-1)};
    // The day before the first of this month; in January the year rolls back, e.g. today
    // 2024-01-05 gives 2023-12-01 to 2023-12-31, with the end set first.
    if (item == QStringLiteral("上月")) {
        const QDate end = first.addDays(-1);
        return PeriodDates{QDate(end.year(), end.month(), 1), end, true};
    }
    if (item == QStringLiteral("本年"))
        return PeriodDates{QDate(y, 1, 1), today};
    return std::nullopt;
}
