#include "core/work/Work.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QThread>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <utility>

#include "core/work/AppError.h"

#ifdef Q_OS_WIN
namespace
{
// Qt's regular expressions give every thread that runs a compiled (JIT)
// match a thread-local stack. With mingw-w64's thread support, such a
// thread-local on a Qt thread that has ended makes the program hang in
// exit() (deleting the thread-local key waits for ever). The work thread
// matches expressions (column types, date texts, driver names), so the JIT
// is switched off before the first expression is compiled; the expressions
// are small and the interpreter is quick enough for them.
const bool regexJitOff = [] {
    if (!qEnvironmentVariableIsSet("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");
    return true;
}();
} // namespace
#endif

// ---------------------------------------------------------------------------
// Progress

void Progress::setStep(Activity activity, const QString &what)
{
    const std::lock_guard lock(mutex_);
    activity_ = activity;
    what_ = what;
    for (std::atomic<qint64> &count : counts_)
        count.store(0, std::memory_order_relaxed);
    shown_.store(0, std::memory_order_relaxed);
}

void Progress::showStep(Activity activity, const QString &what, int counter)
{
    const std::lock_guard lock(mutex_);
    activity_ = activity;
    what_ = what;
    shown_.store(std::clamp(counter, 0, Counters - 1), std::memory_order_relaxed);
}

Progress::Activity Progress::activity() const
{
    const std::lock_guard lock(mutex_);
    return activity_;
}

QString Progress::what() const
{
    const std::lock_guard lock(mutex_);
    return what_;
}

QString Progress::text() const
{
    Activity activity;
    QString what;
    {
        const std::lock_guard lock(mutex_);
        activity = activity_;
        what = what_;
    }
    const QString n = QLocale(QLocale::Chinese, QLocale::China).toString(count());
    switch (activity) {
    case Activity::None:
        break;
    case Activity::Connecting:
        return what.isEmpty() ? QStringLiteral("正在连接数据库") : QStringLiteral("正在") + what;
    case Activity::Reading:
        return QStringLiteral("正在读取%1：已读取 %2 行").arg(what, n);
    case Activity::Writing:
        return QStringLiteral("正在写入%1：已写入 %2 条记录").arg(what, n);
    }
    return {};
}

namespace
{
// The process-wide interrupt, set by a signal handler. Once some work has
// passed its point of no return, an interrupt comes too late for it.
enum InterruptState : int { Running, Interrupted, PastReturn };
std::atomic<int> interruptState{Running};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");
} // namespace

bool Progress::interruptFromSignal() noexcept
{
    int expected = Running;
    return interruptState.compare_exchange_strong(expected, Interrupted) || expected == Interrupted;
}

bool Progress::interrupted() noexcept
{
    return interruptState.load() == Interrupted;
}

bool Progress::cancelled() const
{
    return cancelled_.load(std::memory_order_relaxed) || interrupted();
}

void Progress::cancel()
{
    const std::lock_guard lock(mutex_);
    if (passed_ || cancelled_.exchange(true))
        return;
    runStops();
}

void Progress::runStops()
{
    for (const auto &[id, stop] : stops_)
        if (stop)
            stop();
}

void Progress::check() const
{
    if (cancelled())
        throw Cancelled();
}

bool Progress::passPointOfNoReturn()
{
    const std::lock_guard lock(mutex_);
    if (passed_)
        return true;
    if (cancelled_.load())
        return false;
    // Decided against a signal in one step: an interrupt either came
    // before (the work stops) or comes too late.
    int expected = Running;
    if (!interruptState.compare_exchange_strong(expected, PastReturn) && expected != PastReturn)
        return false;
    passed_ = true;
    return true;
}

Progress::Stopper::Stopper(Progress *progress, std::function<void()> stop) : progress_(progress)
{
    if (!progress_)
        return;
    const std::lock_guard lock(progress_->mutex_);
    if (progress_->cancelled() && stop)
        stop();
    id_ = ++progress_->nextStop_;
    progress_->stops_.emplace_back(id_, std::move(stop));
}

Progress::Stopper::~Stopper()
{
    if (!progress_)
        return;
    // Destroyed after the lock is released: destroying a stop may wait for
    // a thread of its own.
    std::function<void()> gone;
    const std::lock_guard lock(progress_->mutex_);
    // A Ctrl+C reaches cancel() only at the waiting thread's next tick, but
    // the work sees it at once and may be leaving this scope because of it.
    // What the stop does beyond interrupting (an ODBC connection given up
    // when the server never lets go of its statement) must not be skipped:
    // it runs now, as that cancel() would have run it.
    if (interrupted() && !progress_->passed_ && !progress_->cancelled_.exchange(true))
        progress_->runStops();
    auto &stops = progress_->stops_;
    const auto mine = std::find_if(stops.begin(), stops.end(), [this](const auto &s) { return s.first == id_; });
    if (mine != stops.end()) {
        gone = std::move(mine->second);
        stops.erase(mine);
    }
}

// ---------------------------------------------------------------------------
// EventLoopWaiter

void EventLoopWaiter::wait(const std::function<bool()> &finished)
{
    QEventLoop loop;
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, &loop, [&] {
        if (finished())
            loop.quit();
        else
            tick();
    });
    ticks.start(tickMs_);
    {
        const std::lock_guard lock(mutex_);
        loop_ = &loop;
    }
    // A wake before this point is not lost: finished() already answers true.
    while (!finished())
        loop.exec();
    const std::lock_guard lock(mutex_);
    loop_ = nullptr;
}

void EventLoopWaiter::wake()
{
    const std::lock_guard lock(mutex_);
    if (loop_)
        QMetaObject::invokeMethod(static_cast<QEventLoop *>(loop_), &QEventLoop::quit, Qt::QueuedConnection);
}

// ---------------------------------------------------------------------------
// Work

namespace
{
std::atomic<Work *> inForce{nullptr};
}

Work::Work(Waiter *waiter) : waiter_(waiter), previous_(inForce.exchange(this)) {}

Work::~Work()
{
    inForce.store(previous_);
}

Work *Work::current()
{
    return inForce.load();
}

Progress *currentProgress()
{
    Work *work = Work::current();
    return work ? &work->progress() : nullptr;
}

// ---------------------------------------------------------------------------
// WorkThread

WorkThread::WorkThread() : thread_(std::make_unique<QThread>()), context_(new QObject)
{
    thread_->setObjectName(QStringLiteral("tavrel-work"));
    context_->moveToThread(thread_.get());
    thread_->start();
}

WorkThread::~WorkThread()
{
    thread_->quit();
    thread_->wait();
    delete context_;
}

bool WorkThread::isCurrent() const
{
    return QThread::currentThread() == thread_.get();
}

void WorkThread::run(const std::function<void()> &job)
{
    if (isCurrent()) {
        job();
        return;
    }
    struct State {
        std::mutex mutex;
        std::condition_variable ended;
        bool done = false;
        std::exception_ptr error;
    };
    const auto state = std::make_shared<State>();
    Waiter *waiter = Work::current() ? Work::current()->waiter() : nullptr;
    QMetaObject::invokeMethod(
        context_,
        [state, &job, waiter] {
            std::exception_ptr error;
            try {
                job();
            } catch (...) {
                error = std::current_exception();
            }
            // Woken under the lock: the caller cannot see `done`, return and
            // take the waiter away before the wake has been sent.
            const std::lock_guard lock(state->mutex);
            state->error = error;
            state->done = true;
            state->ended.notify_all();
            if (waiter)
                waiter->wake();
        },
        Qt::QueuedConnection);
    if (waiter) {
        waiter->wait([state] {
            const std::lock_guard lock(state->mutex);
            return state->done;
        });
    } else {
        std::unique_lock lock(state->mutex);
        state->ended.wait(lock, [&] { return state->done; });
    }
    if (state->error)
        std::rethrow_exception(state->error);
}
