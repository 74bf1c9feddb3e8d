// tavrel-export: the purchase report without the window, for scheduled
// reports and scripts. It reads the same Tavrel.ini beside itself, connects
// and runs the purchase query as "汇总" does, and writes the same file into
// the same Temp/ folder as "导出".
//
//   tavrel-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--period 今天|昨天|...]
//
// Success: the report's full path on stdout, exit 0. Failure: the message
// the window would show on stderr, exit 1 (2 for a bad command line).
#include <QCoreApplication>
#include <QDir>
#include <cstdio>

#include "core/AppError.h"
#include "core/DMForm.h"
#include "core/ExportArguments.h"
#include "core/ProgramFolder.h"
#include "core/PurchaseReport.h"
#include "core/RecordQuery.h"
#include "core/Regional.h"
#include "core/Settings.h"
#include "core/Summarize.h"

namespace
{

void print(std::FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
    std::fflush(stream);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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

    // The summarize of the purchases. Messages of the connection go to
    // stderr through the default message service; an error that the window
    // would show in its general error display is printed as it would show.
    RecordQuery purchases(QStringLiteral("SQL_CGJL"), purchaseFields());
    TFormDM dataModule;
    try {
        openSettingsFile();
        if (ConnectDatabase())
            return 1;
        purchases.setConnection(&FormDM->MainConnection);
        const QString from = shortDateText(args.start);
        const QString to = shortDateText(args.end);
        runRecordQuery(purchases, purchaseSql(), &from, &to);
    } catch (const std::exception &e) {
        print(stderr, errorDisplayText(errorText(e)) + u'\n');
        return 1;
    }

    // As the window does at start: the export folder, one level.
    const QString tempDir = programFolder() + QStringLiteral("Temp/");
    QDir().mkdir(tempDir);
    try {
        const QString path = exportPurchaseReport(purchases, tempDir, args.start, args.end, today);
        print(stdout, QDir::toNativeSeparators(path) + u'\n');
    } catch (const std::exception &e) {
        print(stderr, QStringLiteral("导出失败！原因：") + errorText(e) + u'\n');
        return 1;
    }
    return 0;
}
