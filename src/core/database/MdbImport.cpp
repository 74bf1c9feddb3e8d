#include "core/database/MdbImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <atomic>
#include <csignal>
#include <exception>
#include <thread>
#include <vector>

#include "core/database/ReaderProcess.h"
#include "core/work/AppError.h"
#include "core/work/TemporaryFile.h"

namespace
{

QString &readerOverride()
{
    static QString path;
    return path;
}

const QString kCorrupt = QStringLiteral("，Access 数据库文件可能已损坏。");

// The reader's memory: it holds one page and one row at a time and writes
// the rows to a file, so a business database needs well under 100 MB of
// address space. 1 GiB leaves ten times that and ends a reader that runs
// away on a damaged file before it can hurt the machine.
constexpr qint64 kReaderMemory = qint64(1) << 30;

// What the reader said on its standard output.
struct ReaderAnswer {
    bool ok = false;       // the last line was "OK"
    bool nonsense = false; // a line outside the protocol, or an endless one
    QString error;         // the reason of an "ERROR" line
};

void takeLines(QByteArray &pending, ReaderAnswer &answer)
{
    qsizetype end;
    while ((end = pending.indexOf('\n')) >= 0) {
        const QByteArray line = pending.left(end);
        pending.remove(0, end + 1);
        answer.ok = false;
        if (line == "OK")
            answer.ok = true;
        else if (line.startsWith("ERROR "))
            answer.error = QString::fromUtf8(line.mid(6));
        else if (!line.startsWith("PROGRESS "))
            answer.nonsense = true;
    }
    if (pending.size() > 64 * 1024)
        answer.nonsense = true;
}

// Ended by a signal that comes from outside, not from a fault of its own:
// a termination request, a kill (the out-of-memory killer, another
// program). The reader has a process group of its own: the terminal's
// Ctrl+C reaches only this program, which then ends the reader itself.
bool endedFromOutside(const ReaderProcess::End &end)
{
#ifdef Q_OS_WIN
    return static_cast<quint32>(end.code) == 0xC000013Au;
#else
    return end.code == SIGINT || end.code == SIGTERM || end.code == SIGKILL || end.code == SIGHUP;
#endif
}

QString readerEndedText(const ReaderProcess::End &end)
{
#ifdef Q_OS_WIN
    return QStringLiteral("读取 Access 数据库文件的程序被终止（代码 0x%1），数据库文件未能读取。")
        .arg(static_cast<quint32>(end.code), 8, 16, QLatin1Char('0'));
#else
    return QStringLiteral("读取 Access 数据库文件的程序被终止（信号 %1），数据库文件未能读取。").arg(end.code);
#endif
}

// A copy is "tavrel-access-<n>.sqlite" with the mark of TemporaryFile after
// it: ".tavrel-tmp-<pid>-XXXXXX".
const QString kCopyPrefix = QStringLiteral("tavrel-access-");
const QString kCopySuffix = QStringLiteral(".sqlite");

} // namespace

QString accessReaderProgram()
{
    return readerProgramBeside(QStringLiteral("tavrel-mdb-reader"), readerOverride());
}

void setAccessReaderProgram(const QString &path)
{
    readerOverride() = path;
}

QString accessCopyFolder()
{
    return QDir::tempPath();
}

int removeAccessLeftovers()
{
    // Only copies with the mark: the temporary folder is every program's.
    return removeTemporaryLeftovers(accessCopyFolder(), [](QStringView name) {
        return name.startsWith(kCopyPrefix) && name.endsWith(kCopySuffix);
    });
}

AccessCopy::AccessCopy(QSqlDatabase db, std::vector<std::unique_ptr<TemporaryFile>> files)
    : db_(std::move(db)), files_(std::move(files))
{
}

AccessCopy::AccessCopy(AccessCopy &&other) noexcept : db_(std::move(other.db_)), files_(std::move(other.files_))
{
    other.db_ = QSqlDatabase();
}

AccessCopy::~AccessCopy()
{
    if (db_.isValid()) {
        const QString name = db_.connectionName();
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }
    // The files go once no connection holds them (Windows deletes no open file).
    files_.clear();
}

QString AccessCopy::path(int i) const
{
    return i >= 0 && i < int(files_.size()) && files_[std::size_t(i)] ? files_[std::size_t(i)]->path() : QString();
}

void importAccessFile(const QString &mdbPath, const QString &sqlitePath, const AccessImportLimits &limits,
                      const AccessTables &tables)
{
    const QString program = accessReaderProgram();
    if (!QFileInfo(mdbPath).isFile())
        throw AppError(
            QStringLiteral("Access 数据库文件 %1 不存在。").arg(QDir::toNativeSeparators(mdbPath)));

    ReaderProcess reader(program, QStringList{mdbPath, sqlitePath} + readerArguments(tables), kReaderMemory,
                         QStringLiteral("读取 Access 数据库文件的程序"));
    reader.closeInput();
    if (limits.cancelled)
        reader.setCancelPoll(limits.cancelled);
    // No progress for this long: the reader hangs and is ended.
    reader.setDeadline(limits.stallMs);

    ReaderAnswer answer;
    QByteArray pending;
    char buffer[4096];
    while (const std::size_t n = reader.read(buffer, sizeof buffer)) {
        pending.append(buffer, qsizetype(n));
        takeLines(pending, answer);
        if (answer.nonsense) {
            reader.kill();
            break;
        }
        reader.setDeadline(limits.stallMs);
    }
    if (!pending.isEmpty())
        answer.nonsense = true;
    const ReaderProcess::End end = reader.wait();

    if (end.killedHere && !answer.nonsense) {
        if (end.deadlinePassed)
            throw AppError(
                QStringLiteral("读取 Access 数据库文件超时（%1 秒没有进展）").arg(limits.stallMs / 1000.0) +
                kCorrupt);
        throw Cancelled();
    }
    if (!end.killedHere && end.signalled && endedFromOutside(end))
        throw AppError(readerEndedText(end));
    const QString excerpt = readerErrorExcerpt(reader.errorOutput());
    if (end.signalled && !answer.nonsense)
        throw AppError(QStringLiteral("读取 Access 数据库文件时读取程序异常终止") + kCorrupt + excerpt);
    if (!answer.nonsense && !answer.error.isEmpty())
        throw AppError(answer.error);
    if (answer.nonsense || end.code != 0 || !answer.ok)
        throw AppError(QStringLiteral("读取 Access 数据库文件失败：读取程序的回答无法识别（退出代码 %1）")
                           .arg(end.code) +
                       kCorrupt + excerpt);
}

AccessCopy openAccessCopy(const QString &mdbPath, const QString &connectionName,
                          const AccessImportLimits &limits, const AccessTables &tables)
{
    return openAccessCopies(mdbPath, connectionName, limits, {tables});
}

AccessCopy openAccessCopies(const QString &mdbPath, const QString &connectionName,
                            const AccessImportLimits &limits, const QList<AccessTables> &given)
{
    // No set: one copy of every record table.
    const QList<AccessTables> sets = given.isEmpty() ? QList<AccessTables>{AccessTables()} : given;
    removeAccessLeftovers();
    static std::atomic<int> counter{0};
    // Made here, new, and held until they are removed: the readers write
    // into them, and no other program's sweep takes them meanwhile.
    QString failure;
    std::vector<std::unique_ptr<TemporaryFile>> files;
    for (qsizetype i = 0; i < sets.size(); ++i) {
        files.push_back(TemporaryFile::createHeld(
            QDir(accessCopyFolder()).filePath(kCopyPrefix + QString::number(++counter) + kCopySuffix), failure));
        if (!files.back())
            throw AppError(QStringLiteral("无法在临时文件夹 %1 中创建 Access 数据库文件的副本：%2")
                               .arg(QDir::toNativeSeparators(accessCopyFolder()), failure));
    }

    // One reader a set, the first on this thread. A failure of one ends the
    // others: the first failure that is no cancel is the one thrown.
    std::atomic<bool> failed{false};
    AccessImportLimits each = limits;
    each.cancelled = [&failed, &limits] { return failed.load() || (limits.cancelled && limits.cancelled()); };
    std::vector<std::exception_ptr> errors(files.size());
    const auto import = [&](std::size_t i) {
        try {
            importAccessFile(mdbPath, files[i]->path(), each, sets[qsizetype(i)]);
        } catch (...) {
            errors[i] = std::current_exception();
            failed = true;
        }
    };
    std::vector<std::thread> others;
    try {
        for (std::size_t i = 1; i < files.size(); ++i)
            others.emplace_back(import, i);
    } catch (...) {
        // No thread to be had: the readers started are ended.
        failed = true;
        for (std::thread &t : others)
            t.join();
        throw;
    }
    import(0);
    for (std::thread &t : others)
        t.join();
    std::exception_ptr cancelled;
    for (const std::exception_ptr &e : errors) {
        if (!e)
            continue;
        try {
            std::rethrow_exception(e);
        } catch (const Cancelled &) {
            cancelled = e;
        } catch (...) {
            throw;
        }
    }
    if (cancelled)
        std::rethrow_exception(cancelled);

    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(files.front()->path());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            // The other copies are attached: a select on this connection
            // finds every table, each the same wherever it was copied.
            QSqlQuery probe(db);
            bool attached = true;
            for (std::size_t i = 1; i < files.size() && attached; ++i) {
                attached = probe.prepare(QStringLiteral("attach database ? as copy%1").arg(i));
                probe.addBindValue(files[i]->path());
                attached = attached && probe.exec();
            }
            if (attached && probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                return AccessCopy(db, std::move(files));
            failure = probe.lastError().text();
        } else {
            failure = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw AppError(QStringLiteral("无法打开 Access 数据库文件的副本：%1").arg(failure));
}
