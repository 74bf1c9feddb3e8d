#pragma once
// Long work of a command (summarize, export) done off the caller's thread,
// so that the window keeps painting, with its progress and a way to stop it.
//
// The database work runs on one WorkThread. Qt's database connections
// belong to the thread that opened them, so a Connection given that thread
// opens, reads and closes there (Connection::setThread). The caller's thread
// only waits: as the Work in force says (the window pumps its events and
// shows a progress dialog; the exporter draws a line on the terminal), or
// blocked when no Work is in force.
#include <QString>
#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QObject;

// How far the work has got, and whether the user stopped it. Shared by the
// thread doing the work and the one waiting for it; thread-safe throughout.
class Progress
{
public:
    enum class Activity { None, Connecting, Reading, Writing };

    // Queries read side by side count each in a counter of its own.
    static constexpr int Counters = 4;

    // A new step: what it does ("采购记录" being read) and no count yet in
    // any counter; the first counter is shown.
    void setStep(Activity activity, const QString &what = {});
    // Shows another step of those side by side, with its counter as it
    // stands.
    void showStep(Activity activity, const QString &what, int counter);
    // Rows read, or records written, so far in this step (in a counter).
    void setCount(qint64 count, int counter = 0)
    {
        counts_[std::size_t(std::clamp(counter, 0, Counters - 1))].store(count, std::memory_order_relaxed);
    }
    Activity activity() const;
    QString what() const;
    // The count shown.
    qint64 count() const
    {
        return counts_[std::size_t(shown_.load(std::memory_order_relaxed))].load(std::memory_order_relaxed);
    }
    // One line for the user: "正在读取采购记录：已读取 1,234 行".
    QString text() const;

    // Stops the work: sets the mark and calls the stopper in force. Any
    // thread; calling it again does nothing more, and neither does a call
    // after the point of no return.
    void cancel();
    // True once cancel() or an interrupt (below) has stopped the work.
    bool cancelled() const;
    // Throws Cancelled when the work has been stopped.
    void check() const;

    // The point of no return (the report about to be moved into place):
    // true when the work may pass it, and from then on it can no longer be
    // stopped; false when it has been stopped already. Any thread.
    bool passPointOfNoReturn();

    // The process is interrupted (Ctrl+C): from a signal handler, so
    // async-signal-safe. Every Progress counts as cancelled from then on,
    // unless its work has passed its point of no return; whoever waits
    // calls cancel() soon after, so that the stopper in force runs too.
    // False when it comes too late: some work has passed its point of no
    // return, and the run is to end as a success.
    static bool interruptFromSignal() noexcept;
    static bool interrupted() noexcept;

    // While a Stopper lives, cancel() calls its function, at once when the
    // work has been stopped already: it interrupts a running statement or
    // ends a process. The function may run on any thread. Stoppers of work
    // side by side (queries on threads of their own) live together, and a
    // cancel calls each.
    class Stopper
    {
    public:
        Stopper(Progress *progress, std::function<void()> stop);
        ~Stopper();
        Stopper(const Stopper &) = delete;
        Stopper &operator=(const Stopper &) = delete;

    private:
        Progress *progress_;
        std::uint64_t id_ = 0;
    };

private:
    mutable std::mutex mutex_;
    Activity activity_ = Activity::None;
    QString what_;
    std::array<std::atomic<qint64>, Counters> counts_{};
    std::atomic<int> shown_{0};
    std::atomic<bool> cancelled_{false};
    bool passed_ = false; // the point of no return; under mutex_
    // The stoppers alive, by their ids.
    std::vector<std::pair<std::uint64_t, std::function<void()>>> stops_;
    std::uint64_t nextStop_ = 0;
    void runStops();
};

// How a thread waits for work done on another: wait() returns once
// finished() answers true; wake() (from any thread) tells it to look again.
class Waiter
{
public:
    virtual ~Waiter() = default;
    virtual void wait(const std::function<bool()> &finished) = 0;
    virtual void wake() = 0;
};

// Waits in a local event loop: the thread keeps handling its events (the
// window repaints), and tick() runs every tickMs while it waits.
class EventLoopWaiter : public Waiter
{
public:
    explicit EventLoopWaiter(int tickMs = 100) : tickMs_(tickMs) {}
    void wait(const std::function<bool()> &finished) override;
    void wake() override;

protected:
    virtual void tick() {}

private:
    int tickMs_;
    std::mutex mutex_;
    QObject *loop_ = nullptr;
};

// The long work of one command, while the object lives: its progress, and
// how the caller waits for each piece done on the work thread. One at a
// time in a process; the newest is the one in force.
class Work
{
public:
    explicit Work(Waiter *waiter = nullptr);
    ~Work();
    Work(const Work &) = delete;
    Work &operator=(const Work &) = delete;

    Progress &progress() { return progress_; }
    Waiter *waiter() const { return waiter_; }

    // The Work in force, or nullptr; may be asked from any thread.
    static Work *current();

private:
    Progress progress_;
    Waiter *waiter_;
    Work *previous_;
};

// The progress of the Work in force, or nullptr.
Progress *currentProgress();

// One thread for the database work and the report.
class WorkThread
{
public:
    WorkThread();
    ~WorkThread();
    WorkThread(const WorkThread &) = delete;
    WorkThread &operator=(const WorkThread &) = delete;

    bool isCurrent() const;
    // Runs job on this thread and returns when it has ended, passing on
    // what it throws; at once when called on this thread. Meanwhile the
    // caller waits through the waiter of the Work in force, else blocked.
    void run(const std::function<void()> &job);

private:
    std::unique_ptr<QThread> thread_;
    QObject *context_;
};

// Runs job on the work thread when one is given, else here.
inline void runOn(WorkThread *thread, const std::function<void()> &job)
{
    if (thread)
        thread->run(job);
    else
        job();
}
