// Stands in for tavrel-mdb-reader in tests of the Access import: it
// misbehaves as the first line of the "Access file" it is given says.
//   crash    dies of a segmentation fault
//   hang     sleeps for ten minutes without a word
//   garbage  prints text outside the reader's protocol and exits with 0
//   silent   prints nothing and exits with 0
//   exit3    prints nothing and exits with 3
//   endless  prints one line without end
//   error    reports an error as the real reader does
// A file that must pass for an Access file carries the Jet mark right after
// the mode ("hangStandard Jet DB").
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 64;
    std::ifstream in(argv[1]);
    std::string mode;
    std::getline(in, mode);
    mode = mode.substr(0, mode.find("Standard Jet DB"));
    if (mode == "crash") {
        std::raise(SIGSEGV);
    } else if (mode == "hang") {
        std::this_thread::sleep_for(std::chrono::minutes(10));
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
