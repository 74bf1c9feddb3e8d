#pragma once
// The kind of a result column from the type name a database declares for
// it ("VARCHAR(50)", "DECIMAL(12,2)", "datetime", "money", ...).
#include "core/database/Connection.h"

// Fills kind, precision and scale of a column from its declared type.
// Rules, first match wins: INT -> Integer; CHAR, TEXT, CLOB -> Text;
// DATE, TIME -> DateTime; DEC, NUMERIC -> Decimal with "(p,s)" when given
// (no scale: 0; no precision: 18, the SQL Server default); MONEY,
// CURRENCY -> Decimal with 4 places; REAL, FLOA, DOUB -> Float; BINARY,
// IMAGE -> Bytes; BIT, BOOL -> Boolean; else Other.
ColumnInfo columnFromDeclaredType(const QString &name, const QString &declaredType);

bool isDateTimeType(const QString &declaredType);
