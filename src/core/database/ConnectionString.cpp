/*
 * Splits a connection string into ordered name/value pairs, and writes a value in a form that
 * parse reads back unchanged. parse walks the text one segment at a time: it finds the segment's
 * ";" and first "=", then takes either a quoted value through its closing quote or the trimmed
 * text up to the ";". value and contains look up names without regard to case.
 */
#include "core/database/ConnectionString.h"

ConnectionAttributes ConnectionAttributes::parse(const QString &connectionString)
{
    ConnectionAttributes result;
    const QString &s = connectionString;
    const qsizetype n = s.size();
    qsizetype at = 0;
    while (at < n) {
        qsizetype end = s.indexOf(QLatin1Char(';'), at);
        if (end < 0)
            end = n;
        const qsizetype eq = s.indexOf(QLatin1Char('='), at);
        // With no "=" before the segment's ";", a bare name such as "Trusted_Connection" is kept
        // with an empty value. An empty segment (";;") adds nothing.
        if (eq < 0 || eq > end) {
            const QString name = s.mid(at, end - at).trimmed();
            if (!name.isEmpty())
                result.attributes_.append({name, QString()});
            at = end + 1;
            continue;
        }
        const QString name = s.mid(at, eq - at).trimmed();
        qsizetype v = eq + 1;
        while (v < end && s[v].isSpace())
            ++v;
        QString value;
        bool quoted = false;
        if (v < n && (s[v] == u'"' || s[v] == u'\'')) {
            // A quoted value runs to its closing quote, ";" and all; what
            // follows it up to the next ";" is blank. Without a closing
            // quote, the value is taken as written.
            const QChar quote = s[v];
            QString text;
            qsizetype i = v + 1;
            for (; i < n; ++i) {
                if (s[i] != quote) {
                    text += s[i];
                } else if (i + 1 < n && s[i + 1] == quote) {
                    text += quote;
                    ++i;
                } else {
                    break;
                }
            }
            if (i < n) {
                qsizetype after = i + 1;
                while (after < n && s[after].isSpace())
                    ++after;
                // If anything but blanks follows the closing quote, quoted stays false and the
                // text up to the first ";" is read as written, quotes included.
                if (after == n || s[after] == u';') {
                    value = text;
                    // end moves to the ";" after the closing quote, so the next attribute starts
                    // past any ";" held inside the quotes: Data Source="a;b.mdb" gives a;b.mdb.
                    end = after;
                    quoted = true;
                }
            }
        }
        if (!quoted)
            value = s.mid(eq + 1, end - eq - 1).trimmed();
        // A lone "=" adds nothing. An empty name with a value is kept.
        if (!name.isEmpty() || !value.isEmpty())
            result.attributes_.append({name, value});
        at = end + 1;
    }
    return result;
}

QString ConnectionAttributes::value(const QString &name) const
{
    for (auto it = attributes_.crbegin(); it != attributes_.crend(); ++it)
        if (it->first.compare(name, Qt::CaseInsensitive) == 0)
            return it->second;
    return {};
}

bool ConnectionAttributes::contains(const QString &name) const
{
    for (const auto &attribute : attributes_)
        if (attribute.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString quotedConnectionValue(const QString &value)
{
    const bool doubleQuote = value.contains(QLatin1Char('"'));
    const bool singleQuote = value.contains(QLatin1Char('\''));
    // A value is left bare only when it has no quote, no ";" and no outer blanks, which parse
    // would trim. An empty value stands bare.
    const bool bare = !doubleQuote && !singleQuote && !value.contains(QLatin1Char(';')) &&
                      value.trimmed().size() == value.size();
    if (bare)
        return value;
    // A value with a double quote but no single quote needs no doubling inside single quotes: say
    // "hi" becomes 'say "hi"'.
    if (doubleQuote && !singleQuote)
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    QString inner = value;
    // it's "x" becomes "it's ""x""", which parse reads back as it's "x".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}
