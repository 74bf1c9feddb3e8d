#pragma once
// The program's side of the SQL Server reader (tavrel-server-reader): the
// login, the statements and their rows run in that process, over ODBC; here
// they are requests and answers over its pipes. One reader lives for one
// connection: the three statements of one summarize, or one export.
//
// Nothing here waits on a driver. A cancel of the Work in force ends the
// reader, and the login's time-out is kept by the wall clock: the reader is
// ended when it passes, however the server trickles its bytes.
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>
#include <memory>
#include <vector>

#include "core/database/ReaderFrames.h"

struct ColumnInfo;
class ReaderProcess;

class ServerReader
{
public:
    // Starts the reader and logs in with the ODBC connection string. Throws
    // AppError with the clerk's sentence (a time-out reads as the driver's
    // own), Cancelled when the user stopped the login.
    ServerReader(const QString &odbcConnectionString, int loginTimeoutSeconds);
    ~ServerReader();
    ServerReader(const ServerReader &) = delete;
    ServerReader &operator=(const ServerReader &) = delete;

    // The type of each column of a table (upper-case names), as far as a
    // date comparison needs it: "datetime", "datetimeoffset" or "other".
    QHash<QString, QString> columnTypes(const QString &table);
    // Runs a statement with its bound values (QString, QDateTime in UTC,
    // or a null of either type) and returns its columns; its rows follow
    // with fetch. Throws AppError, Cancelled.
    std::vector<ColumnInfo> query(const QString &sql, const QList<QPair<QString, QVariant>> &parameters);

    // Rows of the statement just run: sends the fetch request (a frame
    // built by the caller), then receive() hands out the answers.
    void send(const std::string &frame);
    // The next answer; on the reader's end or a malformed answer throws
    // what that means for the clerk (Cancelled after a cancel). A Failure
    // or Message answer is thrown as AppError, in the stage of work.
    void receive(char &type, frames::Reader &fields);
    // Ends the reader: any thread. The work waiting on it ends at once.
    void kill();
    // False once the reader has ended (a cancel, a failure): its
    // connection is gone, and the next command opens its own.
    bool alive() const { return !dead_; }

    // The reader program: tavrel-server-reader beside the running program,
    // unless another one has been set (tests set the one in the build tree).
    static QString program();
    static void setProgram(const QString &path);

private:
    [[noreturn]] void ended(bool login);
    // The reader answered outside the protocol: it is ended, and the
    // clerk reads so. Public for the rows' reader.
public:
    [[noreturn]] void malformed();

private:
    void receiveAnswer(char &type, frames::Reader &fields, bool login);

    std::unique_ptr<ReaderProcess> process_;
    std::unique_ptr<frames::Input> input_;
    bool dead_ = false;
};
