#pragma once
// The record queries of the main window: a query text with named text
// parameters, run over the connection, and a fixed set of typed fields
// bound by name to the result columns. Opening fetches every row into a
// compact column store in memory (a client cursor); the grids and the
// export read the rows through the fields and the cursor.
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/database/Connection.h"
#include "core/text/Decimal.h"
#include "core/records/RecordFields.h"
#include "core/records/RecordSql.h"

class ColumnStore;
class RowSink;

class RecordQuery;

// One typed field of a query. Reads the current row, or any row by index;
// a closed query, an empty one or a row out of range reads as NULL.
class RecordField
{
public:
    const FieldDef &definition() const { return definition_; }
    const QString &name() const { return definition_.name; }
    FieldKind kind() const { return definition_.kind; }
    int index() const { return index_; }

    bool isNull() const;
    // Plain text: strings as held, dates with the midnight rule, decimals in
    // shortest form, NULL empty.
    QString text() const;
    // Text by the display format ("YYYY/MM/DD", "0.00"), NULL empty.
    QString displayText() const;
    // QString, QDateTime (no time zone) or double; invalid QVariant for NULL.
    QVariant value() const;

    bool isNull(int row) const;
    QString text(int row) const;
    QString displayText(int row) const;
    QVariant value(int row) const;
    QString string(int row) const;
    QDate date(int row) const;
    QTime time(int row) const;
    Decimal decimal(int row) const;

private:
    friend class RecordQuery;
    RecordField(const RecordQuery *query, FieldDef def, int index)
        : query_(query), definition_(std::move(def)), index_(index)
    {
    }
    const RecordQuery *query_;
    FieldDef definition_;
    int index_;
};

class RecordQuery : public QObject
{
    Q_OBJECT
public:
    RecordQuery(const QString &name, std::vector<FieldDef> fields, QObject *parent = nullptr);
    ~RecordQuery() override;

    void setConnection(Connection *connection) { connection_ = connection; }
    // The progress counter its rows are counted in (queries side by side
    // count each in its own); 0 unless set.
    void setProgressCounter(int counter) { progressCounter_ = counter; }
    Connection *connection() const { return connection_; }

    // The query text as lines; changing it closes the query and finds its
    // named parameters (":name") afresh, with empty values.
    const QStringList &sql() const { return sql_; }
    void setSql(const QStringList &lines);
    void clearSql();
    void addSql(const QString &line);
    // The lines, each followed by CR LF.
    QString sqlText() const;

    QStringList parameterNames() const;
    // Sets a parameter of the text by name (without the colon): a text, or
    // a QDate bound as a date (see Connection::select). Throws AppError
    // when the text has no such parameter.
    void setParameter(const QString &name, const QVariant &value);

    // Runs the text over the connection and fetches all rows, where the
    // connection lives (its work thread, if it has one). Throws AppError;
    // the query is then closed. Opening an open query does nothing. The
    // Work in force sees the rows counted and can stop the query: it then
    // throws Cancelled and stays closed.
    void open();
    // Binds the fields to an executed result and fetches its rows (what open
    // does after running the text). Throws AppError; the query is then closed.
    void load(QueryResult result);
    // Runs the text as open() does but holds no rows: they go to the sink
    // block by block, where the connection lives, and the query stays
    // closed. Throws AppError (also what the sink throws); a stopped Work
    // throws Cancelled.
    void stream(RowSink &sink);
    // Drops the rows. Closing a closed query does nothing.
    void close();
    bool isOpen() const { return open_; }

    int rowCount() const;

    int fieldCount() const { return int(fields_.size()); }
    const RecordField &field(int index) const { return *fields_.at(std::size_t(index)); }
    // nullptr when there is no field of that name (letter case ignored).
    const RecordField *findField(const QString &name) const;
    // Throws AppError when there is no field of that name.
    const RecordField &fieldByName(const QString &name) const;

    // The cursor: the current row, -1 when closed or empty.
    int currentRow() const { return current_; }
    void first();
    void next();
    bool eof() const { return eof_; }
    void setCurrentRow(int row);

    // Suspends the change notifications of the views bound to the query
    // while a walk moves the cursor; counted, so calls nest. The last
    // enableControls tells the views once where the cursor is.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const { return disabled_ > 0; }

    // The rows held, nullptr when closed.
    const ColumnStore *store() const { return store_.get(); }

    // Bytes held by the rows (for the benchmark and diagnostics).
    std::size_t memoryUsage() const;

    // Whether results of the SQLite and ODBC drivers are read straight
    // from the statement (the default) or through the driver's values.
    // Both give the same rows; tests compare them.
    void setDirectReading(bool on) { directReading_ = on; }

signals:
    // Around every change of the rows (open, close): views reset.
    void aboutToReset();
    void reset();
    // The cursor moved (not sent while controls are disabled).
    void currentRowChanged(int row);

private:
    friend class RecordField;
    void textChanged();
    // The rows of an executed result, in a new store; touches nothing of
    // the query's state, so it may run on the connection's thread.
    // With a sink, the rows go there and the store returned is empty.
    std::unique_ptr<ColumnStore> fetch(QueryResult result, RowSink *sink = nullptr) const;
    void replaceStore(std::unique_ptr<ColumnStore> store);

    std::vector<std::unique_ptr<RecordField>> fields_;
    Connection *connection_ = nullptr;
    QStringList sql_;
    QueryParameters parameters_;
    std::unique_ptr<ColumnStore> store_;
    bool open_ = false;
    int current_ = -1;
    bool eof_ = true;
    int disabled_ = 0;
    bool directReading_ = true;
    int progressCounter_ = 0;
};
