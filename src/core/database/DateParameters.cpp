/*
 * Finds the parameters that a select compares with a date-typed column, and how each one bounds
 * that column. It also reads and writes the date texts involved. Analysis tokenizes the select
 * and, at construction, reads the tables and aliases after FROM and JOIN. run() then scans for
 * "column op :p", ":p op column" and "column [NOT] BETWEEN :a AND :b", asking the caller's
 * DeclaredTypeLookup for each column's declared type. findDateParameters returns what that scan
 * found, and withWallClockDates reruns the scan to wrap each datetimeoffset column it met in a
 * CAST. readDateText reads regional or ISO date texts, and isoDateText writes a date-time as ISO
 * text shaped by its bound.
 */
#include "core/database/DateParameters.h"

#include "core/database/ColumnTypes.h"
#include "core/database/SqlTokens.h"
#include "core/text/Regional.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <vector>

namespace
{

using sql::isKeyword;
using sql::isName;
using sql::isSymbol;
using sql::Token;
using sql::tokenize;

// Operators that would make a neighbouring operand part of a larger
// expression ("RQ + 1 > :p"): such comparisons are left alone.
bool isArithmetic(const Token &t)
{
    static const QStringList ops = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                    QStringLiteral("/"), QStringLiteral("%"), QStringLiteral("||"),
                                    QStringLiteral("&"), QStringLiteral("|")};
    return t.type == Token::Symbol && ops.contains(t.text);
}

// A column named in the select, held in tokens [begin, end). For "dbo.T.RQ" the tokens start at
// dbo, qualifier is T and column is RQ.
struct ColumnRef {
    QString qualifier; // alias or table; empty when not given
    QString column;
    size_t begin = 0; // index of its first token
    size_t end = 0;   // index after the reference
};

class Analysis
{
public:
    Analysis(std::vector<Token> tokens, const DeclaredTypeLookup &lookup)
        : t_(std::move(tokens)), lookup_(lookup)
    {
        readTableLists();
    }

    // Where in the text stands each column with an offset from UTC
    // (datetimeoffset) that run() found compared with a parameter.
    const std::vector<ColumnRef> &offsetColumns() const { return offsetColumns_; }

    QHash<QString, DateBound> run()
    {
        QHash<QString, DateBound> found;
        const ColumnRef *compared = nullptr;
        // The first comparison that names a parameter fixes its bound, and later ones are ignored.
        // An offset column that both sides of one BETWEEN record is pushed once, so
        // withWallClockDates wraps it only once.
        auto record = [&](size_t parameter, DateBound bound) {
            if (!found.contains(t_[parameter].text))
                found.insert(t_[parameter].text, bound);
            if (compared && hasOffset(*compared) &&
                (offsetColumns_.empty() || offsetColumns_.back().begin != compared->begin))
                offsetColumns_.push_back(*compared);
        };
        for (size_t i = 0; i < t_.size(); ++i) {
            // An operand after an arithmetic operator belongs to a larger expression, so in "1 +
            // RQ > :p" the RQ is not looked at.
            if (i > 0 && isArithmetic(t_[i - 1]))
                continue;
            if (const auto ref = columnAt(i)) {
                compared = &*ref;
                size_t k = ref->end;
                if (k < t_.size() && isKeyword(t_[k], "NOT"))
                    ++k;
                if (k < t_.size() && isKeyword(t_[k], "BETWEEN")) {
                    if (!isDate(*ref))
                        continue;
                    // "column [not] between low and high"; each side counts
                    // only when it is a parameter on its own.
                    size_t a = k + 1;
                    while (a < t_.size() && !isKeyword(t_[a], "AND"))
                        ++a;
                    // a == k + 2 means exactly one token stands between BETWEEN and AND. So "RQ
                    // BETWEEN :a AND :b" counts :a, but "RQ BETWEEN :a + 1 AND :b" does not.
                    if (a == k + 2 && isParameter(k + 1))
                        record(k + 1, DateBound::Lower);
                    if (isParameter(a + 1) && !extendsOperand(a + 2))
                        record(a + 1, DateBound::Upper);
                    continue;
                }
                const auto op = comparisonAt(ref->end);
                if (op && isParameter(ref->end + 1) && !extendsOperand(ref->end + 2) && isDate(*ref))
                    record(ref->end + 1, boundFor(*op, false));
                continue;
            }
            if (isParameter(i)) {
                const auto op = comparisonAt(i + 1);
                // ":p <= RQ" is read as "RQ >= :p": boundFor flips the operator, so p is Lower
                // here as well.
                const auto ref = op ? columnAt(i + 2) : std::nullopt;
                compared = ref ? &*ref : nullptr;
                if (ref && !extendsOperand(ref->end) && isDate(*ref))
                    record(i, boundFor(*op, true));
            }
        }
        return found;
    }

private:
    bool isParameter(size_t i) const { return i < t_.size() && t_[i].type == Token::Parameter; }

    // True when the token at i continues the operand before it.
    bool extendsOperand(size_t i) const
    {
        return i < t_.size() && (isArithmetic(t_[i]) || isSymbol(t_[i], "(") || isSymbol(t_[i], "."));
    }

    std::optional<QString> comparisonAt(size_t i) const
    {
        if (i >= t_.size() || t_[i].type != Token::Symbol)
            return std::nullopt;
        static const QStringList ops = {QStringLiteral("="),  QStringLiteral("=="), QStringLiteral("<>"),
                                        QStringLiteral("!="), QStringLiteral("<"),  QStringLiteral("<="),
                                        QStringLiteral(">"),  QStringLiteral(">=")};
        if (!ops.contains(t_[i].text))
            return std::nullopt;
        return t_[i].text;
    }

    static DateBound boundFor(QString op, bool parameterFirst)
    {
        if (parameterFirst) {
            // Only the direction flips. "<>" reads the same either way round and is left as it is.
            if (op.startsWith(QLatin1Char('<')) && op != QLatin1String("<>"))
                op.replace(0, 1, QLatin1Char('>'));
            else if (op.startsWith(QLatin1Char('>')))
                op.replace(0, 1, QLatin1Char('<'));
        }
        // With the column on the left, "RQ >= :p" and "RQ < :p" make p Lower, "RQ <= :p" and "RQ >
        // :p" make it Upper, and =, ==, <> and != make it Exact.
        if (op == QLatin1String(">=") || op == QLatin1String("<"))
            return DateBound::Lower;
        if (op == QLatin1String("<=") || op == QLatin1String(">"))
            return DateBound::Upper;
        return DateBound::Exact;
    }

    // A column reference "name" or "qualifier.name" starting at i, not a
    // function call and not the tail of a longer dotted name.
    std::optional<ColumnRef> columnAt(size_t i) const
    {
        // A name after "." is the tail of a dotted name whose head was already read at an earlier
        // index.
        if (i >= t_.size() || !isName(t_[i]) || (i > 0 && isSymbol(t_[i - 1], ".")))
            return std::nullopt;
        ColumnRef ref;
        ref.column = t_[i].text;
        ref.begin = i;
        size_t j = i + 1;
        // Each further ".name" shifts the parts along, so only the last two parts of a long chain
        // count: "db.dbo.T.RQ" gives T and RQ.
        while (j + 1 < t_.size() && isSymbol(t_[j], ".") && isName(t_[j + 1])) {
            ref.qualifier = ref.column;
            ref.column = t_[j + 1].text;
            j += 2;
        }
        // A name followed by "(" is a function call such as "DATEADD(". A name followed by "." and
        // no name, as in "T.*", is not a plain column either.
        if (j < t_.size() && (isSymbol(t_[j], "(") || isSymbol(t_[j], ".")))
            return std::nullopt;
        ref.end = j;
        return ref;
    }

    bool isDate(const ColumnRef &ref) const { return isDateTimeType(typeOf(ref)); }
    bool hasOffset(const ColumnRef &ref) const
    {
        return typeOf(ref).compare(QLatin1String("datetimeoffset"), Qt::CaseInsensitive) == 0;
    }

    QString typeOf(const ColumnRef &ref) const
    {
        if (!ref.qualifier.isEmpty()) {
            // An alias maps to its table. A qualifier that is not a known alias is taken as the
            // table name itself.
            const QString table = aliases_.value(ref.qualifier.toUpper(), ref.qualifier);
            return lookup_(table, ref.column);
        }
        // An unqualified column takes its type from the first table, in FROM and JOIN order, whose
        // lookup gives a non-empty type.
        for (const QString &table : tables_) {
            const QString type = lookup_(table, ref.column);
            if (!type.isEmpty())
                return type;
        }
        return {};
    }

public:
    const std::vector<Token> &tokens() const { return t_; }

private:

    // Collects "FROM a X, b Y" and "JOIN c Z" tables with their aliases.
    void readTableLists()
    {
        for (size_t i = 0; i < t_.size(); ++i) {
            if (!isKeyword(t_[i], "FROM") && !isKeyword(t_[i], "JOIN"))
                continue;
            size_t j = i + 1;
            while (j < t_.size()) {
                QString table;
                // A derived table "(SELECT ...)" is skipped up to its matching ")". It adds no
                // table, and its alias is not recorded.
                if (isSymbol(t_[j], "(")) {
                    int depth = 0;
                    do {
                        if (isSymbol(t_[j], "("))
                            ++depth;
                        else if (isSymbol(t_[j], ")"))
                            --depth;
                        ++j;
                    } while (j < t_.size() && depth > 0);
                } else if (isName(t_[j])) {
                    table = t_[j].text;
                    ++j;
                    // For "dbo.T", only the last part, T, is kept as the table name.
                    while (j + 1 < t_.size() && isSymbol(t_[j], ".") && isName(t_[j + 1])) {
                        table = t_[j + 1].text;
                        j += 2;
                    }
                    tables_.append(table);
                } else {
                    break;
                }
                if (j < t_.size() && isKeyword(t_[j], "AS"))
                    ++j;
                if (j < t_.size() && isName(t_[j])) {
                    if (!table.isEmpty())
                        aliases_.insert(t_[j].upper, table);
                    ++j;
                }
                // A comma continues the list, as in "FROM a X, b Y". Anything else ends it.
                if (j < t_.size() && isSymbol(t_[j], ","))
                    ++j;
                else
                    break;
            }
        }
    }

    std::vector<Token> t_;
    // This is a reference, so the lookup must outlive the Analysis.
    const DeclaredTypeLookup &lookup_;
    // Tables in the order they are listed, duplicates kept.
    QStringList tables_;
    QHash<QString, QString> aliases_; // upper-case alias -> table
    std::vector<ColumnRef> offsetColumns_;
};

QDate readDate(const QString &text)
{
    // With a two-digit year format, a year read as before 1930 moves on a century: with "M/d/yy",
    // "1/2/25" read as 1925 becomes 2025, while "1/2/35" stays 1935.
    const QString format = regionalSettings().shortDateFormat;
    QDate date = QDate::fromString(text, format);
    // Two-digit years read as the system reads them: 1930 to 2029.
    if (date.isValid() && !format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy")) &&
        date.year() < 1930)
        date = date.addYears(100);
    // Text that is not in the regional form falls back to ISO with optional leading zeros, such as
    // "2024-1-5".
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    return date;
}

} // namespace

QHash<QString, DateBound> findDateParameters(const QString &sql, const DeclaredTypeLookup &declaredType)
{
    return Analysis(tokenize(sql), declaredType).run();
}

QString withWallClockDates(const QString &sql, const DeclaredTypeLookup &declaredType)
{
    Analysis analysis(tokenize(sql), declaredType);
    // run() fills offsetColumns as it goes; its returned map is not needed here.
    analysis.run();
    QString out = sql;
    const std::vector<Token> &t = analysis.tokens();
    const std::vector<ColumnRef> &columns = analysis.offsetColumns();
    // From the last to the first, so that earlier places stay where they are.
    for (auto it = columns.rbegin(); it != columns.rend(); ++it) {
        // The replaced span runs from the first token's start to the last token's end, so "o.RQ >=
        // :p" becomes "CAST(o.RQ AS DATETIME2) >= :p".
        const qsizetype begin = t[it->begin].begin;
        const qsizetype end = t[it->end - 1].end;
        out.replace(begin, end - begin,
                    QStringLiteral("CAST(%1 AS DATETIME2)").arg(sql.mid(begin, end - begin)));
    }
    return out;
}

std::optional<QDateTime> readDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // A date alone stands for its midnight. UTC keeps the wall-clock value clear of any local
    // time-zone rule.
    if (const QDate date = readDate(trimmed); date.isValid())
        return QDateTime(date, QTime(0, 0), Qt::UTC);

    // Matches a date part ending in a digit, then blanks or "T", then H:mm with optional seconds
    // and up to three fraction digits: "2024-01-05 8:30" or "2024-01-05T08:30:15.5".
    static const QRegularExpression withTime(
        QStringLiteral(R"(^(.*\d)(?:\s+|T)(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$)"));
    const QRegularExpressionMatch m = withTime.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = readDate(m.captured(1).trimmed());
    const QString fraction = m.captured(5);
    // The fraction is padded to milliseconds: ".5" gives 500 ms and ".05" gives 50 ms.
    const QTime time(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                     fraction.isEmpty() ? 0 : QString(fraction + QStringLiteral("00")).left(3).toInt());
    // An impossible time such as 25:00, or a date part that reads as no date, gives no value.
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QString isoDateText(const QDateTime &value, DateBound bound)
{
    const QTime time = value.time();
    switch (bound) {
    case DateBound::Lower:
        // A Lower bound at midnight is the date alone. "2024-01-05" sorts before every "2024-01-05
        // ..." text, so all of that day's stored times fall on its far side. A Lower bound with a
        // time falls through to the Exact form.
        if (time == QTime(0, 0))
            return value.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case DateBound::Upper:
        // An Upper bound always carries milliseconds, as in "2024-01-05 23:59:59.000".
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case DateBound::Exact:
        break;
    }
    // The Exact form has seconds, and milliseconds only when they are non-zero: "2024-01-05
    // 08:30:00" or "2024-01-05 08:30:00.250".
    return value.toString(time.msec() == 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString sqliteDateText(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString dateConversionError(const QString &text)
{
    return QStringLiteral("从字符串“%1”转换日期和/或时间时，转换失败。").arg(text);
}
