#pragma once
// What a database driver says when something fails, read for the clerk: a
// Chinese sentence that names the cause and what to do comes first, the
// driver's own text follows (it is what a maintainer needs). One table maps
// the failures a pharmacy really meets, by SQLSTATE and the server's or
// driver's error number first, so that every ODBC driver's texts are
// matched whatever their language, and by the drivers' words where no code
// is given (SQLite, the Access copy, Qt's connect errors).
#include <QList>
#include <QString>

class QSqlError;

struct DriverDiagnostic {
    QString sqlState;  // five characters; empty where unknown
    qint64 native = 0; // the server's or the driver's error number; 0: none
    QString text;
};

// Where the failure came: while connecting, or later, during the work. The
// same code can mean another thing: a broken link while connecting means
// the server was never reached.
enum class FailureStage { Connect, Work };

enum class FailureCause {
    Unknown,
    ServerUnreachable,
    LoginRejected,
    DatabaseUnavailable,
    ConnectionLost,
    TableMissing,
    ColumnMissing,
};

FailureCause failureCause(const QList<DriverDiagnostic> &diagnostics, FailureStage stage);

// The Chinese sentence for a cause; empty for Unknown.
QString causeSentence(FailureCause cause);

// The driver's texts as one: each distinct text once, without Qt's own
// prefix ("QODBCResult::exec: Unable to execute statement: ...").
QString driverText(const QList<DriverDiagnostic> &diagnostics);

// The message: the cause's sentence and a line break, then the driver's
// text; the driver's text alone where the cause is unknown.
QString failureMessage(const QList<DriverDiagnostic> &diagnostics, FailureStage stage);

// An error of Qt's drivers as a record: its database text (else its driver
// text) and native error number.
DriverDiagnostic driverDiagnostic(const QSqlError &error);
// The message for such an error.
QString failureMessage(const QSqlError &error, FailureStage stage);

// The diagnostic records of an ODBC handle (SQL_HANDLE_STMT, ...).
QList<DriverDiagnostic> odbcDiagnostics(short handleType, void *handle);

// The diagnostics of the ODBC statement behind a query of Qt's ODBC driver
// (SQLSTATE, number and text of each record); empty for other drivers.
class QSqlQuery;
QList<DriverDiagnostic> odbcStatementDiagnostics(const QSqlQuery &query);
