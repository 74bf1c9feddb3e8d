/*
 * Turns date-time texts into a QDate and QTime pair, and that pair into a millisecond count on the
 * Julian day scale. parseDateTime first tries the digit-by-digit ISO reader, which allocates
 * nothing. Only when that fails does it trim the text and hand a date part and a time part, split
 * at the first "T" or blank, to Qt's parsers. Both parseIsoFast overloads share one template
 * reader for UTF-16 units and UTF-8 bytes, because the form it accepts is pure ASCII.
 */
#include "core/text/DateTimeText.h"

namespace
{

template <typename Char> bool parseIso(const Char *s, qsizetype n, QDate &date, QTime &time)
{
    // Only three lengths pass: 10 for "yyyy-MM-dd", 19 with " HH:mm:ss" added, 23 with ".zzz"
    // added. A text like "2024-1-5" goes on to the slower path.
    if (n != 10 && n != 19 && n != 23)
        return false;
    const auto at = [s](int i) { return char16_t(s[i]); };
    const auto num = [&](int from, int len, int &out) {
        out = 0;
        for (int i = from; i < from + len; ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    if (!num(0, 4, y) || at(4) != u'-' || !num(5, 2, mo) || at(7) != u'-' || !num(8, 2, d))
        return false;
    if (n >= 19 && (!(at(10) == u' ' || at(10) == u'T') || !num(11, 2, h) || at(13) != u':' ||
                    !num(14, 2, mi) || at(16) != u':' || !num(17, 2, se)))
        return false;
    if (n == 23 && (at(19) != u'.' || !num(20, 3, ms)))
        return false;
    // Ranges are checked only here: "2024-02-30" passes every digit check but gives an invalid
    // QDate, so the result is false. date and time are already overwritten when false is returned.
    date = QDate(y, mo, d);
    time = QTime(h, mi, se, ms);
    return date.isValid() && time.isValid();
}

} // namespace

std::int64_t dateTimeUnits(const QDate &date, const QTime &time)
{
    // An invalid time counts as midnight; e.g. 2000-01-01 12:00 gives 2451545 * 86400000 +
    // 43200000.
    return date.toJulianDay() * MsecsPerDay + (time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

bool parseIsoFast(const QString &t, QDate &date, QTime &time)
{
    return parseIso(reinterpret_cast<const char16_t *>(t.constData()), t.size(), date, time);
}

bool parseIsoFast(const char *s, int n, QDate &date, QTime &time)
{
    return parseIso(reinterpret_cast<const unsigned char *>(s), n, date, time);
}

bool parseDateTime(const QString &text, QDate &date, QTime &time)
{
    if (parseIsoFast(text, date, time))
        return true;
    const QString t = text.trimmed();
    qsizetype split = t.indexOf(QLatin1Char('T'));
    if (split < 0)
        split = t.indexOf(QLatin1Char(' '));
    const QString datePart = split < 0 ? t : t.left(split);
    const QString timePart = split < 0 ? QString() : t.mid(split + 1).trimmed();
    // A time of day alone stands on day 0 of the date-time scale.
    if (const QTime only = QTime::fromString(t, Qt::ISODateWithMs); only.isValid()) {
        date = dayZero();
        time = only;
        return true;
    }
    date = QDate::fromString(datePart, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(datePart, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        date = QDate::fromString(datePart, QStringLiteral("yyyy/M/d"));
    if (!date.isValid())
        return false;
    // A date without a time part stands at midnight; a time part that reads neither as ISO nor as
    // "H:m:s" fails the whole text.
    time = QTime(0, 0);
    if (!timePart.isEmpty()) {
        time = QTime::fromString(timePart, Qt::ISODateWithMs);
        if (!time.isValid())
            time = QTime::fromString(timePart, QStringLiteral("H:m:s"));
        if (!time.isValid())
            return false;
    }
    return true;
}
