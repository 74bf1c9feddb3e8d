/*
 * Keeps the regional settings in one function-local optional. It is filled from the system locale
 * on first use, replaced by setRegionalSettings, and emptied by resetRegionalSettings, so that the
 * next read takes the system's settings again. Format strings are scanned with Qt's quoting rule,
 * under which text between single quotes is literal, both to find separators and to drop the
 * time-zone token. A reference from regionalSettings() points into that optional, so a later set
 * changes what it shows.
 */
#include "core/text/Regional.h"

#include <optional>

namespace
{

std::optional<RegionalSettings> &installed()
{
    static std::optional<RegionalSettings> settings;
    return settings;
}

// The first character outside quotes that is neither a letter nor a blank: "d.M.yyyy" gives '.'. A
// format with none gives the fallback.
QChar firstSeparator(const QString &format, QChar fallback)
{
    bool quoted = false;
    for (const QChar c : format) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

QChar RegionalSettings::dateSeparator() const
{
    return firstSeparator(shortDateFormat, QLatin1Char('/'));
}

QChar RegionalSettings::timeSeparator() const
{
    return firstSeparator(longTimeFormat, QLatin1Char(':'));
}

QString withoutTimeZone(const QString &timeFormat)
{
    QString out;
    bool quoted = false;
    for (int i = 0; i < timeFormat.size(); ++i) {
        const QChar c = timeFormat.at(i);
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
            out += c;
            continue;
        }
        // "h:mm:ss t" becomes "h:mm:ss", and a run like "tt" is skipped whole. Blanks after the
        // token stay, unless the final trim removes them at an end.
        if (!quoted && c == QLatin1Char('t')) {
            // Drop the token and the blanks before it.
            while (!out.isEmpty() && out.back().isSpace())
                out.chop(1);
            while (i + 1 < timeFormat.size() && timeFormat.at(i + 1) == QLatin1Char('t'))
                ++i;
            continue;
        }
        out += c;
    }
    return out.trimmed();
}

RegionalSettings RegionalSettings::fromLocale(const QLocale &locale)
{
    RegionalSettings s;
    s.shortDateFormat = locale.dateFormat(QLocale::ShortFormat);
    s.longDateFormat = locale.dateFormat(QLocale::LongFormat);
    s.longTimeFormat = withoutTimeZone(locale.timeFormat(QLocale::LongFormat));
    const QString dec = locale.decimalPoint();
    // Only the first character of the locale's decimal point is kept; an empty one falls back to
    // '.'.
    s.decimalSeparator = dec.isEmpty() ? QLatin1Char('.') : dec.at(0);
    return s;
}

const RegionalSettings &regionalSettings()
{
    auto &s = installed();
    if (!s)
        s = RegionalSettings::fromLocale(QLocale::system());
    return *s;
}

void setRegionalSettings(const RegionalSettings &settings)
{
    installed() = settings;
}

void resetRegionalSettings()
{
    installed().reset();
}

QString shortDateText(const QDate &date)
{
    // Formatted through the C locale, so only the installed format, not the system language,
    // decides the text.
    return QLocale::c().toString(date, regionalSettings().shortDateFormat);
}
