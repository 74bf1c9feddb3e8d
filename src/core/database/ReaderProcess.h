#pragma once
// A reader program in a child process of its own: the Access reader and the
// SQL Server reader. Whatever a driver, a damaged file or a server does
// inside it, the program never waits on it: it waits on the reader's pipe,
// and ending the reader (a cancel, a deadline, the program's end) ends that
// wait at once, with the end of the pipe.
//
// The reader runs in a process group of its own (Linux) or with no console
// (Windows), so that the terminal's Ctrl+C reaches only this program, which
// then ends the reader itself. It never outlives the program: killed when
// the program ends however it ends (PR_SET_PDEATHSIG on Linux, a job with
// kill-on-close on Windows). Its address space is capped, and of its error
// output only the first few KB are kept.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

class ReaderProcess
{
public:
    // How the reader ended.
    struct End {
        bool signalled = false; // ended by a signal (Linux) or an exception code (Windows)
        int code = 0;           // exit code, or the signal or exception code
        bool killedHere = false;    // ended by kill() or the deadline
        bool deadlinePassed = false; // ended by the deadline
    };

    // Starts the program; throws AppError with `what` named ("读取 Access
    // 数据库文件的程序") when it cannot.
    ReaderProcess(const QString &program, const QStringList &arguments, std::int64_t memoryLimit,
                  const QString &what);
    // Ends the reader if it still runs, and waits for it.
    ~ReaderProcess();
    ReaderProcess(const ReaderProcess &) = delete;
    ReaderProcess &operator=(const ReaderProcess &) = delete;

    // Ends the reader now; any thread, any number of times.
    void kill();
    // The reader is ended once `ms` have passed from now (0 or less: no
    // deadline); a new call replaces the deadline.
    void setDeadline(int ms);
    // Asked every 100 ms from the watchdog thread; the reader is ended when
    // it answers true. Set before the first setDeadline.
    void setCancelPoll(std::function<bool()> cancelled);

    // The reader's standard output: up to max bytes, blocking until some
    // arrive; 0 at its end (the reader ended or closed it).
    std::size_t read(char *buffer, std::size_t max);
    // The reader's standard input; false once the reader no longer reads.
    bool write(const char *data, std::size_t size);
    void closeInput();

    // Waits for the reader to end (call after its output ended).
    End wait();
    // The first KB of its error output (complete once wait() returned).
    QByteArray errorOutput() const;

    static constexpr int ErrorOutputKept = 4096;

private:
    void watch();
    void drainErrors();
    void reap();
    void killLocked();

    std::int64_t pid_ = 0;
#ifdef _WIN32
    void *process_ = nullptr;
    void *in_ = nullptr;
    void *out_ = nullptr;
    void *err_ = nullptr;
#else
    int in_ = -1;
    int out_ = -1;
    int err_ = -1;
#endif
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool reaped_ = false;
    bool killed_ = false;
    bool deadlinePassed_ = false;
    bool stopping_ = false;
    std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::time_point::max();
    std::function<bool()> cancelled_;
    QByteArray errors_;
    std::thread watchdog_;
    std::thread errorDrain_;
    std::thread reaper_;
    int status_ = 0;
    bool ended_ = false;
    End end_;
};

// A reader program's path: `name` (without ".exe") beside the running
// program, unless `override` is set.
QString readerProgramBeside(const QString &name, const QString &override);

// A few lines of a reader's error output for a message, or nothing.
QString readerErrorExcerpt(const QByteArray &output);
