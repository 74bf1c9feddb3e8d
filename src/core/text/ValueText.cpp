/*
 * Turns dates, date-times and decimals into the text shown to the user, always through
 * regionalSettings(), so installed settings change every output. An invalid date or date-time
 * gives an empty string. formattedDateText reads a display format of its own: runs of Y, M or D in
 * either case stand for year, month and day, and "/" takes the regional date separator.
 */
#include "core/text/ValueText.h"

#include <QLocale>

#include "core/text/Regional.h"

QString dateText(const QDate &date)
{
    return date.isValid() ? shortDateText(date) : QString();
}

QString dateTimeText(const QDate &date, const QTime &time)
{
    if (!date.isValid())
        return {};
    QString out = shortDateText(date);
    // A time of exactly midnight shows the date alone, as does one with only milliseconds, e.g.
    // 00:00:00.500.
    if (time.isValid() && (time.hour() != 0 || time.minute() != 0 || time.second() != 0)) {
        out += QLatin1Char(' ');
        out += QLocale::c().toString(time, regionalSettings().longTimeFormat);
    }
    return out;
}

QString dateTimeText(const QDateTime &dateTime)
{
    return dateTime.isValid() ? dateTimeText(dateTime.date(), dateTime.time()) : QString();
}

QString decimalText(const Decimal &value)
{
    return value.toPlainText(regionalSettings().decimalSeparator);
}

QString decimalDisplayText(const Decimal &value)
{
    return value.toFixed2(regionalSettings().decimalSeparator);
}

QString formattedDateText(const QDate &date, const QString &displayFormat)
{
    if (!date.isValid())
        return {};
    const QChar separator = regionalSettings().dateSeparator();
    QString out;
    // Counts the run of one letter ignoring case, so "yyYY" is a single run of 4.
    const auto run = [&](qsizetype i) {
        qsizetype n = 1;
        while (i + n < displayFormat.size() &&
               displayFormat.at(i + n).toUpper() == displayFormat.at(i).toUpper())
            ++n;
        return n;
    };
    for (qsizetype i = 0; i < displayFormat.size();) {
        const QChar c = displayFormat.at(i).toUpper();
        if (c == QLatin1Char('Y')) {
            const qsizetype n = run(i);
            // One or two Y give the last two digits (2024 gives "24"); three or more give four
            // digits, so "yyy" is also "2024".
            out += n <= 2 ? QString::number(date.year() % 100).rightJustified(2, QLatin1Char('0'))
                          : QString::number(date.year()).rightJustified(4, QLatin1Char('0'));
            i += n;
        } else if (c == QLatin1Char('M') || c == QLatin1Char('D')) {
            const qsizetype n = run(i);
            const int v = c == QLatin1Char('M') ? date.month() : date.day();
            // A single M or D is unpadded; two or more give two digits, so "MMM" gives "03", not a
            // month name.
            out += n >= 2 ? QString::number(v).rightJustified(2, QLatin1Char('0')) : QString::number(v);
            i += n;
        } else {
            // Other characters are copied in their original case; only "/" is replaced, e.g. with
            // separator "-", "YYYY/MM/DD" gives "2024-03-05".
            out += c == QLatin1Char('/') ? separator : displayFormat.at(i);
            ++i;
        }
    }
    return out;
}
