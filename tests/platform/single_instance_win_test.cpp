// The single-instance guard on Windows with real processes: each copy is
// the helper program, which claims the name, prints its result and holds
// the name until its standard input closes or it is terminated.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include <windows.h>

#include "platform/SingleInstance.h"

namespace
{

std::wstring helperPath()
{
    wchar_t self[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self, n);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"helper_single_instance.exe";
}

// One running copy of the helper.
class Copy
{
public:
    explicit Copy(const std::string &name)
    {
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        HANDLE childIn = nullptr;
        HANDLE childOut = nullptr;
        if (!CreatePipe(&childIn, &toChild_, &inherit, 0) || !CreatePipe(&fromChild_, &childOut, &inherit, 0))
            throw std::runtime_error("CreatePipe failed");
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);

        STARTUPINFOW si{};
        si.cb = sizeof(si);
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = childIn;
        si.hStdOutput = childOut;
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        std::wstring cmd = L"\"" + helperPath() + L"\" " + std::wstring(name.begin(), name.end());
        PROCESS_INFORMATION pi{};
        const BOOL ok =
            CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        CloseHandle(childIn);
        CloseHandle(childOut);
        if (!ok)
            throw std::runtime_error("cannot start the helper, error " + std::to_string(GetLastError()));
        CloseHandle(pi.hThread);
        process_ = pi.hProcess;
    }
    ~Copy()
    {
        if (process_) {
            terminate();
        }
        if (toChild_)
            CloseHandle(toChild_);
        CloseHandle(fromChild_);
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    // The line the copy printed: "created" or "exists".
    std::string result()
    {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (ReadFile(fromChild_, &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            if (c != '\r')
                line += c;
        }
        return line;
    }

    // Ends the copy the ordinary way and returns its exit code.
    DWORD end()
    {
        CloseHandle(toChild_);
        toChild_ = nullptr;
        return reap();
    }

    // Ends the copy the hard way, as a crash or the task manager would.
    void terminate()
    {
        TerminateProcess(process_, 9);
        reap();
    }

private:
    DWORD reap()
    {
        DWORD code = 0;
        WaitForSingleObject(process_, 60000);
        GetExitCodeProcess(process_, &code);
        CloseHandle(process_);
        process_ = nullptr;
        return code;
    }

    HANDLE process_ = nullptr;
    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
};

// A name of this test run only, apart from the real program's.
std::string uniqueName()
{
    static int counter = 0;
    return "TavrelTest-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++counter);
}

} // namespace

TEST(SingleInstanceWin, SecondCopyIsRefusedWhileTheFirstRuns)
{
    const std::string name = uniqueName();
    Copy first(name);
    ASSERT_EQ(first.result(), "created");
    Copy second(name);
    EXPECT_EQ(second.result(), "exists");
    EXPECT_EQ(second.end(), 0u);
    EXPECT_EQ(first.end(), 0u);

    Copy third(name);
    EXPECT_EQ(third.result(), "created");
}

TEST(SingleInstanceWin, RefusedCopyHoldsTheNameUntilItEnds)
{
    const std::string name = uniqueName();
    Copy first(name);
    ASSERT_EQ(first.result(), "created");
    Copy refused(name);
    ASSERT_EQ(refused.result(), "exists");
    first.end();

    Copy later(name);
    EXPECT_EQ(later.result(), "exists");
    later.end();
    refused.end();

    Copy last(name);
    EXPECT_EQ(last.result(), "created");
}

TEST(SingleInstanceWin, NameIsFreedWhenTheHolderIsTerminated)
{
    const std::string name = uniqueName();
    Copy first(name);
    ASSERT_EQ(first.result(), "created");
    first.terminate();
    Copy next(name);
    EXPECT_EQ(next.result(), "created");
}

TEST(SingleInstanceWin, SecondClaimInTheSameProcessSeesTheName)
{
    const std::string name = uniqueName();
    EXPECT_FALSE(platform::singleInstanceAlreadyExists(name));
    EXPECT_TRUE(platform::singleInstanceAlreadyExists(name));
}

TEST(SingleInstanceWin, UnusableNameRunsWithoutTheGuard)
{
    // A backslash is not allowed in an object name: creation fails, and
    // the program must then start rather than be refused.
    EXPECT_FALSE(platform::singleInstanceAlreadyExists("Tavrel\\Test\\" + uniqueName()));
}
