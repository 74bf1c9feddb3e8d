#pragma once
// What the SQLite copy of an Access file must hold for the record queries of
// a run, read from their texts: the tables and columns they name, the keys
// they join and sort on, and which rows no query can select (a purchase
// line whose header lies outside the period or is not audited), so that the
// reader leaves them out. Every query gives the same rows on the smaller
// copy as on a whole one: a row is left out only by a condition of the
// query itself, evaluated by SQLite on the copy.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

struct AccessTable {
    QString name;
    QStringList columns;     // all when empty
    QList<QStringList> keys; // indexes the reader builds after the rows
    // Rows for which this SQLite condition on the table's own columns is
    // not true are left out; it holds only when the columns listed in
    // dateColumns are date-times in the file (the parameters compared with
    // them are written as the provider binds date parameters).
    QString filter;
    QStringList dateColumns;
    // Rows are kept only when column matchColumn equals matchTableColumn
    // of a row of matchTable, a table copied (and reduced) before this one.
    QString matchColumn;
    QString matchTable;
    QString matchTableColumn;
};
// Empty: every column of every record table, without keys.
using AccessTables = QList<AccessTable>;

// Named query parameters (without ":") and their values, as the queries
// will be given them: a text, or a date (QDate) bound as a date.
using QueryParameters = QList<QPair<QString, QVariant>>;

// The tables, columns and keys that the given select statements read, from
// their text: "from T1 A,T2 B where ..." with every column named A.COL. The
// table of the "order by" is scanned along an index on its sort columns;
// every other table gets an index on the columns it is joined by. With the
// parameters' texts, a table that only one of the statements reads also
// gets that statement's conditions on it alone, and a table joined by
// equality to such a table copied before it keeps only rows that match.
AccessTables accessTablesOf(const QStringList &selects, const QueryParameters &parameters = {});

// The reader's arguments for the tables: "T=C1,C2" (the columns), "T@C1,C2"
// (a key), "T?CONDITION", "T!C1,C2" (the condition's date columns),
// "T<C=U.D" (rows matching a row of U).
QStringList readerArguments(const AccessTables &tables);
