#pragma once
// The Access fixtures (../shared/fixtures/access beside the repository) and
// the rows that the record rules select from them for 2024-01-01 to
// 2024-02-29, as listed in the fixtures' contents.md.
#include <QString>
#include <QStringList>

// Full path of a fixture file ("pharmacy.mdb").
QString accessFixture(const QString &name);

// Why the Access tests cannot run here: the fixtures are missing or the
// reader was not built. Empty when they can.
QString accessFixtureMissing();

// The reader program in the build tree.
QString builtAccessReader();

// Expected rows of one query: field names and one line per row, the
// fields' values joined with "|". Dates stand in ISO form ("2024-01-15
// 14:30:05"), quantities with a decimal point.
struct AccessRows {
    QStringList fields;
    QStringList rows;
};

// Of the purchase headers RK20240101001 and RK20240229004 count (the latter
// dated 17:45:30 on the end day, which counts whole): RK20240115002 is "F"
// and RK20240203003 has no SH. RK20240229004's line for YP0002 ("*") is
// left out. Of the sales only XS20240108001 counts. Stock leaves out "*" drugs and the unknown partner
// GYS888; the 60-byte name of GYS002 keeps 50 bytes.
const AccessRows &accessPurchaseRows();
const AccessRows &accessSalesRows();
const AccessRows &accessStockRows();

// The rows as the program's plain texts under the current regional
// settings, with only the named fields in that order (all when empty).
QStringList plainRows(const AccessRows &expected, const QStringList &fields = {});
