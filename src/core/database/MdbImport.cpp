#include "core/database/MdbImport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QThread>
#include <algorithm>
#include <atomic>

#include "core/work/AppError.h"
#include "core/work/TemporaryFile.h"

#ifdef Q_OS_WIN
#include <windows.h>
#include <tlhelp32.h>
#else
#include <cerrno>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>
#endif
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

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

// Of the reader's error output (mdbtools' warnings, or a crash report)
// the first few KB are kept for the message; the rest is read and dropped,
// so that a reader printing without end neither fills memory here nor
// blocks on a full pipe.
constexpr qsizetype kErrorOutputKept = 4096;

// A few lines of the error output for a message.
QString errorExcerpt(const QByteArray &output)
{
    QStringList lines;
    for (const QByteArray &line : output.split('\n')) {
        const QString text = QString::fromUtf8(line).trimmed();
        if (!text.isEmpty())
            lines << text;
        if (lines.size() == 5)
            break;
    }
    QString excerpt = lines.join(QStringLiteral(" / "));
    if (excerpt.size() > 500)
        excerpt = excerpt.left(500) + QStringLiteral("…");
    return excerpt.isEmpty() ? QString() : QStringLiteral("（读取程序的错误输出：%1）").arg(excerpt);
}

#ifdef Q_OS_WIN
// The job that every reader runs in. The program holds its handle until it
// ends; Windows closes it then, however the program ends, and the job's
// kill-on-close ends any reader still running. The job also caps each
// reader's memory.
HANDLE readerJob()
{
    static const HANDLE job = [] {
        HANDLE h = CreateJobObjectW(nullptr, nullptr);
        if (h) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
            info.BasicLimitInformation.LimitFlags =
                JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_PROCESS_MEMORY;
            info.ProcessMemoryLimit = static_cast<SIZE_T>(kReaderMemory);
            if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &info, sizeof info)) {
                CloseHandle(h);
                h = nullptr;
            }
        }
        return h;
    }();
    return job;
}

// Puts the reader, started suspended, into the job and lets it run.
// False when it cannot be resumed.
bool enterJobAndResume(qint64 pid)
{
    if (HANDLE job = readerJob()) {
        if (HANDLE process =
                OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid))) {
            // Without the job the reader still runs, bounded by its own
            // checks and the stall limit.
            AssignProcessToJobObject(job, process);
            CloseHandle(process);
        }
    }
    HANDLE threads = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (threads == INVALID_HANDLE_VALUE)
        return false;
    bool resumed = false;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(threads, &entry); more; more = Thread32Next(threads, &entry)) {
        if (entry.th32OwnerProcessID != static_cast<DWORD>(pid))
            continue;
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) {
            resumed = ResumeThread(thread) != static_cast<DWORD>(-1) || resumed;
            CloseHandle(thread);
        }
    }
    CloseHandle(threads);
    return resumed;
}
#endif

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

// True when the reader was ended by a signal that comes from outside, not
// from a fault of its own: the terminal's Ctrl+C (sent to the whole process
// group), a termination request, a kill.
bool endedFromOutside(const QProcess &reader)
{
    if (reader.exitStatus() != QProcess::CrashExit)
        return false;
#ifdef Q_OS_WIN
    // STATUS_CONTROL_C_EXIT: the console's Ctrl+C or Ctrl+Break.
    return static_cast<quint32>(reader.exitCode()) == 0xC000013Au;
#else
    const int signal = reader.exitCode();
    return signal == SIGINT || signal == SIGTERM || signal == SIGKILL || signal == SIGHUP;
#endif
}

// A reader ended from outside is the user's cancel only when the user
// cancelled: the terminal's Ctrl+C reaches this program with the reader, and
// its handler may run a moment after the reader's end is seen here. Any
// other end (the out-of-memory killer, another program) is a failure.
bool cancelledByUser(const QProcess &reader, const AccessImportLimits &limits)
{
    if (!limits.cancelled)
        return false;
#ifdef Q_OS_WIN
    const bool interrupt = static_cast<quint32>(reader.exitCode()) == 0xC000013Au;
#else
    const bool interrupt = reader.exitCode() == SIGINT;
#endif
    QElapsedTimer waited;
    waited.start();
    while (!limits.cancelled()) {
        if (!interrupt || waited.elapsed() >= 500)
            return false;
        QThread::msleep(10);
    }
    return true;
}

QString readerEndedText(const QProcess &reader)
{
#ifdef Q_OS_WIN
    return QStringLiteral("读取 Access 数据库文件的程序被终止（代码 0x%1），数据库文件未能读取。")
        .arg(static_cast<quint32>(reader.exitCode()), 8, 16, QLatin1Char('0'));
#else
    return QStringLiteral("读取 Access 数据库文件的程序被终止（信号 %1），数据库文件未能读取。")
        .arg(reader.exitCode());
#endif
}

const QString kCopyPrefix = QStringLiteral("tavrel-access-");
const QString kCopySuffix = QStringLiteral(".sqlite");

} // namespace

QString accessReaderProgram()
{
    if (!readerOverride().isEmpty())
        return readerOverride();
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("tavrel-mdb-reader.exe");
#else
    const QString name = QStringLiteral("tavrel-mdb-reader");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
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
    int removed = 0;
    const QDir folder(accessCopyFolder());
    const QStringList names =
        folder.entryList({kCopyPrefix + QLatin1Char('*') + kCopySuffix + QLatin1Char('*')}, QDir::Files);
    // Bounded: a temporary folder full of such names costs one pass.
    for (const QString &name : names) {
        const QString pid = name.mid(kCopyPrefix.size()).section(QLatin1Char('-'), 0, 0);
        bool ok = false;
        const qint64 owner = pid.toLongLong(&ok);
        if (!ok || owner <= 0 || owner == QCoreApplication::applicationPid() || processRunning(owner))
            continue;
        if (QFile::remove(folder.filePath(name)))
            ++removed;
    }
    return removed;
}

AccessCopy::AccessCopy(QSqlDatabase db, std::unique_ptr<TemporaryFile> file)
    : db_(std::move(db)), file_(std::move(file))
{
}

AccessCopy::AccessCopy(AccessCopy &&other) noexcept : db_(std::move(other.db_)), file_(std::move(other.file_))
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
    // The file goes once no connection holds it (Windows deletes no open file).
    file_.reset();
}

QString AccessCopy::path() const
{
    return file_ ? file_->path() : QString();
}

void importAccessFile(const QString &mdbPath, const QString &sqlitePath, const AccessImportLimits &limits,
                      const AccessTables &tables)
{
    const QString program = accessReaderProgram();
    if (!QFileInfo(program).isExecutable())
        throw AppError(
            QStringLiteral("找不到读取 Access 数据库文件的程序 %1。").arg(QDir::toNativeSeparators(program)));
    if (!QFileInfo(mdbPath).isFile())
        throw AppError(
            QStringLiteral("Access 数据库文件 %1 不存在。").arg(QDir::toNativeSeparators(mdbPath)));

    QProcess reader;
    reader.setProgram(program);
    reader.setArguments(QStringList{mdbPath, sqlitePath} + readerArguments(tables));
    reader.setStandardInputFile(QProcess::nullDevice());
    QByteArray errorOutput;
    QObject::connect(&reader, &QProcess::readyReadStandardError, [&reader, &errorOutput] {
        const QByteArray chunk = reader.readAllStandardError();
        if (errorOutput.size() < kErrorOutputKept)
            errorOutput += chunk.left(kErrorOutputKept - errorOutput.size());
    });
#ifdef Q_OS_WIN
    reader.setCreateProcessArgumentsModifier(
        [](QProcess::CreateProcessArguments *args) { args->flags |= CREATE_SUSPENDED; });
#else
    // In the child, before the reader runs: it is killed when the program
    // ends, however it ends (Linux); if the program already ended between
    // the fork and here, it does not start. Its address space is capped.
    const pid_t parent = getpid();
    reader.setChildProcessModifier([parent] {
#ifdef Q_OS_LINUX
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        if (getppid() != parent)
            _exit(127);
        const rlimit memory = {static_cast<rlim_t>(kReaderMemory), static_cast<rlim_t>(kReaderMemory)};
        setrlimit(RLIMIT_AS, &memory);
    });
#endif
    reader.start(QIODevice::ReadOnly);
    if (!reader.waitForStarted(-1))
        throw AppError(QStringLiteral("无法启动读取 Access 数据库文件的程序：%1").arg(reader.errorString()));
#ifdef Q_OS_WIN
    if (!enterJobAndResume(reader.processId())) {
        reader.kill();
        reader.waitForFinished(-1);
        throw AppError(QStringLiteral("无法启动读取 Access 数据库文件的程序：无法让它开始运行。"));
    }
#endif

    ReaderAnswer answer;
    bool endedHere = false; // ended by this program, not from outside
    QByteArray pending;
    QElapsedTimer quiet;
    quiet.start();
    for (;;) {
        const qint64 left = limits.stallMs - quiet.elapsed();
        if (limits.cancelled && limits.cancelled()) {
            reader.kill();
            reader.waitForFinished(-1);
            throw Cancelled();
        }
        if (left <= 0 || answer.nonsense) {
            endedHere = true;
            reader.kill();
            reader.waitForFinished(-1);
            if (answer.nonsense)
                break;
            throw AppError(
                QStringLiteral("读取 Access 数据库文件超时（%1 秒没有进展）").arg(limits.stallMs / 1000.0) +
                kCorrupt);
        }
        const qint64 slice = limits.cancelled ? std::min<qint64>(left, 100) : left;
        if (reader.waitForReadyRead(static_cast<int>(slice))) {
            pending += reader.readAllStandardOutput();
            takeLines(pending, answer);
            quiet.restart();
        } else if (reader.state() == QProcess::NotRunning) {
            break;
        }
    }
    pending += reader.readAllStandardOutput();
    takeLines(pending, answer);
    if (!pending.isEmpty())
        answer.nonsense = true;

    if (!endedHere && endedFromOutside(reader)) {
        if (cancelledByUser(reader, limits))
            throw Cancelled();
        throw AppError(readerEndedText(reader));
    }
    if (reader.exitStatus() == QProcess::CrashExit && !answer.nonsense)
        throw AppError(QStringLiteral("读取 Access 数据库文件时读取程序异常终止") + kCorrupt +
                       errorExcerpt(errorOutput));
    if (!answer.nonsense && !answer.error.isEmpty())
        throw AppError(answer.error);
    if (answer.nonsense || reader.exitCode() != 0 || !answer.ok)
        throw AppError(QStringLiteral("读取 Access 数据库文件失败：读取程序的回答无法识别（退出代码 %1）")
                           .arg(reader.exitCode()) +
                       kCorrupt + errorExcerpt(errorOutput));
}

AccessCopy openAccessCopy(const QString &mdbPath, const QString &connectionName,
                          const AccessImportLimits &limits, const AccessTables &tables)
{
    removeAccessLeftovers();
    static std::atomic<int> counter{0};
    auto file = std::make_unique<TemporaryFile>(
        QDir(accessCopyFolder())
            .filePath(kCopyPrefix +
                      QStringLiteral("%1-%2").arg(QCoreApplication::applicationPid()).arg(++counter) +
                      kCopySuffix));
    // A file of that name left by an earlier program of the same number.
    QFile::remove(file->path());
    importAccessFile(mdbPath, file->path(), limits, tables);

    QString failure;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(file->path());
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery probe(db);
            if (probe.exec(QStringLiteral("select count(*) from sqlite_master")))
                return AccessCopy(db, std::move(file));
            failure = probe.lastError().text();
        } else {
            failure = db.lastError().text();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
    throw AppError(QStringLiteral("无法打开 Access 数据库文件的副本：%1").arg(failure));
}
