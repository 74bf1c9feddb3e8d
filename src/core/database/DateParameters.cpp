#include "core/database/DateParameters.h"

#include "core/database/ColumnTypes.h"
#include "core/text/Regional.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <vector>

namespace
{

struct Token {
    enum Type { Word, QuotedName, Parameter, Literal, Symbol } type;
    QString text; // words upper-cased in `upper`; parameters without ':'
    QString upper;
};

bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// A small SQL tokenizer: enough to follow names, parameters and
// comparison operators; literals and comments are skipped over safely.
std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    auto closeQuote = [&](QChar close) {
        // Returns the text up to the closing quote; a doubled quote stands
        // for itself.
        QString text;
        ++i;
        while (i < n) {
            if (sql.at(i) == close) {
                if (i + 1 < n && sql.at(i + 1) == close && close != QLatin1Char(']')) {
                    text += close;
                    i += 2;
                    continue;
                }
                ++i;
                break;
            }
            text += sql.at(i++);
        }
        return text;
    };
    while (i < n) {
        const QChar c = sql.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('\'')) {
            tokens.push_back({Token::Literal, closeQuote(c), {}});
        } else if (c == QLatin1Char('"') || c == QLatin1Char('`')) {
            const QString name = closeQuote(c);
            tokens.push_back({Token::QuotedName, name, name.toUpper()});
        } else if (c == QLatin1Char('[')) {
            const QString name = closeQuote(QLatin1Char(']'));
            tokens.push_back({Token::QuotedName, name, name.toUpper()});
        } else if ((c == QLatin1Char(':') || c == QLatin1Char('@') || c == QLatin1Char('$')) && i + 1 < n &&
                   isWordChar(sql.at(i + 1))) {
            qsizetype j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            tokens.push_back({Token::Parameter, sql.mid(i + 1, j - i - 1), {}});
            i = j;
        } else if (isWordStart(c)) {
            qsizetype j = i;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            const QString word = sql.mid(i, j - i);
            tokens.push_back({Token::Word, word, word.toUpper()});
            i = j;
        } else if (c.isDigit()) {
            qsizetype j = i;
            while (j < n && (isWordChar(sql.at(j)) || sql.at(j) == QLatin1Char('.')))
                ++j;
            tokens.push_back({Token::Literal, sql.mid(i, j - i), {}});
            i = j;
        } else {
            static const QStringList pairs = {QStringLiteral("<="), QStringLiteral(">="),
                                              QStringLiteral("<>"), QStringLiteral("!="),
                                              QStringLiteral("=="), QStringLiteral("||")};
            const QString two = sql.mid(i, 2);
            const bool isPair = pairs.contains(two);
            tokens.push_back({Token::Symbol, isPair ? two : QString(c), {}});
            i += isPair ? 2 : 1;
        }
    }
    return tokens;
}

const QSet<QString> &keywords()
{
    static const QSet<QString> words = {
        QStringLiteral("SELECT"),   QStringLiteral("FROM"),    QStringLiteral("WHERE"),
        QStringLiteral("JOIN"),     QStringLiteral("INNER"),   QStringLiteral("LEFT"),
        QStringLiteral("RIGHT"),    QStringLiteral("FULL"),    QStringLiteral("CROSS"),
        QStringLiteral("OUTER"),    QStringLiteral("NATURAL"), QStringLiteral("ON"),
        QStringLiteral("USING"),    QStringLiteral("GROUP"),   QStringLiteral("ORDER"),
        QStringLiteral("BY"),       QStringLiteral("HAVING"),  QStringLiteral("LIMIT"),
        QStringLiteral("UNION"),    QStringLiteral("EXCEPT"),  QStringLiteral("INTERSECT"),
        QStringLiteral("AS"),       QStringLiteral("AND"),     QStringLiteral("OR"),
        QStringLiteral("NOT"),      QStringLiteral("BETWEEN"), QStringLiteral("IS"),
        QStringLiteral("NULL"),     QStringLiteral("LIKE"),    QStringLiteral("IN"),
        QStringLiteral("EXISTS"),   QStringLiteral("CASE"),    QStringLiteral("WHEN"),
        QStringLiteral("THEN"),     QStringLiteral("ELSE"),    QStringLiteral("END"),
        QStringLiteral("WITH"),     QStringLiteral("INDEXED"), QStringLiteral("WINDOW"),
        QStringLiteral("OFFSET"),   QStringLiteral("ESCAPE"),  QStringLiteral("COLLATE"),
        QStringLiteral("DISTINCT"), QStringLiteral("ALL"),
    };
    return words;
}

bool isName(const Token &t)
{
    return t.type == Token::QuotedName || (t.type == Token::Word && !keywords().contains(t.upper));
}

bool isSymbol(const Token &t, const char *symbol)
{
    return t.type == Token::Symbol && t.text == QLatin1String(symbol);
}

bool isKeyword(const Token &t, const char *word)
{
    return t.type == Token::Word && t.upper == QLatin1String(word);
}

// Operators that would make a neighbouring operand part of a larger
// expression ("RQ + 1 > :p"): such comparisons are left alone.
bool isArithmetic(const Token &t)
{
    static const QStringList ops = {QStringLiteral("+"), QStringLiteral("-"), QStringLiteral("*"),
                                    QStringLiteral("/"), QStringLiteral("%"), QStringLiteral("||"),
                                    QStringLiteral("&"), QStringLiteral("|")};
    return t.type == Token::Symbol && ops.contains(t.text);
}

struct ColumnRef {
    QString qualifier; // alias or table; empty when not given
    QString column;
    size_t end = 0; // index after the reference
};

class Analysis
{
public:
    Analysis(std::vector<Token> tokens, const DeclaredTypeLookup &lookup)
        : t_(std::move(tokens)), lookup_(lookup)
    {
        readTableLists();
    }

    QHash<QString, DateBound> run()
    {
        QHash<QString, DateBound> found;
        auto record = [&](size_t parameter, DateBound bound) {
            if (!found.contains(t_[parameter].text))
                found.insert(t_[parameter].text, bound);
        };
        for (size_t i = 0; i < t_.size(); ++i) {
            if (i > 0 && isArithmetic(t_[i - 1]))
                continue;
            if (const auto ref = columnAt(i)) {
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
                const auto ref = op ? columnAt(i + 2) : std::nullopt;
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
            if (op.startsWith(QLatin1Char('<')) && op != QLatin1String("<>"))
                op.replace(0, 1, QLatin1Char('>'));
            else if (op.startsWith(QLatin1Char('>')))
                op.replace(0, 1, QLatin1Char('<'));
        }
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
        if (i >= t_.size() || !isName(t_[i]) || (i > 0 && isSymbol(t_[i - 1], ".")))
            return std::nullopt;
        ColumnRef ref;
        ref.column = t_[i].text;
        size_t j = i + 1;
        while (j + 1 < t_.size() && isSymbol(t_[j], ".") && isName(t_[j + 1])) {
            ref.qualifier = ref.column;
            ref.column = t_[j + 1].text;
            j += 2;
        }
        if (j < t_.size() && (isSymbol(t_[j], "(") || isSymbol(t_[j], ".")))
            return std::nullopt;
        ref.end = j;
        return ref;
    }

    bool isDate(const ColumnRef &ref) const
    {
        if (!ref.qualifier.isEmpty()) {
            const QString table = aliases_.value(ref.qualifier.toUpper(), ref.qualifier);
            return isDateTimeType(lookup_(table, ref.column));
        }
        for (const QString &table : tables_) {
            const QString type = lookup_(table, ref.column);
            if (!type.isEmpty())
                return isDateTimeType(type);
        }
        return false;
    }

    // Collects "FROM a X, b Y" and "JOIN c Z" tables with their aliases.
    void readTableLists()
    {
        for (size_t i = 0; i < t_.size(); ++i) {
            if (!isKeyword(t_[i], "FROM") && !isKeyword(t_[i], "JOIN"))
                continue;
            size_t j = i + 1;
            while (j < t_.size()) {
                QString table;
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
                if (j < t_.size() && isSymbol(t_[j], ","))
                    ++j;
                else
                    break;
            }
        }
    }

    std::vector<Token> t_;
    const DeclaredTypeLookup &lookup_;
    QStringList tables_;
    QHash<QString, QString> aliases_; // upper-case alias -> table
};

QDate readDate(const QString &text)
{
    const QString format = regionalSettings().shortDateFormat;
    QDate date = QDate::fromString(text, format);
    // Two-digit years read as the system reads them: 1930 to 2029.
    if (date.isValid() && !format.contains(QLatin1String("yyyy")) && format.contains(QLatin1String("yy")) &&
        date.year() < 1930)
        date = date.addYears(100);
    if (!date.isValid())
        date = QDate::fromString(text, QStringLiteral("yyyy-M-d"));
    return date;
}

} // namespace

QHash<QString, DateBound> findDateParameters(const QString &sql, const DeclaredTypeLookup &declaredType)
{
    return Analysis(tokenize(sql), declaredType).run();
}

std::optional<QDateTime> readDateText(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (const QDate date = readDate(trimmed); date.isValid())
        return QDateTime(date, QTime(0, 0), Qt::UTC);

    static const QRegularExpression withTime(
        QStringLiteral(R"(^(.*\d)(?:\s+|T)(\d{1,2}):(\d{2})(?::(\d{2})(?:\.(\d{1,3}))?)?$)"));
    const QRegularExpressionMatch m = withTime.match(trimmed);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date = readDate(m.captured(1).trimmed());
    const QString fraction = m.captured(5);
    const QTime time(m.captured(2).toInt(), m.captured(3).toInt(), m.captured(4).toInt(),
                     fraction.isEmpty() ? 0 : QString(fraction + QStringLiteral("00")).left(3).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

QString isoDateText(const QDateTime &value, DateBound bound)
{
    const QTime time = value.time();
    switch (bound) {
    case DateBound::Lower:
        if (time == QTime(0, 0))
            return value.toString(QStringLiteral("yyyy-MM-dd"));
        break;
    case DateBound::Upper:
        return value.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    case DateBound::Exact:
        break;
    }
    return value.toString(time.msec() == 0 ? QStringLiteral("yyyy-MM-dd HH:mm:ss")
                                           : QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

QString dateConversionError(const QString &text)
{
    return QStringLiteral("从字符串“%1”转换日期和/或时间时，转换失败。").arg(text);
}
