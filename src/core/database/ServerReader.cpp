/*
 * Drives the SQL Server reader process over its pipes. The constructor starts it and logs in, and
 * query and columnTypes each send one request frame and read one answer. send and receive then let
 * the caller fetch rows. Every answer passes through receiveAnswer, which turns Failure and
 * Message frames into AppError. A stream that ends goes to ended(), and one that does not parse
 * goes to malformed(). Both of these mark the reader dead_, close its input and wait for it, so
 * any later send or receive goes straight to ended() instead of reading the pipe.
 */
#include "core/database/ServerReader.h"

#include <QDateTime>

#include "core/database/Connection.h"
#include "core/database/DriverFailure.h"
#include "core/database/ReaderProcess.h"
#include "core/work/AppError.h"
#include "core/work/Work.h"

namespace
{

// Set by setProgram; program() hands it to readerProgramBeside, which uses it in place of the
// default path when it is set. As a function-local static it is built on first use.
QString &programOverride()
{
    static QString path;
    return path;
}

const QString kWhat = QStringLiteral("读取 SQL Server 数据库的程序");

// Its memory: one block of rows and the driver's buffers; a cap far above
// that ends a reader that runs away before it can hurt the machine.
constexpr std::int64_t kReaderMemory = std::int64_t(1) << 30;

// What FreeTDS says when its own login time-out ends a login: a login
// ended by the wall clock reads the same, with the same sentence.
QString loginTimeoutMessage()
{
    // One diagnostic with state HYT00 at the connect stage, so a login ended by the constructor's
    // deadline reads exactly like the driver's own time-out.
    return failureMessage({DriverDiagnostic{QStringLiteral("HYT00"), 0,
                                            QStringLiteral("[FreeTDS][SQL Server]Login timeout expired")}},
                          FailureStage::Connect);
}

} // namespace

QString ServerReader::program()
{
    return readerProgramBeside(QStringLiteral("tavrel-server-reader"), programOverride());
}

void ServerReader::setProgram(const QString &path)
{
    programOverride() = path;
}

ServerReader::ServerReader(const QString &odbcConnectionString, int loginTimeoutSeconds)
{
    // Checked before the process is started, so a stop already pending is seen without spawning a
    // reader.
    Progress *progress = currentProgress();
    if (progress)
        progress->check();
    process_ = std::make_unique<ReaderProcess>(program(), QStringList{}, kReaderMemory, kWhat);
    ReaderProcess *process = process_.get();
    // input_ is declared after process_, so it is destroyed first and the captured raw pointer
    // never outlives the process.
    input_ = std::make_unique<frames::Input>(
        [process](char *buffer, std::size_t max) { return process->read(buffer, max); });
    // The stopper is given a lambda that ends the reader; ending it ends the pipe, so a read
    // blocked in the login returns.
    const Progress::Stopper stop(progress, [process] { process->kill(); });
    // The login deadline runs on the wall clock: 15 seconds becomes 15000 ms, and 0 or less sets
    // none.
    if (loginTimeoutSeconds > 0)
        process_->setDeadline(loginTimeoutSeconds * 1000);
    frames::Writer login(frames::Login);
    login.text(odbcConnectionString);
    // The driver gets the same time-out in seconds; a negative value is sent as 0.
    login.u32(std::uint32_t(std::max(loginTimeoutSeconds, 0)));
    send(login.finish());
    char type = 0;
    frames::Reader fields(nullptr, 0);
    receiveAnswer(type, fields, true);
    // Cleared once an answer came, so later statements run without a deadline.
    process_->setDeadline(0);
    if (type != frames::LoggedIn)
        malformed();
}

ServerReader::~ServerReader() = default;

void ServerReader::kill()
{
    process_->kill();
}

void ServerReader::send(const std::string &frame)
{
    // A dead reader and a failed write both end in ended(false), which throws, so send returns
    // only after a successful write.
    if (dead_ || !process_->write(frame.data(), frame.size()))
        ended(false);
}

void ServerReader::receive(char &type, frames::Reader &fields)
{
    receiveAnswer(type, fields, false);
}

void ServerReader::receiveAnswer(char &type, frames::Reader &fields, bool login)
{
    bool malformed = false;
    try {
        // ended() never returns, so the checks below always see a frame that was just read.
        if (dead_ || !input_->next(type, fields))
            ended(login);
        if (type == frames::Failure) {
            // The first byte chooses the stage: 0 is connect, any other value is work. At most 64
            // diagnostics are read whatever count the frame claims, so a count of 1000 yields 64.
            const auto stage = fields.u8() == 0 ? FailureStage::Connect : FailureStage::Work;
            const std::uint32_t count = std::min<std::uint32_t>(fields.u32(), 64);
            QList<DriverDiagnostic> diagnostics;
            for (std::uint32_t i = 0; i < count; ++i) {
                DriverDiagnostic d;
                d.sqlState = fields.text();
                d.native = fields.i64();
                d.text = fields.text();
                diagnostics.append(d);
            }
            throw AppError(failureMessage(diagnostics, stage));
        }
        if (type == frames::Message)
            throw AppError(fields.text());
    } catch (const frames::Malformed &) {
        // Only parse failures are caught; the AppError of a Failure or Message answer leaves this
        // method unchanged.
        malformed = true;
    }
    if (malformed)
        this->malformed();
}

void ServerReader::malformed()
{
    // Killed first because the reader may still be running, and the wait below would otherwise
    // last until it ends on its own.
    kill();
    dead_ = true;
    process_->closeInput();
    process_->wait();
    if (Progress *progress = currentProgress())
        progress->check();
    throw AppError(QStringLiteral("%1的回答无法识别，数据未能读取。").arg(kWhat));
}

void ServerReader::ended(bool login)
{
    dead_ = true;
    process_->closeInput();
    const ReaderProcess::End end = process_->wait();
    if (Progress *progress = currentProgress())
        progress->check();
    // A deadline also sets killedHere, so it is tested first and reads as a login time-out rather
    // than as a cancel.
    if (end.deadlinePassed)
        throw AppError(loginTimeoutMessage());
    if (end.killedHere)
        throw Cancelled();
    if (end.signalled) {
#ifdef _WIN32
        // The exception code is shown as eight hex digits, so 5 prints as 00000005.
        const QString how = QStringLiteral("代码 0x%1").arg(quint32(end.code), 8, 16, QLatin1Char('0'));
#else
        const QString how = QStringLiteral("信号 %1").arg(end.code);
#endif
        // The closing sentence depends on whether the login or later work was under way.
        throw AppError(QStringLiteral("%1被终止（%2），%3").arg(kWhat, how, login ? QStringLiteral("未能连接数据库。") : QStringLiteral("数据未能读取。")));
    }
    // Any exit without a signal, even code 0 in the middle of a conversation, reads as an
    // unexpected end, with a few lines of its error output appended.
    throw AppError(QStringLiteral("%1意外结束（退出代码 %2），数据未能读取。").arg(kWhat).arg(end.code) +
                   readerErrorExcerpt(process_->errorOutput()));
}

QHash<QString, QString> ServerReader::columnTypes(const QString &table)
{
    // Ends the reader if the progress is stopped while this request waits for its answer.
    const Progress::Stopper stop(currentProgress(), [this] { kill(); });
    frames::Writer request(frames::ColumnTypes);
    request.text(table);
    send(request.finish());
    char type = 0;
    frames::Reader fields(nullptr, 0);
    receive(type, fields);
    QHash<QString, QString> out;
    // Any other answer type yields an empty map, and the reader stays alive.
    if (type != frames::Types)
        return out;
    try {
        // At most 4096 entries are read; names are upper-cased, so a later name that differs only
        // in case replaces the earlier one.
        const std::uint32_t count = std::min<std::uint32_t>(fields.u32(), 4096);
        for (std::uint32_t i = 0; i < count; ++i) {
            const QString name = fields.text().toUpper();
            const std::uint8_t kind = fields.u8();
            out.insert(name, kind == 2   ? QStringLiteral("datetimeoffset")
                             : kind == 1 ? QStringLiteral("datetime")
                                         : QStringLiteral("other"));
        }
    } catch (const frames::Malformed &) {
        // A partly parsed answer is discarded rather than returned, and the reader is not ended
        // for it.
        out.clear();
    }
    return out;
}

std::vector<ColumnInfo> ServerReader::query(const QString &sql, const QList<QPair<QString, QVariant>> &parameters)
{
    const Progress::Stopper stop(currentProgress(), [this] { kill(); });
    frames::Writer request(frames::Query);
    request.text(sql);
    request.u32(std::uint32_t(parameters.size()));
    for (const auto &[name, value] : parameters) {
        request.text(name);
        // Date-times go as milliseconds since the epoch, and a null one keeps its type as
        // NullDateTime. Every other value goes as its string form, and a null one as NullText.
        if (value.typeId() == QMetaType::QDateTime) {
            if (value.isNull()) {
                request.u8(frames::NullDateTime);
            } else {
                request.u8(frames::DateTime);
                request.i64(value.toDateTime().toMSecsSinceEpoch());
            }
        } else if (value.isNull()) {
            request.u8(frames::NullText);
        } else {
            request.u8(frames::Text);
            request.text(value.toString());
        }
    }
    send(request.finish());
    char type = 0;
    frames::Reader fields(nullptr, 0);
    receive(type, fields);
    std::vector<ColumnInfo> columns;
    try {
        // Unlike columnTypes, a wrong answer type here ends the reader.
        if (type != frames::Columns)
            throw frames::Malformed();
        const std::uint32_t count = fields.u32();
        // More than 4096 columns counts as malformed rather than being cut short.
        if (count > 4096)
            throw frames::Malformed();
        for (std::uint32_t i = 0; i < count; ++i) {
            ColumnInfo c;
            c.name = fields.text();
            c.declaredType = fields.text();
            const std::uint8_t kind = fields.u8();
            // Kinds above Boolean, the last accepted value, are rejected before the cast to
            // ColumnKind.
            if (kind > std::uint8_t(ColumnKind::Boolean))
                throw frames::Malformed();
            c.kind = ColumnKind(kind);
            // The unsigned field is reinterpreted as signed, so 0xFFFFFFFF becomes -1.
            c.precision = int(std::int32_t(fields.u32()));
            c.scale = int(std::int32_t(fields.u32()));
            columns.push_back(c);
        }
    } catch (const frames::Malformed &) {
        malformed();
    }
    return columns;
}
