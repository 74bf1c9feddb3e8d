// What scripts/test-windows needs from inside Wine:
//   sqlserver national|chinese INI   the tests' business database on the
//       server named by TAVREL_TEST_SQLSERVER (through the program's own
//       ODBC path), kept there; INI gets the settings that point at it.
//   columntypes           the kinds the program reads for a NUMERIC(9,0)
//       IDENTITY and a TIMESTAMP column there, one line each
//   wait TITLE SECONDS    until a top-level window with that caption shows
//   click TITLE X Y       a left click at client coordinates of that window
//   grab TITLE FILE       the window, frame and all, as a PNG ("" = screen)
//   close TITLE           asks the window to close
//   count TITLE           how many visible windows carry that caption
//   keys TITLE KEY...     key presses (down, up, escape, return, tab) to
//                         whatever has the focus, that window in front
//   endsession CLASS logoff|shutdown SECONDS   what Windows sends a
//                         program's windows when the session ends, to the
//                         (hidden) top-level window of that class, once it
//                         shows within SECONDS: WM_QUERYENDSESSION, then
//                         WM_ENDSESSION; prints the answer to the first
// Exit code 0 on success; 1 with the reason on standard error.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>
#include <iterator>
#include <vector>
#include <windows.h>

#include "core/database/Connection.h"
#include "core/database/ServerReader.h"
#include "core/settings/Settings.h"
#include "core/settings/SettingsKeys.h"
#include "platform/Shortcut.h"
#include "support/SqlServer.h"
#include "support/SqlServerBusinessDb.h"
#include "support/TestSupport.h"

namespace
{

// Every visible top-level window of that caption, the topmost first.
std::vector<HWND> visibleWindows(const QString &title)
{
    struct Search {
        std::wstring title;
        std::vector<HWND> found;
    } search{title.toStdWString(), {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto *s = reinterpret_cast<Search *>(param);
            wchar_t text[512] = {};
            GetWindowTextW(hwnd, text, 512);
            if (IsWindowVisible(hwnd) && s->title == text)
                s->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND findWindow(const QString &title)
{
    const std::vector<HWND> windows = visibleWindows(title);
    return windows.empty() ? nullptr : windows.front();
}

int fail(const QString &why)
{
    std::fprintf(stderr, "%s\n", why.toUtf8().constData());
    return 1;
}

int sqlServer(const QString &kindName, const QString &iniPath)
{
    QString why;
    const auto login = testSqlServer(why);
    if (!login)
        return fail(why);
    const TextKind kind = kindName == QLatin1String("chinese") ? TextKind::Chinese : TextKind::National;
    try {
        ScratchDatabase db(*login, QStringLiteral("wintest"));
        db.run(sqlServerBusinessDb(kind));
        db.keep();
        IniSettings ini(iniPath);
        ini.write(keys::SrcDBType, 0);
        ini.write(keys::SrcServer, login->server);
        ini.write(keys::SrcUser, login->user);
        ini.write(keys::SrcPassword, login->password);
        ini.write(keys::SrcDatabaseA, db.name());
        std::printf("%s\n", db.name().toUtf8().constData());
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}

int columnTypes()
{
    QString why;
    const auto login = testSqlServer(why);
    if (!login)
        return fail(why);
    try {
        ScratchDatabase db(*login, QStringLiteral("wintypes"));
        createTypeNamesTable(db);
        Connection connection;
        connection.open(login->connectionString(db.name()), login->user, login->password);
        const QueryResult result = connection.select(QStringLiteral("select ID, RV from T"));
        static const char *const kinds[] = {"Text", "DateTime", "Decimal", "Float",
                                            "Integer", "Other", "Bytes", "Boolean"};
        static_assert(std::size(kinds) == std::size_t(ColumnKind::Boolean) + 1);
        for (const ColumnInfo &c : result.columns)
            std::printf("%s %s %s %d %d\n", c.name.toUtf8().constData(), c.declaredType.toUtf8().constData(),
                        kinds[int(c.kind)], c.precision, c.scale);
    } catch (const std::exception &e) {
        return fail(QString::fromUtf8(e.what()));
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    ServerReader::setProgram(builtProgram(QStringLiteral("src/tavrel-server-reader")));
    const QStringList a = app.arguments();
    const QString command = a.value(1);
    if (command == QLatin1String("sqlserver") && a.size() == 4)
        return sqlServer(a[2], a[3]);
    if (command == QLatin1String("columntypes"))
        return columnTypes();
    // The Startup shortcut as the settings dialog makes it (the daily
    // transfer box ticked): "Meridane" to the given program.
    if (command == QLatin1String("startup-shortcut") && a.size() == 3) {
        const bool saved = platform::CreateShortcut(a[2].toStdString(), "Meridane",
                                                    static_cast<std::uint8_t>(platform::ShellFolderKind::Startup),
                                                    std::string(), std::string());
        return saved ? 0 : fail(QStringLiteral("Startup shortcut not saved"));
    }
    if (command == QLatin1String("wait") && a.size() == 4) {
        for (int i = 0; i < a[3].toInt() * 10; ++i) {
            if (findWindow(a[2]))
                return 0;
            QThread::msleep(100);
        }
        return fail(QStringLiteral("no window titled %1").arg(a[2]));
    }
    if (command == QLatin1String("count") && a.size() == 3) {
        std::printf("%d\n", int(visibleWindows(a[2]).size()));
        return 0;
    }
    if (command == QLatin1String("endsession") && a.size() == 5) {
        const std::wstring windowClass = a[2].toStdWString();
        HWND window = nullptr;
        for (int i = 0; i < a[4].toInt() * 10 && !window; ++i) {
            window = FindWindowW(windowClass.c_str(), nullptr);
            if (!window)
                QThread::msleep(100);
        }
        if (!window)
            return fail(QStringLiteral("no window of class %1").arg(a[2]));
        const LPARAM how = a[3] == QLatin1String("logoff") ? ENDSESSION_LOGOFF : 0;
        DWORD_PTR answer = 0;
        if (!SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, how, SMTO_ABORTIFHUNG, 5000, &answer))
            return fail(QStringLiteral("WM_QUERYENDSESSION not answered"));
        std::printf("%d\n", int(answer));
        std::fflush(stdout);
        // The program may end inside its answer to this one.
        SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, how, SMTO_ABORTIFHUNG, 10000, &answer);
        return 0;
    }
    const HWND hwnd = a.size() >= 3 && !a[2].isEmpty() ? findWindow(a[2]) : nullptr;
    if (a.size() >= 3 && !a[2].isEmpty() && !hwnd)
        return fail(QStringLiteral("no window titled %1").arg(a[2]));
    if (command == QLatin1String("click") && a.size() == 5) {
        const LPARAM at = MAKELPARAM(a[3].toInt(), a[4].toInt());
        SetForegroundWindow(hwnd);
        PostMessageW(hwnd, WM_MOUSEMOVE, 0, at);
        PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
        PostMessageW(hwnd, WM_LBUTTONUP, 0, at);
        return 0;
    }
    if (command == QLatin1String("keys") && a.size() >= 4) {
        SetForegroundWindow(hwnd);
        for (const QString &name : a.mid(3)) {
            const WORD vk = name == QLatin1String("down")     ? VK_DOWN
                            : name == QLatin1String("up")     ? VK_UP
                            : name == QLatin1String("escape") ? VK_ESCAPE
                            : name == QLatin1String("tab")    ? VK_TAB
                                                              : VK_RETURN;
            INPUT in[2] = {};
            in[0].type = in[1].type = INPUT_KEYBOARD;
            in[0].ki.wVk = in[1].ki.wVk = vk;
            in[1].ki.dwFlags = KEYEVENTF_KEYUP;
            SendInput(2, in, sizeof(INPUT));
            QThread::msleep(150);
        }
        return 0;
    }
    if (command == QLatin1String("close") && a.size() == 3) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == QLatin1String("grab") && a.size() == 4) {
        QScreen *screen = QGuiApplication::primaryScreen();
        QPixmap shot;
        if (hwnd) {
            RECT r{};
            GetWindowRect(hwnd, &r);
            shot = screen->grabWindow(0, r.left, r.top, r.right - r.left, r.bottom - r.top);
        } else {
            shot = screen->grabWindow(0);
        }
        return shot.save(a[3], "PNG") ? 0 : fail(QStringLiteral("cannot write %1").arg(a[3]));
    }
    return fail(QStringLiteral("usage: see wintest_helper.cpp"));
}
