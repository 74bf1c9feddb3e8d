/*
 * Sorts a declared column type into a kind by testing its upper-case text for name parts in a
 * fixed order, then gives decimal kinds a precision and scale; isDateTimeType uses the same tests.
 */
#include "core/database/ColumnTypes.h"

#include <QRegularExpression>

namespace
{

ColumnKind kindOf(const QString &upper)
{
    auto has = [&](const char *part) { return upper.contains(QLatin1String(part)); };
    // INT is tested first, so "BIGINT" or "INTEGER" is Integer whatever else follows.
    if (has("INT"))
        return ColumnKind::Integer;
    if (has("CHAR") || has("TEXT") || has("CLOB"))
        return ColumnKind::Text;
    if (has("DATE") || has("TIME"))
        return ColumnKind::DateTime;
    if (has("DEC") || has("NUMERIC") || has("MONEY") || has("CURRENCY"))
        return ColumnKind::Decimal;
    if (has("REAL") || has("FLOA") || has("DOUB"))
        return ColumnKind::Float;
    if (has("BINARY") || has("IMAGE"))
        return ColumnKind::Bytes;
    if (has("BIT") || has("BOOL"))
        return ColumnKind::Boolean;
    return ColumnKind::Other;
}

} // namespace

ColumnInfo columnFromDeclaredType(const QString &name, const QString &declaredType)
{
    ColumnInfo column;
    column.name = name;
    column.declaredType = declaredType;
    const QString upper = declaredType.toUpper();
    column.kind = kindOf(upper);
    if (column.kind != ColumnKind::Decimal)
        return column;

    if (upper.contains(QLatin1String("MONEY")) || upper.contains(QLatin1String("CURRENCY"))) {
        // SMALLMONEY also contains MONEY, so it is checked again: precision 10, otherwise 19.
        column.precision = upper.contains(QLatin1String("SMALLMONEY")) ? 10 : 19;
        column.scale = 4;
        return column;
    }
    // "DECIMAL(12,2)" gives 12 and 2, "NUMERIC(9)" gives 9 and 0, and plain "DECIMAL" gives 18 and
    // 0.
    static const QRegularExpression size(QStringLiteral(R"(\(\s*(\d+)\s*(?:,\s*(\d+)\s*)?\))"));
    const QRegularExpressionMatch m = size.match(upper);
    column.precision = m.hasMatch() ? m.captured(1).toInt() : 18;
    column.scale = m.hasMatch() && m.hasCaptured(2) ? m.captured(2).toInt() : 0;
    return column;
}

bool isDateTimeType(const QString &declaredType)
{
    // An empty declared type falls to Other, so the answer is false.
    return kindOf(declaredType.toUpper()) == ColumnKind::DateTime;
}
