/*
 * Starts a reader program as a child process with its standard input, output and error on pipes,
 * and makes sure it ends whenever its caller or this program stops. Threads watch the child: the
 * watchdog kills it when the deadline passes or the cancel poll answers true, the error drain
 * keeps the first ErrorOutputKept bytes of its error output, and on POSIX the reaper collects it
 * as soon as it exits. mutex_ guards the state they share, and wait joins them all. On Windows
 * each child runs in one job that kills it when the program ends; on Linux a parent-death signal
 * does the same.
 */
#include "core/database/ReaderProcess.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <string>
#include <vector>

#include "core/work/AppError.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace
{

// Builds the user-facing message for a start that failed, from what was started and the system's
// reason.
QString startFailure(const QString &what, const QString &why)
{
    return QStringLiteral("无法启动%1：%2").arg(what, why);
}

#ifdef _WIN32
// FormatMessageW allocates the text itself. When the system has no text for the code, its number
// is used instead.
QString windowsError(DWORD code)
{
    wchar_t *text = nullptr;
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString message = text ? QString::fromWCharArray(text).trimmed() : QString::number(code);
    LocalFree(text);
    return message;
}

// The job every reader runs in. The program holds its handle until it
// ends; Windows closes it then, however the program ends, and the job's
// kill-on-close ends every reader still running. Each reader's memory is
// capped by the job.
HANDLE readerJob(std::int64_t memoryLimit)
{
    // The job is made on the first call only, so the memoryLimit of later calls has no effect. If
    // making or limiting it fails, every call returns null and every reader start fails at the
    // assignment below.
    static const HANDLE job = [memoryLimit] {
        HANDLE h = CreateJobObjectW(nullptr, nullptr);
        if (h) {
            JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
            info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
            if (memoryLimit > 0) {
                info.BasicLimitInformation.LimitFlags |= JOB_OBJECT_LIMIT_PROCESS_MEMORY;
                info.ProcessMemoryLimit = static_cast<SIZE_T>(memoryLimit);
            }
            if (!SetInformationJobObject(h, JobObjectExtendedLimitInformation, &info, sizeof info)) {
                CloseHandle(h);
                h = nullptr;
            }
        }
        return h;
    }();
    return job;
}

// A command line as the C runtime of the child splits it again.
std::wstring quotedArgument(const QString &argument)
{
    std::wstring out = L"\"";
    const std::wstring in = argument.toStdWString();
    std::size_t backslashes = 0;
    for (wchar_t c : in) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    out += L'"';
    return out;
}
#endif

} // namespace

ReaderProcess::ReaderProcess(const QString &program, const QStringList &arguments, std::int64_t memoryLimit,
                             const QString &what)
{
    // Checked first, so a missing program gets its own message naming its path.
    if (!QFileInfo(program).isExecutable())
        throw AppError(QStringLiteral("找不到%1 %2。").arg(what, QDir::toNativeSeparators(program)));
#ifdef _WIN32
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE childIn = nullptr, childOut = nullptr, childErr = nullptr;
    HANDLE in = nullptr, out = nullptr, err = nullptr;
    const auto closeAll = [&] {
        for (HANDLE h : {childIn, childOut, childErr, in, out, err})
            if (h)
                CloseHandle(h);
    };
    // The input and output pipes get 1 MiB buffers and the error pipe the default. All ends start
    // out inheritable so that the child can receive its three.
    if (!CreatePipe(&childIn, &in, &inherit, 1 << 20) || !CreatePipe(&out, &childOut, &inherit, 1 << 20) ||
        !CreatePipe(&err, &childErr, &inherit, 0)) {
        const DWORD code = GetLastError();
        closeAll();
        throw AppError(startFailure(what, windowsError(code)));
    }
    // This program's ends must not reach the child. A child holding the write end of its own
    // output pipe, for example, would keep reads here from ever seeing end-of-file.
    for (HANDLE h : {in, out, err})
        SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);

    // Only the three pipe ends go to the child: a handle of another pipe
    // inherited by it would keep that pipe open after its reader ended.
    SIZE_T size = 0;
    // This first call only asks how large the attribute list must be.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<char> attributeBuffer(size);
    auto *attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributeBuffer.data());
    HANDLE inherited[3] = {childIn, childOut, childErr};
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
        !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited,
                                   nullptr, nullptr)) {
        const DWORD code = GetLastError();
        closeAll();
        throw AppError(startFailure(what, windowsError(code)));
    }
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = childIn;
    startup.StartupInfo.hStdOutput = childOut;
    startup.StartupInfo.hStdError = childErr;
    startup.lpAttributeList = attributes;

    std::wstring commandLine = quotedArgument(QDir::toNativeSeparators(program));
    for (const QString &a : arguments)
        commandLine += L' ' + quotedArgument(a);
    const std::wstring path = QDir::toNativeSeparators(program).toStdWString();
    PROCESS_INFORMATION info = {};
    // Suspended until it is in the job; without a console, so that the
    // console's Ctrl+C reaches only this program.
    const BOOL created =
        CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                       CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT,
                       nullptr, nullptr, &startup.StartupInfo, &info);
    // The error is taken at once, before the cleanup calls below can overwrite it.
    const DWORD createError = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The child's ends are closed here whether or not it started, so that reads on out_ and err_
    // see end-of-file once the child ends.
    CloseHandle(childIn);
    CloseHandle(childOut);
    CloseHandle(childErr);
    childIn = childOut = childErr = nullptr;
    if (!created) {
        closeAll();
        throw AppError(startFailure(what, windowsError(createError)));
    }
    if (HANDLE job = readerJob(memoryLimit); !job || !AssignProcessToJobObject(job, info.hProcess)) {
        // A reader outside the job could outlive the program.
        const DWORD code = GetLastError();
        TerminateProcess(info.hProcess, 1);
        WaitForSingleObject(info.hProcess, INFINITE);
        CloseHandle(info.hThread);
        CloseHandle(info.hProcess);
        closeAll();
        throw AppError(startFailure(what, windowsError(code)));
    }
    // The child runs only now, once it is inside the job.
    ResumeThread(info.hThread);
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
    in_ = in;
    out_ = out;
    err_ = err;
#else
    // O_CLOEXEC keeps these ends out of any other program this process starts. dup2 in the child
    // clears the flag on descriptors 0, 1 and 2.
    int inPipe[2], outPipe[2], errPipe[2];
    if (pipe2(inPipe, O_CLOEXEC) != 0)
        throw AppError(startFailure(what, QString::fromLocal8Bit(strerror(errno))));
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) {
        const int code = errno;
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        throw AppError(startFailure(what, QString::fromLocal8Bit(strerror(code))));
    }
#ifdef F_SETPIPE_SZ
    // Room for a block of rows while the program takes the one before.
    fcntl(outPipe[1], F_SETPIPE_SZ, 1 << 20);
#endif
    // argv is built before the fork, because the child may make only async-signal-safe calls.
    const std::string path = QFile::encodeName(program).toStdString();
    std::vector<std::string> args{path};
    for (const QString &a : arguments)
        args.push_back(a.toLocal8Bit().toStdString());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    // A limit of zero or less means no memory cap.
    const rlim_t memory = memoryLimit > 0 ? rlim_t(memoryLimit) : RLIM_INFINITY;

    // No handler of this program runs in the child before exec (a
    // SIGTERM there would end it as this program ends): signals are held
    // across the fork, and the child takes the defaults before letting
    // them through.
    sigset_t all, previous;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    const pid_t pid = fork();
    if (pid == 0) {
        // Async-signal-safe calls only, up to exec.
        for (int signal = 1; signal < NSIG; ++signal)
            if (signal != SIGKILL && signal != SIGSTOP)
                ::signal(signal, SIG_DFL);
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        // A group of its own lets killLocked end the reader and everything it starts with one
        // signal.
        setpgid(0, 0);
#ifdef __linux__
        prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
        // If this program ended before the death signal was set, that signal would never come, so
        // the child stops itself instead.
        if (getppid() != parent)
            _exit(127);
        const rlimit limit = {memory, memory};
        // RLIMIT_AS caps the address space, so allocations beyond memoryLimit fail in the reader.
        setrlimit(RLIMIT_AS, &limit);
        // Exit code 127 marks a failure before exec.
        if (dup2(inPipe[0], 0) < 0 || dup2(outPipe[1], 1) < 0 || dup2(errPipe[1], 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // errno is saved before pthread_sigmask can change it.
    const int forkError = errno;
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        throw AppError(startFailure(what, QString::fromLocal8Bit(strerror(forkError))));
    }
    // Both sides set the group, so that a kill right after the fork finds it.
    setpgid(pid, pid);
    // A reader that ends while its input is written must not end us.
    static const bool ignored = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)ignored;
    pid_ = pid;
    in_ = inPipe[1];
    out_ = outPipe[0];
    err_ = errPipe[0];
#endif
#ifndef _WIN32
    // The threads start only after every handle and id is set, since they read them.
    reaper_ = std::thread([this] { reap(); });
#endif
    errorDrain_ = std::thread([this] { drainErrors(); });
    watchdog_ = std::thread([this] { watch(); });
}

// The order matters: kill stops a running reader, closing input lets it see end-of-file, and wait
// joins every thread before the handles they read are closed below.
ReaderProcess::~ReaderProcess()
{
    kill();
    closeInput();
    wait();
#ifdef _WIN32
    if (out_)
        CloseHandle(out_);
    if (err_)
        CloseHandle(err_);
    if (process_)
        CloseHandle(process_);
#else
    if (out_ >= 0)
        ::close(out_);
    if (err_ >= 0)
        ::close(err_);
#endif
}

// The caller holds mutex_. Once the reader is reaped its id may belong to another process, so
// nothing is sent. The negative id reaches the group, and the second kill reaches the reader even
// before its setpgid has taken effect.
void ReaderProcess::killLocked()
{
    if (reaped_)
        return;
    killed_ = true;
#ifdef _WIN32
    TerminateProcess(process_, 1);
#else
    // The whole group: anything the reader started goes with it.
    ::kill(-pid_t(pid_), SIGKILL);
    ::kill(pid_t(pid_), SIGKILL);
#endif
}

void ReaderProcess::kill()
{
    const std::lock_guard lock(mutex_);
    killLocked();
}

// A value of zero or less removes the deadline. The notify makes the watchdog recompute how long
// it sleeps.
void ReaderProcess::setDeadline(int ms)
{
    {
        const std::lock_guard lock(mutex_);
        deadline_ = ms > 0 ? std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)
                           : std::chrono::steady_clock::time_point::max();
    }
    wake_.notify_all();
}

void ReaderProcess::setCancelPoll(std::function<bool()> cancelled)
{
    {
        const std::lock_guard lock(mutex_);
        cancelled_ = std::move(cancelled);
    }
    wake_.notify_all();
}

// Each round checks the deadline, then the cancel poll, then sleeps until the deadline or, with a
// poll set, at most 100 ms. With neither set, it sleeps until woken. wake_ rouses it on every
// change and at stop.
void ReaderProcess::watch()
{
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline_ && !killed_) {
            deadlinePassed_ = true;
            killLocked();
        }
        if (cancelled_ && !killed_) {
            const auto poll = cancelled_;
            // A copy of the poll runs without the lock, so a slow callback does not hold up kill
            // or the other threads.
            lock.unlock();
            const bool stop = poll();
            lock.lock();
            if (stop)
                killLocked();
        }
        auto until = deadline_;
        if (cancelled_)
            until = std::min(until, now + std::chrono::milliseconds(100));
        if (until == std::chrono::steady_clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, until);
    }
}

#ifndef _WIN32
void ReaderProcess::reap()
{
    // Wait without reaping, so that a kill from another thread meanwhile
    // still finds the reader's number its own; then reap under the lock.
    siginfo_t info = {};
    // WNOWAIT leaves the reader unreaped, so its id cannot be reused until waitpid under the lock
    // sets reaped_, which killLocked checks.
    while (waitid(P_PID, id_t(pid_), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
    {
        const std::lock_guard lock(mutex_);
        while (waitpid(pid_t(pid_), &status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }
    wake_.notify_all();
}
#endif

void ReaderProcess::drainErrors()
{
    // Read to the end and keep the beginning: a reader printing without
    // end neither fills memory here nor blocks on a full pipe.
    char buffer[4096];
    for (;;) {
#ifdef _WIN32
        DWORD n = 0;
        if (!ReadFile(err_, buffer, sizeof buffer, &n, nullptr) || n == 0)
            break;
#else
        const ssize_t n = ::read(err_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
#endif
        // Appends only up to ErrorOutputKept. For example, with 100 bytes of room left, a
        // 4096-byte read adds 100, and later reads still drain the pipe but add nothing.
        const std::lock_guard lock(mutex_);
        if (errors_.size() < ErrorOutputKept)
            errors_.append(buffer, std::min<qsizetype>(qsizetype(n), ErrorOutputKept - errors_.size()));
    }
}

// Returns 0 at end of stream or on error, which frames::Input takes as the end. On Windows a
// zero-byte read loops again, and reads are capped at 1 GiB to fit a DWORD.
std::size_t ReaderProcess::read(char *buffer, std::size_t max)
{
    for (;;) {
#ifdef _WIN32
        DWORD n = 0;
        if (!ReadFile(out_, buffer, DWORD(std::min<std::size_t>(max, 1 << 30)), &n, nullptr))
            return 0;
        if (n > 0)
            return n;
#else
        const ssize_t n = ::read(out_, buffer, max);
        if (n < 0 && errno == EINTR)
            continue;
        return n > 0 ? std::size_t(n) : 0;
#endif
    }
}

// Returns true only when every byte was written. It returns false once the input is closed or the
// pipe breaks; with SIGPIPE ignored, a broken pipe shows up as a write error.
bool ReaderProcess::write(const char *data, std::size_t size)
{
    while (size > 0) {
#ifdef _WIN32
        if (!in_)
            return false;
        DWORD n = 0;
        if (!WriteFile(in_, data, DWORD(std::min<std::size_t>(size, 1 << 30)), &n, nullptr) || n == 0)
            return false;
#else
        if (in_ < 0)
            return false;
        const ssize_t n = ::write(in_, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
#endif
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

void ReaderProcess::closeInput()
{
#ifdef _WIN32
    if (in_)
        CloseHandle(in_);
    in_ = nullptr;
#else
    if (in_ >= 0)
        ::close(in_);
    in_ = -1;
#endif
}

// The result is stored, so later calls, the destructor's among them, return it without waiting
// again.
ReaderProcess::End ReaderProcess::wait()
{
    if (ended_)
        return end_;
    End end;
#ifdef _WIN32
    WaitForSingleObject(process_, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    end.code = int(code);
    // Exit codes from 0xC0000000 up are NTSTATUS error codes, as a crashed or terminated process
    // leaves; they are reported as signalled.
    end.signalled = code >= 0xC0000000u;
    {
        const std::lock_guard lock(mutex_);
        reaped_ = true;
    }
#else
    // Reaped by its own thread as soon as it ends (no zombie stays while
    // the connection is kept); a kill never outlives the reaping.
    int status = 0;
    {
        std::unique_lock lock(mutex_);
        // Waits for the reaper thread, which sets reaped_ and notifies.
        wake_.wait(lock, [this] { return reaped_; });
        status = status_;
    }
    if (reaper_.joinable())
        reaper_.join();
    end.signalled = WIFSIGNALED(status);
    end.code = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
#endif
    {
        const std::lock_guard lock(mutex_);
        // stopping_ ends the watchdog's loop.
        stopping_ = true;
        end.killedHere = killed_;
        end.deadlinePassed = deadlinePassed_;
    }
    wake_.notify_all();
    if (watchdog_.joinable())
        watchdog_.join();
    // The error output ends with the reader (nothing else holds its pipe).
    if (errorDrain_.joinable())
        errorDrain_.join();
    ended_ = true;
    end_ = end;
    return end;
}

QByteArray ReaderProcess::errorOutput() const
{
    const std::lock_guard lock(mutex_);
    return errors_;
}

// A non-empty override is returned as given. Otherwise the name, with .exe on Windows, is looked
// for in the running program's folder.
QString readerProgramBeside(const QString &name, const QString &override)
{
    if (!override.isEmpty())
        return override;
#ifdef _WIN32
    const QString file = name + QStringLiteral(".exe");
#else
    const QString file = name;
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(file);
}

// Joins up to the first five non-empty lines with " / " and cuts the result at 500 characters.
// Output with no text in any line gives an empty string.
QString readerErrorExcerpt(const QByteArray &output)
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
