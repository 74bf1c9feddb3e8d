// tavrel-export: the purchase report without the window, for scheduled
// reports and scripts. It reads the same Tavrel.ini beside itself, connects
// and runs the purchase query as "汇总" does, and writes the same file into
// the same Temp/ folder as "导出".
//
//   tavrel-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--period 今天|昨天|...]
//
// Success: the report's full path on stdout, exit 0. Failure: the message
// the window would show on stderr, exit 1 (2 for a bad command line).
// On a terminal, standard error shows one progress line meanwhile (rows
// read, each block written as it is read), redrawn in place; elsewhere
// nothing more.
// Ctrl+C stops the work: no report, an earlier one as it was, exit 130,
// within a second whatever the work waits for.
// SIGTERM and SIGHUP end it at once without a report (exit 143, 129); on
// Windows a closed console, a logoff and a shutdown do (exit 130).
#include <QCoreApplication>
#include <QDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <thread>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/database/DMForm.h"
#include "core/report/ExportArguments.h"
#include "core/settings/ProgramFolder.h"
#include "core/report/PurchaseReport.h"
#include "core/report/ReportStream.h"
#include "core/records/RecordQuery.h"
#include "core/text/Regional.h"
#include "core/settings/Settings.h"
#include "core/records/Summarize.h"
#include "core/work/TemporaryFile.h"
#include "core/work/Work.h"
#include "platform/Console.h"

namespace
{

// Standard output and error as their readers expect text: UTF-16 to a
// Windows console, UTF-8 bytes elsewhere.
platform::ConsoleStream &consoleOf(std::FILE *stream)
{
    static platform::ConsoleStream out(stdout);
    static platform::ConsoleStream err(stderr);
    return stream == stdout ? out : err;
}

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    consoleOf(stream).write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Qt's own warnings (its ODBC driver writes every failed statement to
// standard error) are not for the user: the program's message says what
// failed.
void quietQtMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, message + u'\n');
}

constexpr int InterruptedExit = 130;

std::atomic<int> interrupts{0};
static_assert(std::atomic<int>::is_always_lock_free, "set from a signal handler");

// The first Ctrl+C stops the work: every check of it sees the stop at once,
// up to the moment the report is moved into place. A second one ends the
// program at once, deleting its temporary files first; so do the other
// endings the program is told of (SIGTERM, SIGHUP: a logout, a service
// manager, a kill; on Windows a closed console, a logoff, a shutdown,
// Ctrl+Break). Once the report has passed its point of no return nothing
// ends the run early: it is moved into place and the run exits 0.
// Returns the exit code to end with now, or -1 to go on.
int onEnding(bool isCtrlC) noexcept
{
    if (!Progress::interruptFromSignal())
        return -1;
    if (isCtrlC && interrupts.fetch_add(1) == 0)
        return -1;
    TemporaryFile::removeAllNow();
    return InterruptedExit;
}

#ifdef _WIN32
std::atomic<bool> runEnded{false};
std::atomic<int> runExitCode{0};

// Ends the program for an ending Windows tells of (see onEnding). Returns
// only for a first Ctrl+C, after which the work stops on its own.
void endFor(bool isCtrlC)
{
    const int code = onEnding(isCtrlC);
    if (code >= 0)
        TerminateProcess(GetCurrentProcess(), UINT(code));
    if (!isCtrlC) {
        // Windows ends the program once the handler returns: past the point
        // of no return, the report is put in place first (a few seconds at
        // most).
        for (int i = 0; i < 400 && !runEnded.load(); ++i)
            Sleep(10);
        TerminateProcess(GetCurrentProcess(), UINT(runExitCode.load()));
    }
}

// The console's own handler, on a thread of its own: the C runtime's
// signal() resets SIGINT to its default before calling a handler, so a
// second Ctrl+C in that gap would end the program without cleaning up.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    endFor(event == CTRL_C_EVENT);
    return TRUE;
}

// A console program that loads user32.dll (Qt does) is not told of a logoff
// or a shutdown through its console handler: Windows tells its top-level
// windows, with WM_QUERYENDSESSION and WM_ENDSESSION. So a hidden window
// takes them, on a thread of its own with its own message loop, and a
// session that ends ends the run as a closed console does. A message-only
// window would not do: broadcasts never reach it.
constexpr wchar_t SessionWindowClass[] = L"TavrelExportSession";

LRESULT CALLBACK onSessionMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_QUERYENDSESSION:
        // Nothing to save; the session may still go on (another program
        // can refuse), so nothing stops yet.
        return TRUE;
    case WM_ENDSESSION:
        if (wParam)
            endFor(false);
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

void watchSessionEnd()
{
    std::thread([] {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = onSessionMessage;
        windowClass.hInstance = instance;
        windowClass.lpszClassName = SessionWindowClass;
        if (!RegisterClassW(&windowClass))
            return;
        // Never shown: top-level, so that the session's end reaches it.
        if (!CreateWindowExW(0, SessionWindowClass, L"tavrel-export", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                             nullptr, instance, nullptr))
            return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    }).detach();
}
#else
extern "C" void onSignal(int signal)
{
    const int code = onEnding(signal == SIGINT);
    if (code >= 0)
        std::_Exit(signal == SIGINT ? code : 128 + signal);
}
#endif

bool stderrIsTerminal()
{
    return consoleOf(stderr).target().interactive;
}

// Waits for the work thread, watching for Ctrl+C and, on a terminal,
// keeping the progress line up to date. The line is cleared when a wait
// ends, so whatever is printed next starts on a clean line.
class TerminalWaiter : public EventLoopWaiter
{
public:
    TerminalWaiter() : terminal_(stderrIsTerminal()) {}
    void watch(Progress *progress) { progress_ = progress; }

    void wait(const std::function<bool()> &finished) override
    {
        EventLoopWaiter::wait(finished);
        clear();
    }

    void clear()
    {
        if (!drawn_)
            return;
        consoleOf(stderr).clearLine();
        drawn_ = false;
    }

protected:
    void tick() override
    {
        if (!progress_)
            return;
        // Runs the stopper in force (a statement interrupted).
        if (Progress::interrupted())
            progress_->cancel();
        if (!terminal_)
            return;
        const QString text = progress_->cancelled() ? QStringLiteral("正在取消……") : progress_->text();
        if (text.isEmpty())
            return;
        consoleOf(stderr).drawLine(text.toUtf8().toStdString());
        drawn_ = true;
    }

private:
    Progress *progress_ = nullptr;
    bool terminal_;
    bool drawn_ = false;
};

} // namespace

// Ctrl+C and the other endings are taken from the program's first moment:
// one that came before would end it without a word, and on Windows with the
// exit code of a success.
static void watchEndings()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
    watchSessionEnd();
#else
    // Not reset on delivery, and no system call cut short by it; each
    // handler runs with the others held back.
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaction(signal, &action, nullptr);
#endif
}

static int runExport(const QCoreApplication &app)
{
    const QDate today = QDate::currentDate();

    ExportArguments args;
    try {
        args = parseExportArguments(app.arguments().mid(1), today);
    } catch (const std::exception &e) {
        print(stderr,
              QStringLiteral("tavrel-export: ") + errorText(e) + QStringLiteral("\n\n") + exportUsage());
        return 2;
    }
    if (args.help) {
        print(stdout, exportUsage());
        return 0;
    }

    // The work runs on a thread of its own (the connection lives there);
    // this thread waits, watching for Ctrl+C.
    WorkThread thread;
    TerminalWaiter waiter;
    Work work(&waiter);
    waiter.watch(&work.progress());
    if (Progress::interrupted())
        return InterruptedExit;

    // The purchases, written as they are read: the rows are not held, as
    // nothing shows them. Messages of the connection go to stderr through
    // the default message service; an error that the window would show in
    // its general error display is printed as it would show, a failure of
    // the report itself as the window's export shows it.
    RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
    TFormDM dataModule;
    dataModule.MainConnection.setThread(&thread);
    // An Access file's copy then holds only what the purchase query reads
    // for these dates.
    dataModule.MainConnection.setAccessQueries({purchaseSql().join(u' ')},
                                               dateRangeParameters(args.start, args.end));
    try {
        openSettingsFile();
        if (ConnectDatabase())
            return 1;
        prepareRecordQuery(purchases, purchaseSql(), &args.start, &args.end);
        // As the window does at start: the export folder, one level.
        const QString tempDir = programFolder() + QStringLiteral("Temp/");
        QDir().mkdir(tempDir);
        work.progress().setStep(Progress::Activity::Reading, QStringLiteral("采购记录"));
        const QString path = streamPurchaseReport(purchases, tempDir, args.start, args.end, today);
        print(stdout, QDir::toNativeSeparators(path) + u'\n');
#ifdef _WIN32
        runEnded = true;
#endif
    } catch (const Cancelled &) {
        return InterruptedExit;
    } catch (const ReportFailure &e) {
        print(stderr, QStringLiteral("导出失败！原因：") + errorText(e) + u'\n');
#ifdef _WIN32
        runExitCode = 1;
        runEnded = true;
#endif
        return 1;
    } catch (const std::exception &e) {
        print(stderr, errorDisplayText(errorText(e)) + u'\n');
        return 1;
    }
    return 0;
}

int main(int argc, char **argv)
{
    watchEndings();
    QCoreApplication app(argc, argv);
    qInstallMessageHandler(quietQtMessages);
    return runExport(app);
}
