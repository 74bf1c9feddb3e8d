// Stands in for tavrel-mdb-reader in tests of the Access import: it
// misbehaves as the first line of the "Access file" it is given says (or
// the second, when the first holds the Jet signature that the program looks
// for before it starts a reader).
//   crash    dies of a segmentation fault
//   hang     sleeps for ten minutes without a word; when the file has a
//            second line, writes its process id to the file named there first
//   flood    writes 256 MB of warnings to standard error, then crashes
//   garbage  prints text outside the reader's protocol and exits with 0
//   silent   prints nothing and exits with 0
//   exit3    prints nothing and exits with 3
//   endless  prints one line without end
//   error    reports an error as the real reader does
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

// Dies as a crashing reader does: of a segmentation fault on POSIX; on
// Windows of an exception (raise(SIGSEGV) there is an ordinary exit with
// code 3, which is not what a crash looks like to the program).
[[noreturn]] void crash()
{
#ifdef _WIN32
    __builtin_trap();
#else
    std::raise(SIGSEGV);
    std::abort();
#endif
}

int main(int argc, char **argv)
{
    if (argc < 3) // the file names, then what to copy
        return 64;
    std::ifstream in(argv[1]);
    std::string mode;
    std::getline(in, mode);
    if (mode.find("Standard Jet DB") != std::string::npos)
        std::getline(in, mode);
    if (mode == "crash") {
        crash();
    } else if (mode == "hang") {
        std::string pidFile;
        if (std::getline(in, pidFile) && !pidFile.empty()) {
            const std::string tmp = pidFile + ".tmp";
            std::ofstream(tmp) << getpid() << '\n';
            std::rename(tmp.c_str(), pidFile.c_str());
        }
        std::this_thread::sleep_for(std::chrono::minutes(10));
    } else if (mode == "flood") {
        std::setvbuf(stderr, nullptr, _IOFBF, 64 * 1024);
        for (long line = 1; line <= 4L * 1024 * 1024; ++line)
            std::fprintf(stderr, "Warning: mdb_col_to_string called on unsupported data type %09ld.\n", line);
        std::fflush(stderr);
        crash();
    } else if (mode == "garbage") {
        std::puts("PROGRESS RKD_ZB 4\nSegmentation? no: just noise\nOK");
    } else if (mode == "silent") {
        return 0;
    } else if (mode == "exit3") {
        return 3;
    } else if (mode == "endless") {
        for (;;)
            std::fputs("xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                       stdout);
    } else if (mode == "error") {
        std::puts("PROGRESS RKD_ZB 4\nERROR 数据表 RKD_MX 的一行无法解析。");
        return 2;
    }
    return 1;
}
