#pragma once
// SQLite has no date type: our SQLite business databases keep date-times
// as ISO text ('2024-01-31 14:30:05', optionally with '.fff'). The record
// queries bind their dates as dates (sqliteDateText); a caller may still
// give a date as text in the user's short date format and expect the
// database to convert it, as SQL Server does. Here rather than in text/: it
// reads query texts and declared column types. This module finds the named
// parameters that a query compares with a column declared as a date type,
// and turns their texts into ISO text that compares correctly with every
// stored form of the same instant.
#include <QDateTime>
#include <QHash>
#include <QString>
#include <functional>
#include <optional>

// How a converted parameter is written. Texts of one instant differ in
// length ('2024-01-31' < '2024-01-31 00:00:00' < '2024-01-31 00:00:00.000'),
// so a lower bound takes the shortest form and an upper bound the longest:
// "RQ between :a and :b" then holds every form of midnight of either day.
enum class DateBound {
    Lower, // col >= p, col < p, first operand of between
    Upper, // col <= p, col > p, second operand of between
    Exact, // col = p, col <> p
};

// Looks up the declared type of a column of a table; empty when unknown.
using DeclaredTypeLookup = std::function<QString(const QString &table, const QString &column)>;

// Named parameters (without their ":") compared with date columns, each
// with the bound it forms. Reads the query's FROM lists to resolve table
// aliases; parameters it cannot relate to a date column are not listed.
QHash<QString, DateBound> findDateParameters(const QString &sql, const DeclaredTypeLookup &declaredType);

// The query with every column that holds a date-time with its offset from
// UTC (declared type "datetimeoffset"), where it is compared with a named
// parameter, read as its own wall-clock time ("CAST(Z.RQ AS DATETIME2)"):
// SQL Server would compare it as a UTC instant with a parameter that
// arrives at +00:00, and a bill of 5 January 03:00 +08:00 would then belong
// to 4 January. The rows show the same wall-clock time.
QString withWallClockDates(const QString &sql, const DeclaredTypeLookup &declaredType);

// Reads a date parameter as SQL Server would accept it from this user: the
// short date format, optionally followed by a time (H:mm, H:mm:ss,
// H:mm:ss.zzz), or ISO 'yyyy-MM-dd[ HH:mm:ss[.zzz]]'.
std::optional<QDateTime> readDateText(const QString &text);

// The ISO text of a date-time for the given bound.
QString isoDateText(const QDateTime &value, DateBound bound);

// A date as SQLite compares it with stored date-times: "yyyy-MM-dd", which
// orders before every ISO text of that day's instants (with " " or "T"
// before the time, with or without fractions) and after every text of an
// earlier day. "col >= day1 and col < day2" therefore holds exactly the
// instants of the whole days from day1 up to the day before day2.
QString sqliteDateText(const QDate &date);

// The error text for a parameter text that is not a date.
QString dateConversionError(const QString &text);
