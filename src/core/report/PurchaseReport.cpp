#include "core/report/PurchaseReport.h"
#include "core/report/WriteFailure.h"
#include "core/report/XmlText.h"

#include <QDir>
#include <QHash>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "core/records/ColumnStore.h"
#include "core/records/RecordQuery.h"
#include "core/text/DateTimeText.h"
#include "core/text/Regional.h"
#include "core/text/ValueText.h"
#include "core/work/ReplacingFile.h"
#include "core/work/AppError.h"
#include "core/work/Work.h"

// The markup is written by hand rather than with QXmlStreamWriter: the
// document has one fixed shape, and the library's writer spends most of its
// time on per-call bookkeeping (a million purchase lines: about 10 s, against
// under 2 s here, most of which is reading the rows and syncing the file).
// Qt 6.4's writer also emits a carriage return in text raw (a parser reads
// it back as a line feed) and garbles its output on a character XML cannot
// hold, so its escaping could not be used as it is anyway.

namespace
{

using namespace Qt::StringLiterals;

// Bytes gathered before they go to the file.
constexpr qsizetype FlushSize = 64 * 1024;

// A character as "U+0001".
QString codePointText(QStringView text, qsizetype index)
{
    char32_t c = text.at(index).unicode();
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(index + 1).unicode()))
        c = QChar::surrogateToUcs4(char16_t(c), text.at(index + 1).unicode());
    return u"U+"_s + QString::number(uint(c), 16).toUpper().rightJustified(4, u'0');
}

// A text for a message, with characters XML cannot carry shown as "U+0001"
// (a bill number may itself hold one).
QString readable(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                          QChar::isLowSurrogate(text.at(i + 1).unicode());
        if (pair) {
            out += text.mid(i, 2);
            ++i;
        } else if (isXmlChar(c)) {
            out += text.at(i);
        } else {
            out += u'[' + codePointText(text, i) + u']';
        }
    }
    return out;
}

} // namespace

const std::array<ReportField, ReportFieldCount> &reportFields()
{
    static const std::array<ReportField, ReportFieldCount> fields{{
        {"stockbillno"_L1, "ID"_L1},
        {"drugname"_L1, "YPMC"_L1},
        {"drugname"_L1, "YPMC"_L1},
        {"apprno"_L1, "PZWH"_L1},
        {"batchno"_L1, "SCPH"_L1},
        {"spec"_L1, "YPGG"_L1},
        {"mfr"_L1, "SCCJ"_L1},
        {"stockdate"_L1, "RQ"_L1},
        {"prepstyle"_L1, "JXMC"_L1},
        {"prodarea"_L1, "SCCJ"_L1},
        {"drugunit"_L1, "JLDW"_L1},
        {"qty"_L1, "SL"_L1},
        {"provider"_L1, "DWMC"_L1},
        {"validity"_L1, "YXQZ"_L1},
    }};
    return fields;
}

QString reportFileName(const QDate &day)
{
    QString date = shortDateText(day);
    for (QChar &c : date) {
        if (u"\\/:*?\"<>|"_s.contains(c))
            c = u'-';
    }
    return u"进货"_s + date + u".XML"_s;
}

struct PurchaseReportWriter::Impl {
    explicit Impl(const QString &path) : file(path), path(path) {}

    [[noreturn]] void fail(const QString &message)
    {
        failed = true;
        throw AppError(message);
    }

    [[noreturn]] void failWriting()
    {
        const int systemError = lastWriteError();
        fail(writeFailureMessage(path, systemError, file.errorString()));
    }

    void check()
    {
        if (failed)
            throw AppError(u"导出已中止"_s);
    }

    void flush()
    {
        if (buffer.size() == 0)
            return;
        if (file.write(buffer.data(), buffer.size()) != buffer.size())
            failWriting();
        buffer.clear();
    }

    // One store column that records are written from.
    struct Column {
        int index = 0;
        FieldKind kind = FieldKind::Text;
        // Dates and decimals repeat (the lines of a bill share its date,
        // many batches their expiry): each distinct value is formatted once.
        // Bounded, so memory stays flat.
        // Kept as the text and as its escaped UTF-8 bytes, ready to copy
        // (empty bytes and bad >= 0 for a text XML cannot carry).
        struct Text {
            QString text;
            QByteArray escaped;
            qsizetype bad = -1;
        };
        QHash<qint64, Text> texts;
        // Texts repeat too: the store's dictionary codes them, and the
        // first cell of each code tells whether its bytes go in as they are
        // or escaped (those few kept escaped, bounded). A code stands for
        // its text within one generation of the dictionary.
        enum class Coded : std::uint8_t { Unknown, AsIs, Escaped };
        std::uint64_t generation = 0;
        std::vector<Coded> coded;
        QHash<std::uint32_t, QByteArray> escaped;
    };

    const Column::Text &numberText(Column &column, qint64 value);
    // appendCell for a text the store codes: looked at once per code.
    qsizetype appendCoded(Column &column, std::uint64_t generation, std::uint32_t code, std::string_view v);
    // The plain text of a cell, as RecordField::text gives it.
    QString cellText(const ColumnStore &rows, int row, Column &column);
    // Appends the escaped text of a cell; -1, or where the character lies
    // that XML cannot carry (in the cell's bytes or UTF-16 units).
    qsizetype appendCell(const ColumnStore &rows, int row, Column &column);
    [[noreturn]] void failCharacter(std::size_t field, const QString &bill, const QString &text);

    ReplacingFile file;
    QString path;
    ByteBuffer buffer;
    std::vector<Column> columns;
    std::array<std::size_t, ReportFieldCount> columnOf{};
    // The start tag of each field, ready to copy.
    std::array<QByteArray, ReportFieldCount> fieldTags;
    qint64 records = 0;
    bool failed = false;
};

const PurchaseReportWriter::Impl::Column::Text &PurchaseReportWriter::Impl::numberText(Column &column,
                                                                                       qint64 value)
{
    if (const auto it = column.texts.constFind(value); it != column.texts.cend())
        return *it;
    if (column.texts.size() >= 4096)
        column.texts.clear();
    QString text;
    if (column.kind == FieldKind::DateTime) {
        // Milliseconds on the Julian day scale, as RecordField reads them.
        std::int64_t day = value / MsecsPerDay;
        std::int64_t ms = value % MsecsPerDay;
        if (ms < 0) {
            --day;
            ms += MsecsPerDay;
        }
        text = dateTimeText(QDate::fromJulianDay(day), QTime::fromMSecsSinceStartOfDay(int(ms)));
    } else {
        text = decimalText(Decimal::fromUnits(value));
    }
    ByteBuffer escaped(4 * text.size() + 16);
    const qsizetype bad = appendXmlEscaped(escaped, text, false);
    return *column.texts.insert(
        value, {text, bad < 0 ? QByteArray(escaped.data(), escaped.size()) : QByteArray(), bad});
}

QString PurchaseReportWriter::Impl::cellText(const ColumnStore &rows, int row, Column &column)
{
    if (rows.isNull(column.index, row))
        return {};
    if (column.kind != FieldKind::Text)
        return numberText(column, rows.number(column.index, row)).text;
    const std::string_view v = rows.text(column.index, row);
    return QString::fromUtf8(v.data(), qsizetype(v.size()));
}

qsizetype PurchaseReportWriter::Impl::appendCell(const ColumnStore &rows, int row, Column &column)
{
    if (rows.isNull(column.index, row))
        return -1;
    if (column.kind != FieldKind::Text) {
        const Column::Text &text = numberText(column, rows.number(column.index, row));
        if (text.bad < 0)
            buffer.append(text.escaped);
        return text.bad;
    }
    const std::string_view v = rows.text(column.index, row);
    const std::uint32_t code = rows.textCode(column.index, row);
    if (code == ColumnStore::NoCode)
        return appendXmlEscapedUtf8(buffer, v.data(), qsizetype(v.size()));
    return appendCoded(column, rows.textGeneration(column.index), code, v);
}

qsizetype PurchaseReportWriter::Impl::appendCoded(Column &column, std::uint64_t generation,
                                                  std::uint32_t code, std::string_view v)
{
    using Coded = Column::Coded;
    if (column.generation != generation) {
        column.generation = generation;
        column.coded.clear();
        column.escaped.clear();
    }
    if (code >= column.coded.size())
        column.coded.resize(std::size_t(code) + 1, Coded::Unknown);
    Coded &known = column.coded[code];
    if (known == Coded::AsIs) {
        buffer.append(v.data(), qsizetype(v.size()));
        return -1;
    }
    if (known == Coded::Escaped) {
        if (const auto it = column.escaped.constFind(code); it != column.escaped.cend()) {
            buffer.append(*it);
            return -1;
        }
    }
    // Escapes only lengthen a text.
    const qsizetype start = buffer.size();
    const qsizetype bad = appendXmlEscapedUtf8(buffer, v.data(), qsizetype(v.size()));
    if (bad >= 0)
        return bad;
    const qsizetype size = buffer.size() - start;
    known = size == qsizetype(v.size()) ? Coded::AsIs : Coded::Escaped;
    if (known == Coded::Escaped) {
        if (column.escaped.size() >= 4096)
            column.escaped.clear();
        column.escaped.insert(code, QByteArray(buffer.data() + start, size));
    }
    return -1;
}

void PurchaseReportWriter::Impl::failCharacter(std::size_t field, const QString &bill, const QString &text)
{
    ByteBuffer scratch(64);
    const qsizetype bad = std::max<qsizetype>(appendXmlEscaped(scratch, text, false), 0);
    const ReportField &f = reportFields()[field];
    fail(u"第%1条记录（单据编号“%2”）的字段“%3”（%4）含有 XML 不能表示的字符 %5"_s.arg(
        QString::number(records + 1), readable(bill), f.name, f.source, codePointText(text, bad)));
}

PurchaseReportWriter::PurchaseReportWriter(const QString &path, const QString &startDate,
                                           const QString &endDate)
    : d(std::make_unique<Impl>(path))
{
    for (const QString *date : {&startDate, &endDate}) {
        ByteBuffer scratch(64);
        const qsizetype bad = appendXmlEscaped(scratch, *date, true);
        if (bad >= 0)
            d->fail(u"报告期间的日期“%1”含有 XML 不能表示的字符 %2"_s.arg(readable(*date),
                                                                          codePointText(*date, bad)));
    }
    for (std::size_t i = 0; i < d->fieldTags.size(); ++i) {
        const QLatin1StringView name = reportFields()[i].name;
        d->fieldTags[i] = "<field name=\"" + QByteArray(name.data(), name.size()) + "\" type=\"string\">";
    }

    // Unbuffered: every failing write shows at once, and nothing waits in a
    // second buffer behind ours.
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        d->failWriting();

    ByteBuffer &out = d->buffer;
    out.append(R"(<?xml version="1.0" encoding="UTF-8"?><Root startDate=")");
    appendXmlEscaped(out, startDate, true);
    out.append(R"(" endDate=")");
    appendXmlEscaped(out, endDate, true);
    out.append(R"("><table name="dynmmon_stock">)");
}

PurchaseReportWriter::~PurchaseReportWriter() = default; // the temporary file goes with it

void PurchaseReportWriter::addRecord(const std::array<QString, ReportFieldCount> &texts)
{
    std::array<QStringView, ReportFieldCount> views;
    std::copy(texts.begin(), texts.end(), views.begin());
    addRecord(views);
}

void PurchaseReportWriter::addRecord(const std::array<QStringView, ReportFieldCount> &texts)
{
    d->check();
    ByteBuffer &out = d->buffer;
    out.append("<record>");
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out.append(d->fieldTags[i]);
        if (appendXmlEscaped(out, texts[i], false) >= 0)
            d->failCharacter(i, texts[0].toString(), texts[i].toString());
        out.append("</field>");
    }
    out.append("</record>");
    ++d->records;
    if (out.size() >= FlushSize)
        d->flush();
}

void PurchaseReportWriter::bind(const RecordQuery &query)
{
    d->columns.clear();
    for (std::size_t i = 0; i < d->columnOf.size(); ++i) {
        const RecordField &field = query.fieldByName(reportFields()[i].source);
        const auto known = std::find_if(d->columns.begin(), d->columns.end(),
                                        [&](const Impl::Column &c) { return c.index == field.index(); });
        d->columnOf[i] = std::size_t(known - d->columns.begin());
        if (known == d->columns.end()) {
            Impl::Column column;
            column.index = field.index();
            column.kind = field.kind();
            d->columns.push_back(std::move(column));
        }
    }
}

void PurchaseReportWriter::addRows(const ColumnStore &rows, int first, int end)
{
    d->check();
    ByteBuffer &out = d->buffer;
    // Where in the buffer each column's text of the current record went: a
    // field that repeats a column ("drugname", "mfr"/"prodarea") copies it.
    // (At most one column per field.)
    std::array<std::pair<qsizetype, qsizetype>, ReportFieldCount> written;
    for (int row = first; row < end; ++row) {
        std::fill(written.begin(), written.end(), std::pair<qsizetype, qsizetype>(-1, 0));
        out.append("<record>");
        for (std::size_t i = 0; i < d->columnOf.size(); ++i) {
            out.append(d->fieldTags[i]);
            const std::size_t c = d->columnOf[i];
            if (const auto [from, size] = written[c]; from >= 0) {
                char *p = out.room(size);
                std::memcpy(p, out.data() + from, std::size_t(size));
                out.commit(p + size);
            } else {
                const qsizetype start = out.size();
                if (d->appendCell(rows, row, d->columns[c]) >= 0)
                    d->failCharacter(i, d->cellText(rows, row, d->columns[d->columnOf[0]]),
                                     d->cellText(rows, row, d->columns[c]));
                written[c] = {start, out.size() - start};
            }
            out.append("</field>");
        }
        out.append("</record>");
        ++d->records;
        if (out.size() >= FlushSize)
            d->flush();
    }
}

void PurchaseReportWriter::commit()
{
    d->check();
    d->buffer.append("</table></Root>\n");
    d->flush();
    if (!d->file.commit())
        d->failWriting();
}

qint64 PurchaseReportWriter::recordCount() const
{
    return d->records;
}

namespace
{

// Puts the cursor back on the first row at the end of an export, also when
// an error ends it early: the grid then shows the first row as the current
// one. The walk itself reads rows by number and leaves the cursor alone, so
// the views bound to the query are not updated per row.
class BackToFirst
{
public:
    explicit BackToFirst(RecordQuery &query) : query_(query) {}
    ~BackToFirst() { query_.first(); }
    BackToFirst(const BackToFirst &) = delete;
    BackToFirst &operator=(const BackToFirst &) = delete;

private:
    RecordQuery &query_;
};

} // namespace

void writePurchaseReport(RecordQuery &query, const QString &path, const QString &startDate,
                         const QString &endDate, WorkThread *thread)
{
    const BackToFirst back(query);
    Progress *progress = currentProgress();
    if (progress)
        progress->setStep(Progress::Activity::Writing, u"报告"_s);
    const int rows = query.rowCount();
    // The rows are only read meanwhile, by number: the walk may run on the
    // work thread while the window paints the same rows.
    runOn(thread, [&] {
        PurchaseReportWriter writer(path, startDate, endDate);
        writer.bind(query);
        for (int row = 0; row < rows; ++row) {
            // Stopped between two records: the writer goes without a trace.
            if (progress) {
                progress->check();
                progress->setCount(row);
            }
            writer.addRows(*query.store(), row, row + 1);
        }
        if (progress) {
            progress->check();
            progress->setCount(rows);
        }
        writer.commit();
    });
}

QString exportPurchaseReport(RecordQuery &query, const QString &folder, const QDate &start, const QDate &end,
                             const QDate &today, WorkThread *thread)
{
    const QString path = QDir(folder).filePath(reportFileName(today));
    writePurchaseReport(query, path, shortDateText(start), shortDateText(end), thread);
    return path;
}
