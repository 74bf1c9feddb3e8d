#pragma once
// A small business database in SQL Server types, in one of the two text
// kinds that firms' servers use: NVARCHAR, or VARCHAR in the Chinese
// collation (code page 936 bytes). Every text that a query shows is at its
// column's full declared length in one row; dates are DATETIME,
// SMALLDATETIME, DATETIME2 and DATE; quantities MONEY, DECIMAL and FLOAT.
//
// Purchases of January 2024 (query from 2024-01-01 to 2024-01-31):
//   R001 2024-01-05 14:30:05, audited, full-length supplier:
//        line 1 drug Y1 (every text full length), 12.5;
//        line 2 drug Y3 with NULL packing (YPGG), quantity and expiry, '' maker;
//        line 3 drug Y2, marked "*" (not shown)
//   R002 2024-01-31 00:00:00 (midnight of the end day), audited, supplier '':
//        line 1 drug Y1, -2.5
//   R003 2024-01-31 08:00 (later on the end day, which counts whole), 1;
//   R004 not audited, R005 audit flag NULL, R006 2023-12-31 23:59:59: not shown.
// Sales: S001 2024-01-02 audited (full-length partner code and name), 3.75;
//   S002 not audited. Stock: Y1 at W1 7.25, Y2 (marked) and a missing
//   partner not shown.
#include <QList>
#include <QString>
#include <QStringList>

enum class TextKind { National, Chinese };

// The column type of a text column of n characters (NVARCHAR) or n bytes
// (VARCHAR in Chinese_PRC_CI_AS).
QString textColumn(TextKind kind, int n);

// The full-length value of a text column of size n: n Chinese characters
// in NVARCHAR; n/2 Chinese characters, and "A" when n is odd, in VARCHAR.
// `seed` picks where in a list of distinct characters it starts.
QString fullText(TextKind kind, int n, int seed);

// What a field of `size` GBK bytes keeps of a text of Chinese characters
// and ASCII letters.
QString gbkCut(const QString &text, int size);

// Texts with characters beyond the BMP (one "?" each in GBK bytes, two
// UTF-16 units), each with what a field of its size keeps: drug names
// (YPMC, 30 bytes) and a unit (JLDW, 4 bytes), in line order.
struct BeyondBmpLine {
    QString drug, unit;
    QString keptDrug, keptUnit;
};
const QList<BeyondBmpLine> &beyondBmpLines();

// Purchase lines 4 to 7 of bill R001 with those texts, the columns widened
// to hold them (NVARCHAR databases only).
QStringList beyondBmpLinesSql();

// The statements that create and fill the database; `extraLines` purchase
// lines more for bill R001 (line numbers from 10), for large fetches.
QStringList sqlServerBusinessDb(TextKind kind, int extraLines = 0);
