#pragma once
// The user's regional settings: how dates, times and decimals become text.
// Taken from QLocale::system(); tests install fixed ones.
#include <QChar>
#include <QDate>
#include <QLocale>
#include <QString>

struct RegionalSettings {
    QString shortDateFormat; // QDate format, e.g. "yyyy-M-d"
    QString longDateFormat;  // e.g. "yyyy'年'M'月'd'日'"
    QString longTimeFormat;  // hours, minutes, seconds; no time zone
    QChar decimalSeparator = QLatin1Char('.');

    // First separator character of the short date ("-" in "yyyy-M-d").
    QChar dateSeparator() const;
    // First separator character of the long time (":" in "H:mm:ss").
    QChar timeSeparator() const;

    static RegionalSettings fromLocale(const QLocale &locale);
};

// Removes the time-zone token ("t", unquoted) and the blanks beside it from
// a Qt time format.
QString withoutTimeZone(const QString &timeFormat);

// The settings in force: the system's unless a test has installed others.
const RegionalSettings &regionalSettings();
void setRegionalSettings(const RegionalSettings &settings);
// Back to the system's settings.
void resetRegionalSettings();

// A date as the user's short date text.
QString shortDateText(const QDate &date);
