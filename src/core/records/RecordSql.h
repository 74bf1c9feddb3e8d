#pragma once
// The query texts of purchases, sales and stock, as lists of lines, and
// the quoting they use for their constants.
#include <QString>
#include <QStringList>

// A text in single quotes, a single quote inside doubled.
QString QuotedStr(const QString &text);

QStringList purchaseSql(); // SQL_CGJL
QStringList salesSql();    // SQL_XSJL
QStringList stockSql();    // SQL_KCJL
