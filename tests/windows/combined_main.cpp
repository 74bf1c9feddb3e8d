// Runs one registered QTest class: "program.exe ClassName [QTest options]".
// The log goes to a file as well as to standard output, since QTest under
// Wine may write only to the debug channel; the file is then copied out.
#include "Combined.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace
{
std::map<std::string, wintest::Runner> &registry()
{
    static std::map<std::string, wintest::Runner> tests;
    return tests;
}
} // namespace

int wintest::add(const char *name, Runner run)
{
    registry()[name] = run;
    return 0;
}

int main(int argc, char **argv)
{
    if (argc < 2 || !registry().count(argv[1])) {
        std::fprintf(stderr, "usage: %s TESTCLASS [QTest options]; classes:", argv[0]);
        for (const auto &[name, run] : registry())
            std::fprintf(stderr, " %s", name.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    QApplication::setAttribute(Qt::AA_Use96Dpi, true);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);

    QTemporaryDir logDir;
    const QByteArray log = logDir.filePath(QStringLiteral("log.txt")).toLocal8Bit();
    const QByteArray logOption = log + ",txt";
    std::vector<char *> args{argv[0]};
    for (int i = 2; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(const_cast<char *>("-o"));
    args.push_back(const_cast<char *>(logOption.constData()));
    args.push_back(nullptr);
    const int status = registry()[argv[1]](int(args.size()) - 1, args.data());

    QFile file(QString::fromLocal8Bit(log));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray text = file.readAll();
        std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
        std::fflush(stdout);
    }
    return status;
}
