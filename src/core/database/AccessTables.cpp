#include "core/database/AccessTables.h"

#include <QHash>
#include <QSet>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "core/database/DateParameters.h"
#include "core/database/SqlTokens.h"

namespace
{

using sql::isKeyword;
using sql::isName;
using sql::isSymbol;
using sql::Token;

QString quotedName(QString name)
{
    name.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QString quotedText(QString text)
{
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

using Range = std::pair<size_t, size_t>; // tokens [first, second)

// The conditions of the statement's where clause that "and" joins at its
// top level. Nothing when the clause is not such a list: an "or" or a
// "case" at the top level, a subquery, a join clause.
std::optional<std::vector<Range>> conditionsOf(const std::vector<Token> &t)
{
    size_t where = t.size();
    int selects = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        if (isKeyword(t[i], "SELECT"))
            ++selects;
        if (isKeyword(t[i], "JOIN"))
            return std::nullopt;
        if (isKeyword(t[i], "WHERE") && where == t.size())
            where = i;
    }
    if (selects != 1 || where == t.size())
        return std::nullopt;
    std::vector<Range> out;
    size_t from = where + 1;
    size_t end = t.size();
    int depth = 0;
    bool between = false;
    for (size_t i = where + 1; i < t.size(); ++i) {
        if (isSymbol(t[i], "(")) {
            ++depth;
        } else if (isSymbol(t[i], ")")) {
            if (--depth < 0)
                return std::nullopt;
        }
        if (depth > 0)
            continue;
        if (isKeyword(t[i], "ORDER") || isKeyword(t[i], "GROUP") || isKeyword(t[i], "HAVING") ||
            isKeyword(t[i], "LIMIT") || isKeyword(t[i], "UNION") || isKeyword(t[i], "EXCEPT") ||
            isKeyword(t[i], "INTERSECT") || isKeyword(t[i], "WINDOW")) {
            end = i;
            break;
        }
        if (isKeyword(t[i], "OR") || isKeyword(t[i], "CASE"))
            return std::nullopt;
        if (isKeyword(t[i], "BETWEEN")) {
            between = true;
        } else if (isKeyword(t[i], "AND")) {
            if (between) {
                between = false;
            } else {
                out.push_back({from, i});
                from = i + 1;
            }
        }
    }
    out.push_back({from, end});
    for (const Range &r : out)
        if (r.first >= r.second)
            return std::nullopt;
    return out;
}

struct ColumnRef {
    QString alias; // upper case
    QString column;
};

// The columns a condition names, each as ALIAS.COLUMN; nothing when it
// names anything else (a column without its alias, a function).
std::optional<std::vector<ColumnRef>> columnsOf(const std::vector<Token> &t, Range r)
{
    std::vector<ColumnRef> refs;
    for (size_t k = r.first; k < r.second; ++k) {
        if (!isName(t[k]))
            continue;
        if (k + 2 >= r.second || !isSymbol(t[k + 1], ".") || !isName(t[k + 2]) ||
            (k + 3 < r.second && (isSymbol(t[k + 3], ".") || isSymbol(t[k + 3], "("))))
            return std::nullopt;
        refs.push_back({t[k].upper, t[k + 2].text});
        k += 2;
    }
    return refs;
}

// What one statement says of the rows of its tables.
struct TableConditions {
    QStringList parts;       // conditions on the table's own columns
    QStringList dateColumns; // columns its parameters are compared with
    bool spoiled = false;    // a condition could not be written out
};

struct Join {
    QString table, column, otherTable, otherColumn;
};

// The conditions of one statement on one table each, and its equality joins.
void readConditions(const std::vector<Token> &t, const QString &select, const QHash<QString, QString> &alias,
                    const QueryParameters &parameters, QHash<QString, TableConditions> &conditions,
                    std::vector<Join> &joins)
{
    const auto ranges = conditionsOf(t);
    if (!ranges)
        return;
    // The parameters that the provider would bind as dates were every
    // column they are compared with a date-time; the reader then checks
    // that those columns are.
    QSet<QPair<QString, QString>> asked;
    const QHash<QString, DateBound> dates =
        findDateParameters(select, [&asked](const QString &table, const QString &column) {
            asked.insert({table.toUpper(), column});
            return QStringLiteral("DATETIME");
        });
    const auto literal = [&](const QString &name) -> std::optional<QString> {
        for (const auto &[given, value] : parameters) {
            if ((given.startsWith(QLatin1Char(':')) ? given.mid(1) : given) != name)
                continue;
            if (value.isNull())
                return std::nullopt;
            // A date is bound as its ISO text on SQLite, whatever the column.
            if (value.typeId() == QMetaType::QDate)
                return quotedText(sqliteDateText(value.toDate()));
            if (const auto bound = dates.constFind(name); bound != dates.constEnd()) {
                const auto date = readDateText(value.toString());
                if (!date)
                    return std::nullopt;
                return quotedText(isoDateText(*date, *bound));
            }
            return quotedText(value.toString());
        }
        return std::nullopt;
    };

    for (const Range &r : *ranges) {
        const auto refs = columnsOf(t, r);
        if (!refs || refs->empty())
            continue;
        // "A.X = B.Y": an equality join.
        if (refs->size() == 2 && r.second - r.first == 7 && isSymbol(t[r.first + 3], "=") &&
            refs->at(0).alias != refs->at(1).alias) {
            if (alias.contains(refs->at(0).alias) && alias.contains(refs->at(1).alias))
                joins.push_back({alias.value(refs->at(0).alias).toUpper(), refs->at(0).column,
                                 alias.value(refs->at(1).alias).toUpper(), refs->at(1).column});
            continue;
        }
        const QString a = refs->front().alias;
        bool oneTable = alias.contains(a);
        for (const ColumnRef &ref : *refs)
            oneTable = oneTable && ref.alias == a;
        if (!oneTable)
            continue;
        const QString table = alias.value(a).toUpper();
        TableConditions &c = conditions[table];
        QStringList words;
        bool parameter = false;
        for (size_t k = r.first; k < r.second; ++k) {
            if (isName(t[k])) {
                words << quotedName(t[k + 2].text);
                k += 2;
            } else if (t[k].type == Token::Parameter) {
                const auto value = literal(t[k].text);
                if (!value) {
                    c.spoiled = true;
                    break;
                }
                words << *value;
                parameter = true;
            } else {
                words << select.mid(t[k].begin, t[k].end - t[k].begin);
            }
        }
        if (c.spoiled)
            continue;
        if (parameter) {
            for (const auto &[askedTable, column] : asked) {
                if (askedTable != table)
                    c.spoiled = true; // a date column elsewhere: not followed
                else if (!c.dateColumns.contains(column, Qt::CaseInsensitive))
                    c.dateColumns << column;
            }
        }
        c.parts << words.join(QLatin1Char(' '));
    }
}


// "A.B" at token i: a qualified column (the column may be any word or
// quoted name, a keyword too); nothing else.
bool isQualified(const std::vector<Token> &t, size_t i)
{
    return i + 2 < t.size() && isName(t[i]) && isSymbol(t[i + 1], ".") &&
           (t[i + 2].type == Token::Word || t[i + 2].type == Token::QuotedName) &&
           !(i > 0 && isSymbol(t[i - 1], "."));
}

// The "from" list of a statement up to its "where": table and alias of
// each item (the alias is the table's own name when none is given). Nothing
// when there is no such list.
std::vector<std::pair<QString, QString>> fromList(const std::vector<Token> &t)
{
    size_t from = 0;
    while (from < t.size() && !isKeyword(t[from], "FROM"))
        ++from;
    size_t where = from;
    while (where < t.size() && !isKeyword(t[where], "WHERE"))
        ++where;
    std::vector<std::pair<QString, QString>> items;
    if (where >= t.size())
        return items;
    std::vector<QString> words;
    for (size_t k = from + 1; k <= where; ++k) {
        if (k == where || isSymbol(t[k], ",")) {
            if (!words.empty())
                items.push_back({words.front(), words.back()});
            words.clear();
        } else if (!isKeyword(t[k], "AS")) {
            words.push_back(t[k].text);
        }
    }
    return items;
}

} // namespace

AccessTables accessTablesOf(const QStringList &selects, const QueryParameters &parameters)
{
    AccessTables tables;
    const auto table = [&tables](const QString &name) -> AccessTable & {
        for (AccessTable &t : tables)
            if (t.name.compare(name, Qt::CaseInsensitive) == 0)
                return t;
        AccessTable added;
        added.name = name;
        tables.append(added);
        return tables.last();
    };
    const auto addColumn = [](AccessTable &t, const QString &column) {
        if (!t.columns.contains(column, Qt::CaseInsensitive))
            t.columns << column;
    };
    const auto addKey = [](AccessTable &t, const QStringList &key) {
        // A key that an existing one begins with adds nothing.
        for (const QStringList &k : t.keys)
            if (k.size() >= key.size() &&
                k.mid(0, key.size()).join(u',').compare(key.join(u','), Qt::CaseInsensitive) == 0)
                return;
        t.keys << key;
    };
    QHash<QString, int> uses; // upper-case table -> times named in a from list
    QHash<QString, TableConditions> conditions;
    std::vector<Join> joins;
    for (const QString &select : selects) {
        const std::vector<Token> t = sql::tokenize(select);
        const auto items = fromList(t);
        if (items.empty())
            continue;
        QHash<QString, QString> alias; // upper-case alias -> table
        for (const auto &[name, as] : items) {
            alias.insert(as.toUpper(), name);
            table(name);
            ++uses[name.toUpper()];
        }
        for (size_t i = 0; i < t.size(); ++i)
            if (isQualified(t, i))
                if (const auto a = alias.constFind(t[i].upper); a != alias.constEnd())
                    addColumn(table(*a), t[i + 2].text);
        // The sorted table drives the join along its sort key: the items of
        // the last "order by" that name columns of one alias, up to the
        // first that does not.
        QString driver;
        size_t order = t.size();
        for (size_t i = 0; i + 1 < t.size(); ++i)
            if (isKeyword(t[i], "ORDER") && isKeyword(t[i + 1], "BY"))
                order = i + 2;
        if (order < t.size()) {
            QStringList key;
            for (size_t i = order; i < t.size();) {
                const QString a = isQualified(t, i) ? t[i].upper : QString();
                if (!alias.contains(a) || (!driver.isEmpty() && driver != a))
                    break;
                driver = a;
                key << t[i + 2].text;
                while (i < t.size() && !isSymbol(t[i], ","))
                    ++i;
                ++i;
            }
            if (!key.isEmpty())
                addKey(table(alias.value(driver)), key);
        }
        // Every "A.X = B.Y": the tables are joined by those columns.
        for (size_t i = 0; i < t.size(); ++i) {
            if (!isQualified(t, i) || !isQualified(t, i + 4) || !isSymbol(t[i + 3], "="))
                continue;
            for (size_t side : {i, i + 4}) {
                const QString a = t[side].upper;
                if (alias.contains(a) && a != driver)
                    addKey(table(alias.value(a)), {t[side + 2].text});
            }
        }
        readConditions(t, select, alias, parameters, conditions, joins);
    }

    // Rows are left out only of tables that one statement alone reads.
    const auto reducible = [&](const AccessTable &t) { return uses.value(t.name.toUpper()) == 1; };
    for (AccessTable &t : tables) {
        const TableConditions c = conditions.value(t.name.toUpper());
        if (!reducible(t) || c.spoiled || c.parts.isEmpty())
            continue;
        t.filter = QLatin1Char('(') + c.parts.join(QStringLiteral(") and (")) + QLatin1Char(')');
        t.dateColumns = c.dateColumns;
    }
    // A row of a later table that matches no row of a reduced earlier one
    // cannot be in the join; the earlier table needs a key on its column.
    for (qsizetype i = 0; i < tables.size(); ++i) {
        AccessTable &t = tables[i];
        for (const Join &j : joins) {
            for (const auto &[mine, column, theirs, theirColumn] :
                 {std::tuple(j.table, j.column, j.otherTable, j.otherColumn),
                  std::tuple(j.otherTable, j.otherColumn, j.table, j.column)}) {
                if (!t.matchTable.isEmpty() || mine != t.name.toUpper() || !reducible(t))
                    continue;
                for (qsizetype e = 0; e < i; ++e) {
                    const AccessTable &earlier = tables[e];
                    const bool reduced = !earlier.filter.isEmpty() || !earlier.matchTable.isEmpty();
                    bool keyed = false;
                    for (const QStringList &key : earlier.keys)
                        keyed = keyed || key.first().compare(theirColumn, Qt::CaseInsensitive) == 0;
                    if (earlier.name.toUpper() == theirs && reducible(earlier) && reduced && keyed) {
                        t.matchColumn = column;
                        t.matchTable = earlier.name;
                        t.matchTableColumn = theirColumn;
                    }
                }
            }
        }
    }
    return tables;
}

QStringList readerArguments(const AccessTables &tables)
{
    QStringList out;
    for (const AccessTable &t : tables) {
        out << (t.columns.isEmpty() ? t.name : t.name + QLatin1Char('=') + t.columns.join(QLatin1Char(',')));
        for (const QStringList &key : t.keys)
            out << t.name + QLatin1Char('@') + key.join(QLatin1Char(','));
        if (!t.filter.isEmpty()) {
            out << t.name + QLatin1Char('?') + t.filter;
            if (!t.dateColumns.isEmpty())
                out << t.name + QLatin1Char('!') + t.dateColumns.join(QLatin1Char(','));
        }
        if (!t.matchTable.isEmpty())
            out << t.name + QLatin1Char('<') + t.matchColumn + QLatin1Char('=') + t.matchTable +
                       QLatin1Char('.') + t.matchTableColumn;
    }
    return out;
}
