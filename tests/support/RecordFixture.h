#pragma once
// A small business database in SQLite for the record query tests: dates as
// ISO text, quantities decimal(12,2). Purchases of January 2024 cover
// audited and unaudited headers, stopped and missing drugs, times after
// midnight on the last day, a 60-byte supplier (R002) and NULLs (R001);
// each line's SCPH names it ("R001-2").
#include <QHash>
#include <QString>
#include <QStringList>

// `types` overrides the declared type of a column ("RKD_MX.SL" ->
// "integer"); `extra` statements run after the standard rows. Throws
// std::runtime_error with SQLite's message.
void makeBusinessDb(const QString &path, const QHash<QString, QString> &types = {},
                    const QStringList &extra = {});

// The Access connection string that opens a database file.
QString accessString(const QString &path);
