/*
 * Builds the typed field definitions of the purchase, sales and stock queries from one shared
 * table keyed by short column name. Each component name is the query's prefix followed by the
 * field name, and the text, date and quantity builders set fixed sizes, display widths, formats,
 * masks and alignment. Each list's order becomes the field order, which RecordQuery uses as field
 * and store column index. salesFields then adjusts its list by relabelling one field and inserting
 * one field.
 */
#include "core/records/RecordFields.h"

#include <QStringList>

namespace
{

// Any non-empty displayFormat on a date-time field makes RecordField::displayText show the date
// through formattedDateText with this format.
const QString DateFormat = QStringLiteral("YYYY/MM/DD");
const QString DateMask = QStringLiteral("9999/99/99;1;_");

FieldDef textField(const QString &prefix, const QString &name, int size, const QString &label)
{
    FieldDef f;
    f.component = prefix + name;
    f.name = name;
    f.kind = FieldKind::Text;
    f.size = size;
    f.label = label;
    // Display width equals the byte size, so DWMC gets 50 characters for its 50 bytes.
    f.displayWidth = size;
    // Only JLDW is centred; every other text field is left-aligned.
    f.alignment = name == QStringLiteral("JLDW") ? Qt::AlignHCenter : Qt::AlignLeft;
    return f;
}

FieldDef dateField(const QString &prefix, const QString &name, const QString &label)
{
    FieldDef f;
    f.component = prefix + name;
    f.name = name;
    f.kind = FieldKind::DateTime;
    f.label = label;
    f.displayWidth = 10;
    f.displayFormat = DateFormat;
    f.editMask = DateMask;
    return f;
}

FieldDef quantityField(const QString &prefix)
{
    FieldDef f;
    f.component = prefix + QStringLiteral("SL");
    f.name = QStringLiteral("SL");
    f.kind = FieldKind::Decimal;
    // At most 12 digits, 2 of them after the decimal point, so the largest value is 9999999999.99.
    f.precision = 12;
    f.scale = 2;
    f.label = QStringLiteral("数量");
    // Digits, sign and decimal separator.
    f.displayWidth = 14;
    f.displayFormat = QStringLiteral("0.00");
    f.editFormat = QStringLiteral("0.00");
    f.alignment = Qt::AlignRight;
    return f;
}

// The fields that purchases, sales and stock share, by name.
FieldDef common(const QString &prefix, const QString &name)
{
    // Names are matched case-sensitively, unlike RecordQuery's case-insensitive lookups. An
    // unlisted name trips Q_ASSERT in debug builds and otherwise yields a default FieldDef: Text,
    // size 0, empty label, so its name is displayed.
    if (name == QStringLiteral("ID"))
        return textField(prefix, name, 16, QStringLiteral("单据编号"));
    if (name == QStringLiteral("RQ"))
        return dateField(prefix, name, QStringLiteral("单据日期"));
    if (name == QStringLiteral("DWMC"))
        return textField(prefix, name, 50, QStringLiteral("供货商"));
    if (name == QStringLiteral("YPMC"))
        return textField(prefix, name, 30, QStringLiteral("药品名称"));
    if (name == QStringLiteral("YPGG"))
        return textField(prefix, name, 20, QStringLiteral("规格"));
    if (name == QStringLiteral("JXMC"))
        return textField(prefix, name, 10, QStringLiteral("剂型"));
    if (name == QStringLiteral("PZWH"))
        return textField(prefix, name, 30, QStringLiteral("批准文号"));
    if (name == QStringLiteral("SCCJ"))
        return textField(prefix, name, 30, QStringLiteral("生产厂家(产地)"));
    if (name == QStringLiteral("JLDW"))
        return textField(prefix, name, 4, QStringLiteral("单位"));
    if (name == QStringLiteral("SL"))
        return quantityField(prefix);
    if (name == QStringLiteral("SCPH"))
        return textField(prefix, name, 20, QStringLiteral("生产批号"));
    if (name == QStringLiteral("YXQZ"))
        return dateField(prefix, name, QStringLiteral("有效期"));
    if (name == QStringLiteral("RKRQ"))
        return dateField(prefix, name, QStringLiteral("入库日期"));
    Q_ASSERT(false);
    return {};
}

std::vector<FieldDef> fieldsOf(const QString &prefix, const QStringList &names)
{
    std::vector<FieldDef> out;
    // Each name is built on its own, so a name listed twice yields two identical fields.
    for (const QString &n : names)
        out.push_back(common(prefix, n));
    return out;
}

} // namespace

std::vector<FieldDef> purchaseFields()
{
    return fieldsOf(QStringLiteral("SQL_CGJL"), {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH", "SCCJ",
                                                 "JLDW", "SL", "SCPH", "YXQZ"});
}

std::vector<FieldDef> salesFields()
{
    auto out = fieldsOf(QStringLiteral("SQL_XSJL"), {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH",
                                                     "SCCJ", "JLDW", "SL", "SCPH", "YXQZ"});
    // Index 2 is DWMC here; it is relabelled before the insert below shifts it to index 3.
    out[2].label = QStringLiteral("客户");
    // DWBM keeps FieldDef's defaults: Text kind, left alignment, no format, and an empty label, so
    // the grid header shows "DWBM".
    FieldDef dwbm;
    dwbm.component = QStringLiteral("SQL_XSJLDWBM");
    dwbm.name = QStringLiteral("DWBM");
    dwbm.size = 15;
    dwbm.displayWidth = 15;
    // The sales list ends with 13 fields: ID, RQ, DWBM, DWMC, then the same order as purchases.
    out.insert(out.begin() + 2, dwbm);
    return out;
}

std::vector<FieldDef> stockFields()
{
    // Stock records have no ID or RQ, and their list ends with DWMC and RKRQ.
    return fieldsOf(QStringLiteral("SQL_KCJL"),
                    {"YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ", "DWMC", "RKRQ"});
}
