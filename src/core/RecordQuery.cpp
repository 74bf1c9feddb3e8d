/*
 * Defines three record sets (their field definitions and SQL lines) and a query object that reads
 * a result into a compact column store, then serves typed values by row. setSql, addSql and
 * clearSql close the query and rescan the text for named parameters. open passes the text and
 * parameter values to the connection, and load receives the result. load binds each field to a
 * result column by name and checks that the kinds fit. It then fills a new Store, through the
 * direct SQLite reader when possible and the QVariant reader otherwise, and swaps the store in
 * between the aboutToReset and reset signals. RecordField reads the store by row, and its forms
 * without a row use the query's current row; first, next and setCurrentRow move that row and
 * report it unless controls are disabled.
 */
#include "core/RecordQuery.h"

#include <QLocale>
#include <QSqlError>
#include <QSqlResult>
#include <sqlite3.h>
#include <algorithm>
#include <array>
#include <limits>
#include <string>

#include "core/AppError.h"
#include "core/ValueText.h"
#include "platform/Gbk.h"

// ---------------------------------------------------------------------------
// Field sets and query texts

namespace
{

// Display format and edit mask shared by every field built with dateField.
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
    f.displayWidth = size;
    // Only JLDW is centred; every other text field is left aligned. The display width equals the
    // byte size.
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
    // Ten characters, the length of DateFormat.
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
    // Each name gets a fixed byte size and label, so a given name looks the same in all three
    // record sets.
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
    // An unknown name asserts in debug builds and yields a default FieldDef otherwise.
    Q_ASSERT(false);
    return {};
}

std::vector<FieldDef> fieldsOf(const QString &prefix, const QStringList &names)
{
    // Keeps the order of names, which becomes the field index and the store's column order.
    std::vector<FieldDef> out;
    for (const QString &n : names)
        out.push_back(common(prefix, n));
    return out;
}

// Lines 3 and 4 of the query texts, put together at run time.
QString drugFilterLine()
{
    // Keeps rows whose Y.BJ is null or differs from '*'. The null test is needed because a
    // comparison with null is never true in SQL.
    return QStringLiteral("and (Y.BJ is null or Y.BJ<>") + QuotedStr(QStringLiteral("*")) +
           QStringLiteral(")");
}

QString auditLine()
{
    // Sorts by M.ID, then M.XH.
    return QStringLiteral("and Z.SH=") + QuotedStr(QStringLiteral("T")) +
           QStringLiteral(" order by M.ID,M.XH");
}

} // namespace

std::vector<FieldDef> purchaseFields()
{
    // Field order only sets the field index. load binds fields to result columns by name, so the
    // order need not follow the select list.
    return fieldsOf(QStringLiteral("SQL_CGJL"), {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH", "SCCJ",
                                                 "JLDW", "SL", "SCPH", "YXQZ"});
}

std::vector<FieldDef> salesFields()
{
    auto out = fieldsOf(QStringLiteral("SQL_XSJL"), {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH",
                                                     "SCCJ", "JLDW", "SL", "SCPH", "YXQZ"});
    // Relabels DWMC while it is still at index 2; after the insert below, index 2 holds DWBM.
    out[2].label = QStringLiteral("客户");
    FieldDef dwbm;
    dwbm.component = QStringLiteral("SQL_XSJLDWBM");
    dwbm.name = QStringLiteral("DWBM");
    dwbm.size = 15;
    dwbm.displayWidth = 15;
    // DWBM keeps the FieldDef defaults for kind, label and the rest. It is filled from the Z.DWBM
    // column of salesSql.
    out.insert(out.begin() + 2, dwbm);
    return out;
}

std::vector<FieldDef> stockFields()
{
    // Stock has no ID or RQ fields, and its query has no date parameters.
    return fieldsOf(QStringLiteral("SQL_KCJL"),
                    {"YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ", "DWMC", "RKRQ"});
}

QString QuotedStr(const QString &text)
{
    // Doubles each single quote and wraps the text in quotes, so it's becomes 'it''s'.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QStringList purchaseSql()
{
    // Four lines that sqlText joins. :rq1 and :rq2 are found by textChanged and must be set with
    // setParameter before open; between includes both ends.
    return {
        QStringLiteral(
            "select Z.ID,Z.RQ,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ"),
        QStringLiteral("from RKD_ZB Z,RKD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ between :rq1 "
                       "and :rq2"),
        drugFilterLine(), auditLine()};
}

QStringList salesSql()
{
    return {
        QStringLiteral(
            "select Z.ID,Z.RQ,Z.DWBM,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ"),
        QStringLiteral("from XSD_ZB Z,XSD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ between :rq1 "
                       "and :rq2"),
        drugFilterLine(), auditLine()};
}

QStringList stockSql()
{
    // The aliases give result columns the field names that load binds by, such as Z.KCSL as SL.
    return {
        QStringLiteral("select Y.MC as YPMC,Y.GG as YPGG,Y.JXMC,Y.PZWH,Y.SCCJ,Y.JLDW as JLDW,Z.KCSL as SL,"
                       "Z.SCPH,Z.YXQZ,W.MC as DWMC,Z.RKRQ"),
        QStringLiteral("from KC_KCDTB Z,BM_WLDW W,BM_YP Y where Z.DWBM=W.BM and Z.YPBM=Y.BM"),
        drugFilterLine(), QStringLiteral("order by Z.YPBM,Z.SCPH")};
}

// ---------------------------------------------------------------------------
// The row store: per field, blocks of 4096 rows; in each block a null
// bitmap and either 64-bit numbers (decimal units, date-time milliseconds)
// or the UTF-8 bytes of the texts in one buffer with their end offsets.
// Blocks keep growth local: no large reallocation while rows arrive.

namespace
{

// Row r lies in block r >> 12 at position r & 4095. For example, row 5000 is in block 1 at
// position 904.
constexpr int BlockShift = 12;
constexpr int BlockRows = 1 << BlockShift;
constexpr std::int64_t MsecsPerDay = 86400000;

// nulls holds 64 words of 64 bits, one bit per row. numbers serves date-time and decimal columns.
// For text, ends[i] is the end of row i's bytes in chars, and the start is the previous end.
struct Block {
    std::array<std::uint64_t, BlockRows / 64> nulls{};
    std::vector<std::int64_t> numbers;
    std::vector<std::uint32_t> ends;
    std::string chars;
};

struct Column {
    // kind decides which vectors of each block are used. size is the text limit in GBK bytes.
    FieldKind kind = FieldKind::Text;
    int size = 0;
    std::vector<std::unique_ptr<Block>> blocks;
};

// Appends UTF-16 text as UTF-8; a lone surrogate becomes U+FFFD.
void appendUtf8(std::string &out, const QChar *s, qsizetype n)
{
    const std::size_t start = out.size();
    // Reserves the worst case up front: a UTF-16 unit becomes at most three bytes, so the loop
    // writes through p without checks.
    out.resize(start + std::size_t(n) * 3);
    char *p = out.data() + start;
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = s[i].unicode();
        if (c < 0x80) {
            *p++ = char(c);
            continue;
        }
        // A valid surrogate pair is merged into one code point and consumes both units.
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(s[i + 1].unicode())) {
            c = QChar::surrogateToUcs4(char16_t(c), s[i + 1].unicode());
            ++i;
        } else if (QChar::isSurrogate(c)) {
            c = 0xFFFD;
        }
        if (c < 0x800) {
            *p++ = char(0xC0 | (c >> 6));
            *p++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = char(0xE0 | (c >> 12));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        } else {
            // Two UTF-16 units became four bytes: still within n * 3.
            *p++ = char(0xF0 | (c >> 18));
            *p++ = char(0x80 | ((c >> 12) & 0x3F));
            *p++ = char(0x80 | ((c >> 6) & 0x3F));
            *p++ = char(0x80 | (c & 0x3F));
        }
    }
    // Trims the unused tail of the worst-case reservation.
    out.resize(std::size_t(p - out.data()));
}

// Length in bytes of the UTF-8 sequence that starts with this byte.
int utf8Length(unsigned char b)
{
    // Only called on leading bytes of valid UTF-8. For example, 0xE4 gives 3.
    return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
}

// At most maxBytes GBK bytes of a UTF-8 text. A character that GBK cannot
// hold is kept and counted as two bytes, as wide as any other.
std::string cutToGbk(const std::string &utf8, int maxBytes)
{
    try {
        // Text that already fits in GBK is returned unchanged as UTF-8.
        const std::string gbk = platform::gbk::fromUtf8(utf8);
        if (gbk.size() <= std::size_t(maxBytes))
            return utf8;
        // The shortened GBK bytes are converted back, because the store holds UTF-8.
        return platform::gbk::toUtf8(platform::gbk::cut(gbk, std::size_t(maxBytes)));
    } catch (const platform::gbk::EncodingError &) {
        // Fallback when GBK conversion fails: ASCII counts one byte and any other character two.
        // With maxBytes 5, "ab" and two CJK characters reach 4 after the first CJK character and
        // would reach 6 with the second, so "ab" plus one CJK character is kept.
        std::size_t used = 0;
        std::size_t pos = 0;
        while (pos < utf8.size()) {
            const int len = utf8Length(static_cast<unsigned char>(utf8[pos]));
            const std::size_t width = len == 1 ? 1 : 2;
            if (used + width > std::size_t(maxBytes))
                break;
            used += width;
            pos += std::size_t(len);
        }
        return utf8.substr(0, pos);
    }
}

} // namespace

struct RecordQuery::Store {
    // One Column per field, in field index order. rows counts only complete rows.
    std::vector<Column> columns;
    int rows = 0;

    const Block &block(int column, int row) const
    {
        return *columns[std::size_t(column)].blocks[row >> BlockShift];
    }

    bool isNull(int column, int row) const
    {
        const int i = row & (BlockRows - 1);
        // Bit i & 63 of word i >> 6. Row 4100 is block 1, position 4, so word 0, bit 4.
        return (block(column, row).nulls[i >> 6] >> (i & 63)) & 1;
    }

    std::int64_t number(int column, int row) const
    {
        return block(column, row).numbers[std::size_t(row & (BlockRows - 1))];
    }

    std::string_view text(int column, int row) const
    {
        const Block &b = block(column, row);
        const int i = row & (BlockRows - 1);
        // Position 0 of a block starts at offset 0, because each block has its own chars buffer.
        const std::uint32_t start = i == 0 ? 0 : b.ends[std::size_t(i - 1)];
        return std::string_view(b.chars).substr(start, b.ends[std::size_t(i)] - start);
    }

    // Starts a new block in every column when the last one is full.
    void beginRow()
    {
        // Called before each row; a new block starts at row 0, 4096, 8192 and so on.
        if ((rows & (BlockRows - 1)) != 0)
            return;
        // Stops before rows + BlockRows could pass the int range.
        if (rows == std::numeric_limits<int>::max() - BlockRows)
            throw AppError(QStringLiteral("Too many rows"));
        for (Column &c : columns) {
            std::size_t lastChars = 0;
            if (!c.blocks.empty()) {
                Block &last = *c.blocks.back();
                lastChars = last.chars.size();
                // The finished block gets no more text, so its spare capacity is released.
                last.chars.shrink_to_fit();
            }
            auto b = std::make_unique<Block>();
            if (c.kind == FieldKind::Text) {
                b->ends.reserve(BlockRows);
                // Guesses the next block's text size as the last block's plus one eighth.
                b->chars.reserve(lastChars + lastChars / 8);
            } else {
                b->numbers.reserve(BlockRows);
            }
            c.blocks.push_back(std::move(b));
        }
    }

    void setNull(Column &c)
    {
        // A null row still pushes an entry, so positions in numbers and ends stay equal to row
        // positions. For text the entry is an empty span.
        Block &b = *c.blocks.back();
        const int i = rows & (BlockRows - 1);
        b.nulls[std::size_t(i >> 6)] |= std::uint64_t(1) << (i & 63);
        if (c.kind == FieldKind::Text)
            b.ends.push_back(std::uint32_t(b.chars.size()));
        else
            b.numbers.push_back(0);
    }

    void addNumber(Column &c, std::int64_t v) { c.blocks.back()->numbers.push_back(v); }

    // UTF-8 text as the database holds it (valid UTF-8).
    void addUtf8(Column &c, const char *s, std::size_t n);

    void addText(Column &c, const QString &s)
    {
        Block &b = *c.blocks.back();
        // Each UTF-16 unit is at most two GBK bytes: most values need no
        // exact count.
        qsizetype bound = 0;
        for (const QChar ch : s)
            bound += ch.unicode() < 0x80 ? 1 : 2;
        // When the bound fits, the text is appended whole. With size 4, "ab" plus one CJK
        // character gives a bound of 4 and is not cut.
        if (bound <= c.size) {
            appendUtf8(b.chars, s.constData(), s.size());
        } else {
            std::string utf8;
            appendUtf8(utf8, s.constData(), s.size());
            b.chars += cutToGbk(utf8, c.size);
        }
        // ends stores 32-bit offsets, so one block's text may not pass that range.
        if (b.chars.size() > std::numeric_limits<std::uint32_t>::max())
            throw AppError(QStringLiteral("Too much text"));
        b.ends.push_back(std::uint32_t(b.chars.size()));
    }

    std::size_t memoryUsage() const
    {
        // Counts vector capacities, not sizes, plus each Block object. Column objects and the
        // block pointer vectors are not counted.
        std::size_t n = 0;
        for (const Column &c : columns)
            for (const auto &b : c.blocks)
                n += sizeof(Block) + b->numbers.capacity() * sizeof(std::int64_t) +
                     b->ends.capacity() * sizeof(std::uint32_t) + b->chars.capacity();
        return n;
    }
};

// ---------------------------------------------------------------------------
// Binding and conversion

namespace
{

QString kindName(ColumnKind k)
{
    // Names used in load's type mismatch message.
    switch (k) {
    case ColumnKind::Text:
        return QStringLiteral("String");
    case ColumnKind::DateTime:
        return QStringLiteral("DateTime");
    case ColumnKind::Decimal:
        return QStringLiteral("Decimal");
    case ColumnKind::Float:
        return QStringLiteral("Float");
    case ColumnKind::Integer:
        return QStringLiteral("Integer");
    case ColumnKind::Other:
        break;
    }
    return QStringLiteral("Unknown");
}

QString kindName(FieldKind k)
{
    // Decimal and any value outside the switch are both named Decimal.
    switch (k) {
    case FieldKind::Text:
        return QStringLiteral("String");
    case FieldKind::DateTime:
        return QStringLiteral("DateTime");
    case FieldKind::Decimal:
        break;
    }
    return QStringLiteral("Decimal");
}

// Whether a result column can fill a field. A column whose kind the
// database does not declare is taken, and its values are checked one by one.
bool fits(FieldKind field, const ColumnInfo &column)
{
    // An Integer column fits no field kind, so load rejects it.
    switch (column.kind) {
    case ColumnKind::Other:
        return true;
    case ColumnKind::Text:
        return field == FieldKind::Text;
    case ColumnKind::DateTime:
        return field == FieldKind::DateTime;
    case ColumnKind::Float:
        return field == FieldKind::Decimal;
    case ColumnKind::Integer:
        return false;
    case ColumnKind::Decimal:
        // A decimal without places and of fewer than 10 digits is an integer.
        return field == FieldKind::Decimal &&
               !(column.scale == 0 && column.precision >= 0 && column.precision < 10);
    }
    return false;
}

// Milliseconds since the start of the Julian day count, without time zone.
std::int64_t dateTimeUnits(const QDate &date, const QTime &time)
{
    // An invalid time counts as midnight, so a date alone maps to the first millisecond of its
    // day.
    return date.toJulianDay() * MsecsPerDay + (time.isValid() ? time.msecsSinceStartOfDay() : 0);
}

// A date-time text as databases deliver it: ISO date, optionally a "T" or a
// blank and an ISO time; also year-month-day with "-" or "/" without
// leading zeros.
// The common ISO form "yyyy-MM-dd[ HH:mm:ss[.zzz]]" read digit by digit,
// from UTF-16 or UTF-8.
template <typename Char> bool parseIso(const Char *s, qsizetype n, QDate &date, QTime &time)
{
    // Only lengths 10, 19 and 23 are tried: date, date with seconds, and date with milliseconds.
    if (n != 10 && n != 19 && n != 23)
        return false;
    // Widens each unit to char16_t. A UTF-8 byte of 0x80 or more then never matches a digit or
    // separator.
    const auto at = [s](int i) { return char16_t(s[i]); };
    const auto num = [&](int from, int len, int &out) {
        out = 0;
        for (int i = from; i < from + len; ++i) {
            const char16_t c = at(i);
            if (c < u'0' || c > u'9')
                return false;
            out = out * 10 + (c - u'0');
        }
        return true;
    };
    int y, mo, d, h = 0, mi = 0, se = 0, ms = 0;
    if (!num(0, 4, y) || at(4) != u'-' || !num(5, 2, mo) || at(7) != u'-' || !num(8, 2, d))
        return false;
    // Date and time may be split by a blank or a T.
    if (n >= 19 && (!(at(10) == u' ' || at(10) == u'T') || !num(11, 2, h) || at(13) != u':' ||
                    !num(14, 2, mi) || at(16) != u':' || !num(17, 2, se)))
        return false;
    if (n == 23 && (at(19) != u'.' || !num(20, 3, ms)))
        return false;
    // QDate and QTime check ranges, so a day 30 in February or hour 25 returns false.
    date = QDate(y, mo, d);
    time = QTime(h, mi, se, ms);
    return date.isValid() && time.isValid();
}

bool parseIsoFast(const QString &t, QDate &date, QTime &time)
{
    return parseIso(reinterpret_cast<const char16_t *>(t.constData()), t.size(), date, time);
}

bool parseIsoFast(const char *s, int n, QDate &date, QTime &time)
{
    // Bytes are read as unsigned so that high bytes stay above the ASCII range after widening.
    return parseIso(reinterpret_cast<const unsigned char *>(s), n, date, time);
}

bool parseDateTime(const QString &text, QDate &date, QTime &time)
{
    // The fast path covers the common forms without any trimming or splitting.
    if (parseIsoFast(text, date, time))
        return true;
    const QString t = text.trimmed();
    // A T is looked for before a blank, so the first T in the text splits date from time.
    qsizetype split = t.indexOf(QLatin1Char('T'));
    if (split < 0)
        split = t.indexOf(QLatin1Char(' '));
    const QString datePart = split < 0 ? t : t.left(split);
    const QString timePart = split < 0 ? QString() : t.mid(split + 1).trimmed();
    // A time of day alone stands on day 0 of the date-time scale.
    if (const QTime only = QTime::fromString(t, Qt::ISODateWithMs); only.isValid()) {
        date = QDate(1899, 12, 30);
        time = only;
        return true;
    }
    date = QDate::fromString(datePart, Qt::ISODate);
    if (!date.isValid())
        date = QDate::fromString(datePart, QStringLiteral("yyyy-M-d"));
    if (!date.isValid())
        date = QDate::fromString(datePart, QStringLiteral("yyyy/M/d"));
    if (!date.isValid())
        return false;
    time = QTime(0, 0);
    if (!timePart.isEmpty()) {
        time = QTime::fromString(timePart, Qt::ISODateWithMs);
        if (!time.isValid())
            time = QTime::fromString(timePart, QStringLiteral("H:m:s"));
        if (!time.isValid())
            return false;
    }
    return true;
}

} // namespace

// ---------------------------------------------------------------------------
// Reading rows into the store. Two readers share the conversions: the
// general one takes the driver's QVariant values; the SQLite one reads the
// statement's own UTF-8 texts and numbers, skipping a UTF-16 string and a
// QVariant for every cell (most of the fetch time on large results).

namespace
{

AppError badValue(const QString &query, const RecordField &f, const QString &text)
{
    // objectName is the query's name, so the message says which query and field failed.
    if (f.kind() == FieldKind::DateTime)
        return AppError(QStringLiteral("%1: '%2' is not a valid date and time for field '%3'")
                            .arg(query, text, f.name()));
    return AppError(
        QStringLiteral("%1: '%2' is not a valid value for field '%3'").arg(query, text, f.name()));
}

bool validUtf8(const unsigned char *s, std::size_t n)
{
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        // C0, C1 and bytes from 0x80 to 0xBF are not valid leading bytes, so overlong two-byte
        // forms and stray continuation bytes fail here.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Rejects overlong three- and four-byte forms, surrogate code points and anything above
        // U+10FFFF.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

} // namespace

void RecordQuery::Store::addUtf8(Column &c, const char *s, std::size_t n)
{
    Block &b = *c.blocks.back();
    // At most two GBK bytes for each character beyond ASCII: one less than
    // UTF-8 takes for a three-byte character, two less for a four-byte one.
    std::size_t bound = n;
    // When n is within size, the bound is not needed: GBK never takes more bytes than UTF-8 for
    // the same text.
    if (n > std::size_t(c.size)) {
        for (std::size_t i = 0; i < n; ++i) {
            const auto byte = static_cast<unsigned char>(s[i]);
            // Two three-byte CJK characters (6 bytes) give a bound of 4, which fits a size of 4.
            // Two-byte sequences subtract nothing because GBK may also use two bytes.
            bound -= byte >= 0xF0 ? 2 : byte >= 0xE0 ? 1 : 0;
        }
    }
    if (bound <= std::size_t(c.size))
        b.chars.append(s, n);
    else
        b.chars += cutToGbk(std::string(s, n), c.size);
    // Same 32-bit offset limit as addText.
    if (b.chars.size() > std::numeric_limits<std::uint32_t>::max())
        throw AppError(QStringLiteral("Too much text"));
    b.ends.push_back(std::uint32_t(b.chars.size()));
}

void RecordQuery::readRows(QSqlQuery &q, const std::vector<int> &columnOf, Store &store) const
{
    // Each row is added only after all its fields convert. A throw leaves the partial store to be
    // dropped by load.
    while (q.next()) {
        store.beginRow();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const RecordField &f = *fields_[i];
            Column &col = store.columns[i];
            const QVariant v = q.value(columnOf[i]);
            if (v.isNull()) {
                store.setNull(col);
                continue;
            }
            switch (f.kind()) {
            case FieldKind::Text:
                store.addText(col, v.toString());
                break;
            case FieldKind::DateTime: {
                QDate date;
                // Starts at midnight, so a QDate value keeps that time.
                QTime time(0, 0);
                switch (v.typeId()) {
                case QMetaType::QDateTime: {
                    const QDateTime dt = v.toDateTime();
                    date = dt.date();
                    time = dt.time();
                    break;
                }
                case QMetaType::QDate:
                    date = v.toDate();
                    break;
                case QMetaType::QTime:
                    // A time alone is placed on the date that parseDateTime also uses for times.
                    date = QDate(1899, 12, 30);
                    time = v.toTime();
                    break;
                case QMetaType::QString:
                case QMetaType::QByteArray: {
                    const QString s = v.toString();
                    if (parseIsoFast(s, date, time))
                        break;
                    // A blank string is stored as null rather than rejected.
                    if (s.trimmed().isEmpty()) {
                        store.setNull(col);
                        continue;
                    }
                    if (!parseDateTime(s, date, time))
                        throw badValue(objectName(), f, s);
                    break;
                }
                default:
                    throw badValue(objectName(), f, v.toString());
                }
                // Catches conversions that yield no valid date, such as an invalid QDateTime
                // value.
                if (!date.isValid())
                    throw badValue(objectName(), f, v.toString());
                store.addNumber(col, dateTimeUnits(date, time));
                break;
            }
            case FieldKind::Decimal: {
                std::optional<Decimal> d;
                switch (v.typeId()) {
                case QMetaType::Int:
                case QMetaType::LongLong:
                case QMetaType::UInt:
                case QMetaType::Short:
                case QMetaType::UShort:
                    d = Decimal::fromInteger(v.toLongLong());
                    break;
                case QMetaType::ULongLong: {
                    const qulonglong u = v.toULongLong();
                    // Values above the qint64 range leave d empty and are rejected below.
                    if (u <= qulonglong(std::numeric_limits<qint64>::max()))
                        d = Decimal::fromInteger(qint64(u));
                    break;
                }
                case QMetaType::Double:
                case QMetaType::Float:
                    d = Decimal::fromDouble(v.toDouble());
                    break;
                case QMetaType::QString:
                case QMetaType::QByteArray:
                    d = Decimal::fromText(v.toString());
                    break;
                // Other types, such as bool, leave d empty and fail below.
                default:
                    break;
                }
                if (!d)
                    throw badValue(objectName(), f, v.toString());
                store.addNumber(col, d->units());
                break;
            }
            }
        }
        ++store.rows;
    }
    // next() also returns false on a fetch error, so the error is checked after the loop.
    if (q.lastError().isValid())
        throw AppError(QStringLiteral("%1: %2").arg(objectName(), q.lastError().text()));
}

bool RecordQuery::readSqliteDirectly(QueryResult &result, const std::vector<int> &columnOf,
                                     Store &store) const
{
    // Returns false, before touching the store, whenever the statement cannot be read directly;
    // load then uses readRows.
    QSqlResult *r = const_cast<QSqlResult *>(result.query->result());
    if (!r)
        return false;
    const QVariant handle = r->handle();
    // The handle is an sqlite3_stmt only when the Qt SQLite driver produced the result.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return false;
    sqlite3_stmt *stmt = *static_cast<sqlite3_stmt *const *>(handle.constData());
    if (!stmt || sqlite3_column_count(stmt) != int(result.columns.size()))
        return false;
    // Names must match in order, so the indices in columnOf, taken from result.columns, also
    // address the statement's columns.
    for (std::size_t c = 0; c < result.columns.size(); ++c)
        if (result.columns[c].name.compare(QString::fromUtf8(sqlite3_column_name(stmt, int(c))),
                                           Qt::CaseInsensitive))
            return false;

    // The driver steps once when it executes, so the first row may already
    // be waiting. Stepping a statement that has run to its end runs it
    // again, which finds no rows again.
    bool waiting = sqlite3_data_count(stmt) > 0;
    for (;;) {
        if (!waiting) {
            const int rc = sqlite3_step(stmt);
            if (rc == SQLITE_DONE)
                break;
            if (rc != SQLITE_ROW)
                throw AppError(QStringLiteral("%1: %2").arg(
                    objectName(), QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(stmt)))));
        }
        waiting = false;
        store.beginRow();
        for (std::size_t i = 0; i < fields_.size(); ++i) {
            const RecordField &f = *fields_[i];
            Column &col = store.columns[i];
            const int c = columnOf[i];
            const int type = sqlite3_column_type(stmt, c);
            if (type == SQLITE_NULL) {
                store.setNull(col);
                continue;
            }
            // Decoding into a QString is done only for fallbacks and error messages.
            const auto text = [&] {
                const auto *p = sqlite3_column_text(stmt, c);
                return QString::fromUtf8(reinterpret_cast<const char *>(p), sqlite3_column_bytes(stmt, c));
            };
            switch (f.kind()) {
            case FieldKind::Text:
                if (type == SQLITE_TEXT) {
                    const auto *p = sqlite3_column_text(stmt, c);
                    const auto n = std::size_t(sqlite3_column_bytes(stmt, c));
                    // Valid bytes are copied without a QString. Invalid bytes are decoded by
                    // QString::fromUtf8 and stored through addText.
                    if (validUtf8(p, n)) {
                        store.addUtf8(col, reinterpret_cast<const char *>(p), n);
                        break;
                    }
                    store.addText(col, text());
                } else if (type == SQLITE_INTEGER) {
                    store.addText(col, QString::number(sqlite3_column_int64(stmt, c)));
                } else if (type == SQLITE_FLOAT) {
                    // Shortest text that reads back as the same double.
                    store.addText(col, QString::number(sqlite3_column_double(stmt, c), 'g',
                                                       QLocale::FloatingPointShortest));
                } else {
                    // Reached for BLOB values.
                    store.addText(col, text());
                }
                break;
            case FieldKind::DateTime: {
                // Stored integers and floats are not accepted as date-time values.
                if (type != SQLITE_TEXT)
                    throw badValue(objectName(), f, text());
                QDate date;
                QTime time(0, 0);
                const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
                const int n = sqlite3_column_bytes(stmt, c);
                // The fast parse reads the raw bytes. The slower path builds a QString only when
                // that fails.
                if (!parseIsoFast(p, n, date, time)) {
                    const QString s = text();
                    if (s.trimmed().isEmpty()) {
                        store.setNull(col);
                        continue;
                    }
                    if (!parseDateTime(s, date, time))
                        throw badValue(objectName(), f, s);
                }
                store.addNumber(col, dateTimeUnits(date, time));
                break;
            }
            case FieldKind::Decimal: {
                std::optional<Decimal> d;
                if (type == SQLITE_INTEGER)
                    d = Decimal::fromInteger(sqlite3_column_int64(stmt, c));
                else if (type == SQLITE_FLOAT)
                    d = Decimal::fromDouble(sqlite3_column_double(stmt, c));
                else if (type == SQLITE_TEXT)
                    d = Decimal::fromText(text());
                // A BLOB leaves d empty and is rejected.
                if (!d)
                    throw badValue(objectName(), f, text());
                store.addNumber(col, d->units());
                break;
            }
            }
        }
        ++store.rows;
    }
    return true;
}

// ---------------------------------------------------------------------------
// RecordField

bool RecordField::isNull() const
{
    // Uses the current row; -1 on an empty or closed query counts as null.
    return isNull(query_->current_);
}
QString RecordField::text() const
{
    return text(query_->current_);
}
QString RecordField::displayText() const
{
    return displayText(query_->current_);
}
QVariant RecordField::value() const
{
    return value(query_->current_);
}

bool RecordField::isNull(int row) const
{
    const auto *store = query_->store_.get();
    // No store or an out-of-range row counts as null, so every accessor then returns a default
    // value.
    return !store || row < 0 || row >= store->rows || store->isNull(index_, row);
}

QString RecordField::string(int row) const
{
    // Asking for the wrong kind returns an empty value, not an error.
    if (isNull(row) || definition_.kind != FieldKind::Text)
        return {};
    const std::string_view v = query_->store_->text(index_, row);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

QDate RecordField::date(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::DateTime)
        return {};
    const std::int64_t v = query_->store_->number(index_, row);
    // Division rounds toward zero, so a negative remainder steps back a day. A value of -1 gives
    // day -1, not 0.
    std::int64_t day = v / MsecsPerDay;
    if (v % MsecsPerDay < 0)
        --day;
    return QDate::fromJulianDay(day);
}

QTime RecordField::time(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::DateTime)
        return {};
    std::int64_t ms = query_->store_->number(index_, row) % MsecsPerDay;
    // Keeps the time of day non-negative: -1 becomes 86399999, that is 23:59:59.999.
    if (ms < 0)
        ms += MsecsPerDay;
    return QTime::fromMSecsSinceStartOfDay(int(ms));
}

Decimal RecordField::decimal(int row) const
{
    if (isNull(row) || definition_.kind != FieldKind::Decimal)
        return {};
    // Reverses Decimal::units, which the readers stored.
    return Decimal::fromUnits(query_->store_->number(index_, row));
}

QString RecordField::text(int row) const
{
    if (isNull(row))
        return {};
    switch (definition_.kind) {
    case FieldKind::Text:
        return string(row);
    case FieldKind::DateTime:
        // Plain text for each kind, built by the ValueText helpers.
        return dateTimeText(date(row), time(row));
    case FieldKind::Decimal:
        return decimalText(decimal(row));
    }
    return {};
}

QString RecordField::displayText(int row) const
{
    if (isNull(row))
        return {};
    // A date-time with a display format shows only the date part.
    if (definition_.kind == FieldKind::DateTime && !definition_.displayFormat.isEmpty())
        return formattedDateText(date(row), definition_.displayFormat);
    // Only the 0.00 format has its own decimal display; any other format falls back to text.
    if (definition_.kind == FieldKind::Decimal && definition_.displayFormat == QStringLiteral("0.00"))
        return decimalDisplayText(decimal(row));
    return text(row);
}

QVariant RecordField::value(int row) const
{
    if (isNull(row))
        return {};
    switch (definition_.kind) {
    case FieldKind::Text:
        return string(row);
    case FieldKind::DateTime:
        // Marked UTC because the store keeps no time zone; the stored clock time comes back
        // unchanged.
        return QDateTime(date(row), time(row), Qt::UTC);
    case FieldKind::Decimal:
        // Returned as a double.
        return decimal(row).toDouble();
    }
    return {};
}

// ---------------------------------------------------------------------------
// RecordQuery

RecordQuery::RecordQuery(const QString &name, std::vector<FieldDef> fields, QObject *parent) : QObject(parent)
{
    setObjectName(name);
    for (auto &f : fields)
        fields_.push_back(
            std::unique_ptr<RecordField>(new RecordField(this, std::move(f), int(fields_.size()))));
}

// Defined here, where Store is a complete type, as unique_ptr<Store> needs to destroy it.
RecordQuery::~RecordQuery() = default;

void RecordQuery::setSql(const QStringList &lines)
{
    // Each change closes the query and rebuilds parameters_ with empty values, so setParameter
    // must come after the SQL is set.
    sql_ = lines;
    textChanged();
}

void RecordQuery::clearSql()
{
    sql_.clear();
    textChanged();
}

void RecordQuery::addSql(const QString &line)
{
    sql_.append(line);
    textChanged();
}

QString RecordQuery::sqlText() const
{
    QString out;
    for (const QString &line : sql_) {
        out += line;
        // Every line, the last included, ends with CRLF.
        out += QStringLiteral("\r\n");
    }
    return out;
}

void RecordQuery::textChanged()
{
    close();
    // Named parameters: ":name" outside quoted strings; "::" is no parameter.
    QList<QPair<QString, QString>> found;
    const QString text = sqlText();
    QChar quote;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A doubled quote inside a string closes and reopens it, so its contents stay treated as
        // quoted.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
            continue;
        }
        if (c != QLatin1Char(':'))
            continue;
        // Skips both colons of ::.
        if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char(':')) {
            ++i;
            continue;
        }
        qsizetype j = i + 1;
        // A name is letters, digits and underscores. For example, :rq1 gives rq1.
        while (j < text.size() && (text.at(j).isLetterOrNumber() || text.at(j) == QLatin1Char('_')))
            ++j;
        // A colon with no name after it is ignored.
        if (j == i + 1)
            continue;
        const QString name = text.mid(i + 1, j - i - 1);
        bool known = false;
        for (const auto &p : found)
            known = known || p.first.compare(name, Qt::CaseInsensitive) == 0;
        if (!known)
            found.append({name, QString()});
        i = j - 1;
    }
    parameters_ = found;
}

QStringList RecordQuery::parameterNames() const
{
    QStringList out;
    // Names in order of first appearance in the text.
    for (const auto &p : parameters_)
        out << p.first;
    return out;
}

void RecordQuery::setParameter(const QString &name, const QString &text)
{
    // Matches without regard to case; the value is passed as text.
    for (auto &p : parameters_) {
        if (p.first.compare(name, Qt::CaseInsensitive) == 0) {
            p.second = text;
            return;
        }
    }
    throw AppError(QStringLiteral("Parameter '%1' not found").arg(name));
}

void RecordQuery::open()
{
    // An open query is not re-run; close first to fetch again.
    if (open_)
        return;
    if (!connection_)
        throw AppError(QStringLiteral("%1: Missing Connection").arg(objectName()));
    load(connection_->select(sqlText(), parameters_));
}

void RecordQuery::load(QueryResult result)
{
    // Closing first means any failure below leaves the query closed.
    close();
    if (!result.query)
        throw AppError(QStringLiteral("%1: No result").arg(objectName()));
    QSqlQuery &q = *result.query;

    // Bind every field to the result column of its name.
    std::vector<int> columnOf(fields_.size(), -1);
    for (const auto &f : fields_) {
        const FieldDef &def = f->definition();
        for (std::size_t c = 0; c < result.columns.size(); ++c) {
            // The first result column with a matching name, compared without regard to case, wins.
            if (result.columns[c].name.compare(def.name, Qt::CaseInsensitive) == 0) {
                columnOf[std::size_t(f->index())] = int(c);
                break;
            }
        }
        const int c = columnOf[std::size_t(f->index())];
        if (c < 0)
            throw AppError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), def.name));
        const ColumnInfo &info = result.columns[std::size_t(c)];
        // Kinds are checked before any row is read, so a mismatch fails without fetching.
        if (!fits(def.kind, info))
            throw AppError(QStringLiteral("%1: Type mismatch for field '%2', expecting: %3 actual: %4")
                               .arg(objectName(), def.name, kindName(def.kind), kindName(info.kind)));
    }

    auto store = std::make_unique<Store>();
    for (const auto &f : fields_) {
        Column c;
        c.kind = f->kind();
        c.size = f->definition().size;
        store->columns.push_back(std::move(c));
    }

    // readSqliteDirectly returns false only before it adds rows, so readRows starts from an empty
    // store.
    const bool direct = directReading_ && readSqliteDirectly(result, columnOf, *store);
    if (!direct)
        readRows(q, columnOf, *store);
    replaceStore(std::move(store));
}

void RecordQuery::replaceStore(std::unique_ptr<Store> store)
{
    // Listeners see aboutToReset while the old store is still in place, and reset after the new
    // one is set.
    emit aboutToReset();
    store_ = std::move(store);
    open_ = store_ != nullptr;
    // The current row is 0 when there are rows and -1 otherwise; eof_ is set only for an empty or
    // closed query.
    current_ = open_ && store_->rows > 0 ? 0 : -1;
    eof_ = current_ < 0;
    emit reset();
}

void RecordQuery::close()
{
    // A closed query emits no reset signals again.
    if (!open_)
        return;
    replaceStore(nullptr);
}

int RecordQuery::rowCount() const
{
    return store_ ? store_->rows : 0;
}

const RecordField *RecordQuery::findField(const QString &name) const
{
    // The first field whose name matches without regard to case, or null.
    for (const auto &f : fields_)
        if (f->name().compare(name, Qt::CaseInsensitive) == 0)
            return f.get();
    return nullptr;
}

const RecordField &RecordQuery::fieldByName(const QString &name) const
{
    if (const RecordField *f = findField(name))
        return *f;
    throw AppError(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
}

void RecordQuery::first()
{
    // Clamps, so it also works on an empty query, where the row becomes -1.
    setCurrentRow(0);
}

void RecordQuery::next()
{
    // At the last row, eof_ is set and the row stays put. With 3 rows and row 2 current, next sets
    // eof_.
    if (current_ + 1 < rowCount()) {
        setCurrentRow(current_ + 1);
    } else {
        eof_ = true;
    }
}

void RecordQuery::setCurrentRow(int row)
{
    const int rows = rowCount();
    // With 3 rows, a request for row 10 gives 2; with no rows it gives -1.
    const int target = rows == 0 ? -1 : std::clamp(row, 0, rows - 1);
    // Any move on a non-empty query clears eof_, even when the row does not change.
    eof_ = rows == 0;
    if (target == current_)
        return;
    current_ = target;
    if (!disabled_)
        emit currentRowChanged(current_);
}

void RecordQuery::disableControls()
{
    // A counter, so calls may nest.
    ++disabled_;
}

void RecordQuery::enableControls()
{
    // A surplus call at zero is ignored. The last enable always reports the current row, even if
    // it did not change, so listeners catch up with moves made while disabled.
    if (disabled_ > 0 && --disabled_ == 0)
        emit currentRowChanged(current_);
}

std::size_t RecordQuery::memoryUsage() const
{
    // 0 when the query is closed.
    return store_ ? store_->memoryUsage() : 0;
}
