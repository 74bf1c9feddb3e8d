#pragma once
// Date-time values as the row store holds them (milliseconds on the Julian
// day scale, no time zone), and date-time texts as databases deliver them.
#include <QDate>
#include <QString>
#include <QTime>
#include <cstdint>

constexpr std::int64_t MsecsPerDay = 86400000;

// Day 0 of the date-time scale: a time of day alone stands on it.
inline QDate dayZero()
{
    return QDate(1899, 12, 30);
}

// Milliseconds since the start of the Julian day count, without time zone.
std::int64_t dateTimeUnits(const QDate &date, const QTime &time);

// The common ISO form "yyyy-MM-dd[ HH:mm:ss[.zzz]]" read digit by digit,
// from UTF-16 or UTF-8.
bool parseIsoFast(const QString &t, QDate &date, QTime &time);
bool parseIsoFast(const char *s, int n, QDate &date, QTime &time);

// Any date-time text: ISO date, optionally a "T" or a blank and an ISO
// time; also year-month-day with "-" or "/" without leading zeros; a time
// of day alone (on day zero).
bool parseDateTime(const QString &text, QDate &date, QTime &time);
