// tavrel-demo-db: writes a SQLite business database to try the program on.
//
//   tavrel-demo-db FILE [--seed N] [--lines N] [--today YYYY-MM-DD] [--replace]
#include "DemoDatabase.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

namespace
{

// Every argument error ends here, so a bad command line exits with 2 and a failed write exits with
// 1.
int usage()
{
    std::fputs(
        "usage: tavrel-demo-db FILE [--seed N] [--lines N] [--today YYYY-MM-DD] [--replace]\n"
        "  --seed N     numbers for the generator (default 1): the same seed and day give the same file\n"
        "  --lines N    purchase lines (default 3000); as many sales lines, a tenth as many stock rows\n"
        "  --today D    last day of the documents (default: today)\n"
        "  --replace    replace FILE when it exists\n",
        stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // mid(1) drops the program name, so only the user's arguments are parsed.
    const QStringList args = app.arguments().mid(1);
    DemoOptions options;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        // An option that needs a value but comes last falls through to the final branch and prints
        // the usage, because it starts with "--".
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (arg == QLatin1String("--seed") && hasValue)
            options.seed = args[++i].toULongLong(&ok);
        else if (arg == QLatin1String("--lines") && hasValue)
            options.lines = args[++i].toInt(&ok);
        else if (arg == QLatin1String("--today") && hasValue)
            ok = (options.today = QDate::fromString(args[++i], Qt::ISODate)).isValid();
        else if (arg == QLatin1String("--replace"))
            options.replace = true;
        else if (!arg.startsWith(QLatin1String("--")) && options.path.isEmpty())
            options.path = arg;
        else
            return usage();
        // ok is false for a non-numeric seed or line count or an invalid ISO date; "--lines -5"
        // parses but is still refused, while 0 is accepted.
        if (!ok || options.lines < 0)
            return usage();
    }
    if (options.path.isEmpty())
        return usage();
    // Any std::exception from writing is reported on one line and turns into exit code 1.
    try {
        writeDemoDatabase(options);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavrel-demo-db: %s\n", e.what());
        return 1;
    }
    return 0;
}
