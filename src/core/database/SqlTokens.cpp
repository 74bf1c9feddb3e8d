/*
 * Splits SQL text into tokens in one pass from left to right, skipping spaces and both kinds of
 * comment, and records for each token the span of text it came from. Words and quoted names also
 * carry an upper-cased copy, so later checks ignore case. isName, isSymbol and isKeyword judge
 * tokens from that pass; isName excludes the fixed keyword set built here.
 */
#include "core/database/SqlTokens.h"

#include <QSet>
#include <QStringList>

namespace sql
{

namespace
{

// A word starts with a letter or underscore, never a digit, so a leading digit goes to the number
// branch instead.
bool isWordStart(QChar c)
{
    return c.isLetter() || c == QLatin1Char('_');
}

// '$' may continue a word ("a$b" is one word) but not start one: a leading '$' followed by a word
// character is read as a parameter sign.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$');
}

// Built once, on first use, and matched against the upper-cased text, so "select" and "Select"
// both count as keywords.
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

} // namespace

std::vector<Token> tokenize(const QString &sql)
{
    std::vector<Token> tokens;
    const qsizetype n = sql.size();
    qsizetype i = 0;
    // Called with i on the opening quote. An unclosed quote takes the rest of the text.
    auto closeQuote = [&](QChar close) {
        // Returns the text up to the closing quote; a doubled quote stands
        // for itself.
        QString text;
        ++i;
        while (i < n) {
            if (sql.at(i) == close) {
                // Inside 'it''s' the doubled quote gives "it's". In brackets a ']' always closes
                // the name, so doubling is not read there.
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
        const qsizetype start = i;
        // Spaces and comments push no token, so begin and end are set only when this step added
        // one.
        const size_t before = tokens.size();
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            // The newline itself is left for the next step, which skips it as a space.
            while (i < n && sql.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = sql.indexOf(QLatin1String("*/"), i + 2);
            // An unclosed block comment swallows the rest of the text.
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
            // The sign is dropped from the text, so ":from" gives Parameter "from". A lone ':' or
            // '@' falls through to Symbol.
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
            // Letters and dots belong to the number, so "1.5e3" is one literal and so is "12abc".
            // "1e-3" splits at the '-'.
            while (j < n && (isWordChar(sql.at(j)) || sql.at(j) == QLatin1Char('.')))
                ++j;
            tokens.push_back({Token::Literal, sql.mid(i, j - i), {}});
            i = j;
        } else {
            static const QStringList pairs = {QStringLiteral("<="), QStringLiteral(">="),
                                              QStringLiteral("<>"), QStringLiteral("!="),
                                              QStringLiteral("=="), QStringLiteral("||")};
            // At the last character mid gives a single character, which is never a pair. "<=>"
            // yields "<=" and then ">".
            const QString two = sql.mid(i, 2);
            const bool isPair = pairs.contains(two);
            tokens.push_back({Token::Symbol, isPair ? two : QString(c), {}});
            i += isPair ? 2 : 1;
        }
        if (tokens.size() > before) {
            tokens.back().begin = start;
            tokens.back().end = i;
        }
    }
    return tokens;
}

bool isName(const Token &t)
{
    // A word spelled like a keyword, such as ORDER, is a name only when quoted.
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

} // namespace sql
