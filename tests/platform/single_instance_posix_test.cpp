// The single-instance guard with real processes: each copy is the helper
// program, which claims the name, prints its result and holds the name until
// its standard input closes or it is killed.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/SingleInstance.h"

namespace fs = std::filesystem;

namespace
{

const fs::path kHelper = fs::path(TAVREL_PLATFORM_HELPER_DIR) / "helper_single_instance";

// One running copy of the helper.
class Copy
{
public:
    Copy(const fs::path &program, const std::string &name)
    {
        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            execl(program.c_str(), program.c_str(), name.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        toChild_ = in[1];
        fromChild_ = out[0];
    }
    ~Copy()
    {
        if (pid_ > 0)
            kill9();
        if (toChild_ >= 0)
            close(toChild_);
        close(fromChild_);
    }
    Copy(const Copy &) = delete;
    Copy &operator=(const Copy &) = delete;

    // The line the copy printed: "created" or "exists". A copy that prints
    // nothing within a generous while is reported as such, not waited on
    // for ever.
    std::string result()
    {
        std::string line;
        char c = 0;
        for (;;) {
            pollfd p{fromChild_, POLLIN, 0};
            if (poll(&p, 1, 30000) <= 0)
                return "<no answer>";
            const ssize_t n = read(fromChild_, &c, 1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0 || c == '\n')
                return line;
            line += c;
        }
    }

    // Ends the copy the ordinary way and returns its exit code.
    int end()
    {
        close(toChild_);
        toChild_ = -1;
        return reap();
    }

    void kill9()
    {
        kill(pid_, SIGKILL);
        reap();
    }

private:
    int reap()
    {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    pid_t pid_ = -1;
    int toChild_ = -1;
    int fromChild_ = -1;
};

// Keeps every test's name and runtime folder apart from the real program's
// and from other test runs on the machine.
class SingleInstance : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/tavrel-si-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        runtimeDir_ = tmpl;
        if (const char *old = std::getenv("XDG_RUNTIME_DIR"))
            oldRuntimeDir_ = old;
        setenv("XDG_RUNTIME_DIR", runtimeDir_.c_str(), 1);
        name_ = std::string("TavrelTest-") + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    void TearDown() override
    {
        if (oldRuntimeDir_)
            setenv("XDG_RUNTIME_DIR", oldRuntimeDir_->c_str(), 1);
        else
            unsetenv("XDG_RUNTIME_DIR");
        fs::remove_all(runtimeDir_);
    }

    fs::path runtimeDir_;
    std::optional<std::string> oldRuntimeDir_;
    std::string name_;
};

TEST_F(SingleInstance, SecondCopyRefusedAndNameFreedWhenFirstEnds)
{
    for (const bool byKill : {false, true}) {
        SCOPED_TRACE(byKill ? "first copy killed" : "first copy ended normally");
        Copy first(kHelper, name_);
        ASSERT_EQ(first.result(), "created");
        {
            Copy second(kHelper, name_);
            EXPECT_EQ(second.result(), "exists");
            EXPECT_EQ(second.end(), 0);
        }
        if (byKill)
            first.kill9();
        else
            EXPECT_EQ(first.end(), 0);

        Copy next(kHelper, name_);
        EXPECT_EQ(next.result(), "created");
        next.end();
    }
}

TEST_F(SingleInstance, RefusedCopyKeepsTheNameAfterTheFirstHasEnded)
{
    Copy first(kHelper, name_);
    ASSERT_EQ(first.result(), "created");
    Copy refused(kHelper, name_);
    ASSERT_EQ(refused.result(), "exists");
    first.kill9();

    {
        Copy third(kHelper, name_);
        EXPECT_EQ(third.result(), "exists");
        third.end();
    }
    refused.end();

    Copy last(kHelper, name_);
    EXPECT_EQ(last.result(), "created");
}

TEST_F(SingleInstance, NameDoesNotDependOnTheProgramsFolder)
{
    const fs::path otherFolder = runtimeDir_ / "elsewhere";
    fs::create_directory(otherFolder);
    fs::copy_file(kHelper, otherFolder / kHelper.filename());

    Copy first(kHelper, name_);
    ASSERT_EQ(first.result(), "created");
    Copy copyElsewhere(otherFolder / kHelper.filename(), name_);
    EXPECT_EQ(copyElsewhere.result(), "exists");
}

TEST_F(SingleInstance, SecondClaimInTheSameProcessFindsTheName)
{
    EXPECT_FALSE(platform::singleInstanceAlreadyExists(name_));
    EXPECT_TRUE(platform::singleInstanceAlreadyExists(name_));
}

// Without a usable runtime folder the lock file sits in /tmp, shared with
// every user: it is made private, and a symbolic link planted there is
// neither followed nor allowed to block the start.
TEST_F(SingleInstance, SharedTmpFallbackIsPrivateAndRefusesSymlinks)
{
    unsetenv("XDG_RUNTIME_DIR");
    const fs::path lockFile = "/tmp/" + name_ + "-" + std::to_string(getuid());

    EXPECT_FALSE(platform::singleInstanceAlreadyExists(name_));
    struct stat st {
    };
    ASSERT_EQ(lstat(lockFile.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    fs::remove(lockFile);

    const std::string victimName = name_ + "-victim";
    const fs::path victim = runtimeDir_ / "victim";
    {
        std::ofstream(victim) << "keep";
    }
    const fs::path planted = "/tmp/" + victimName + "-" + std::to_string(getuid());
    fs::create_symlink(victim, planted);
    EXPECT_FALSE(platform::singleInstanceAlreadyExists(victimName));
    EXPECT_FALSE(platform::singleInstanceAlreadyExists(victimName))
        << "a planted link must not look like a running copy";
    EXPECT_TRUE(fs::is_symlink(planted));
    EXPECT_EQ(fs::file_size(victim), 4u);
    fs::remove(planted);
}

} // namespace
