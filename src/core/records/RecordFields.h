#pragma once
// The typed fields of the three record queries: what each column is called,
// holds and how the grids show it.
#include <QString>
#include <vector>

enum class FieldKind { Text, DateTime, Decimal };

// The declared settings of one typed field.
struct FieldDef {
    QString component; // component name, e.g. "SQL_CGJLID"
    QString name;      // field and result column name, e.g. "ID"
    FieldKind kind = FieldKind::Text;
    int size = 0;          // text: at most this many GBK bytes
    int precision = 0;     // decimal: digits
    int scale = 0;         // decimal: places
    QString label;         // display label; empty means the name stands
    int displayWidth = 0;  // in characters
    QString displayFormat; // "YYYY/MM/DD" ("/" is the date separator) or "0.00"
    QString editMask;
    QString editFormat;
    Qt::Alignment alignment = Qt::AlignLeft;

    QString displayLabel() const { return label.isEmpty() ? name : label; }
};

// The field sets, in field order.
std::vector<FieldDef> purchaseFields(); // SQL_CGJL
std::vector<FieldDef> salesFields();    // SQL_XSJL
std::vector<FieldDef> stockFields();    // SQL_KCJL
