#pragma once
// The command line of the headless exporter tavrel-export:
//   tavrel-export [--from YYYY-MM-DD] [--to YYYY-MM-DD] [--period 今天|昨天|...]
#include <QDate>
#include <QString>
#include <QStringList>

struct ExportArguments {
    QDate start;
    QDate end;
    bool help = false;
};

// Parses the arguments (without the program's name). A date left out is
// today; a period sets both dates as the window's period box does. Throws
// AppError with the reason for anything else.
ExportArguments parseExportArguments(const QStringList &arguments, const QDate &today);

// The --help text.
QString exportUsage();
