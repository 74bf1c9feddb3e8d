#pragma once
// The query texts of purchases, sales and stock, as lists of lines, and
// the quoting they use for their constants.
#include <QDate>
#include <QString>
#include <QStringList>

#include "core/database/AccessTables.h"

// A text in single quotes, a single quote inside doubled.
QString QuotedStr(const QString &text);

QStringList purchaseSql(); // SQL_CGJL
QStringList salesSql();    // SQL_XSJL
QStringList stockSql();    // SQL_KCJL

// The parameters "rq1" and "rq2" of the purchase and sales queries for the
// days from start to end, both whole: their texts hold every bill from start
// at 00:00 up to, but not including, the day after end at 00:00, so that
// one period ends where the next begins and a bill stamped with a time of
// day on the end day is in.
QueryParameters dateRangeParameters(const QDate &start, const QDate &end);
