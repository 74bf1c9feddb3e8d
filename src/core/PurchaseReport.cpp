#include "core/PurchaseReport.h"

#include <QDir>
#include <QSaveFile>
#include <string>

#include "core/AppError.h"
#include "core/RecordQuery.h"
#include "core/Regional.h"

// The markup is written by hand rather than with QXmlStreamWriter: the
// document has one fixed shape, and the library's writer spends about ten
// times the CPU of copying the finished file on its per-call bookkeeping
// (a million purchase lines took several seconds). Qt 6.4's writer also
// emits carriage returns in text raw (a parser would read them back as line
// feeds) and garbles its output on a character XML cannot hold, so its
// escaping could not be used as it is anyway.

namespace {

using namespace Qt::StringLiterals;

// Bytes gathered before they go to the file.
constexpr std::size_t FlushSize = 64 * 1024;

// Whether XML 1.0 can carry the code point (production Char).
bool isXmlChar(char32_t c)
{
    if (c < 0x20)
        return c == 0x9 || c == 0xA || c == 0xD;
    if (c < 0xD800)
        return true;
    if (c < 0xE000)
        return false; // surrogates never stand alone
    if (c < 0x10000)
        return c != 0xFFFE && c != 0xFFFF;
    return c <= 0x10FFFF;
}

void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(char(c));
    } else if (c < 0x800) {
        out.push_back(char(0xC0 | (c >> 6)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(char(0xE0 | (c >> 12)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    } else {
        out.push_back(char(0xF0 | (c >> 18)));
        out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(char(0x80 | (c & 0x3F)));
    }
}

// Appends text as UTF-8 with the escapes that make every parser give it back
// unchanged: markup characters as entities, a carriage return as a character
// reference (a literal one is read as a line feed), and in an attribute also
// tab and line feed (a literal one is read as a blank). Returns the index of
// the first character XML cannot carry, or -1 when all went in.
qsizetype appendEscaped(std::string &out, QStringView text, bool attribute)
{
    const char16_t *p = text.utf16();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        char32_t c = p[i];
        if (c < 0x80) {
            switch (c) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '\r': out += "&#13;"; continue;
            case '"':
                if (attribute) {
                    out += "&quot;";
                    continue;
                }
                break;
            case '\t':
                if (attribute) {
                    out += "&#9;";
                    continue;
                }
                break;
            case '\n':
                if (attribute) {
                    out += "&#10;";
                    continue;
                }
                break;
            default:
                if (c < 0x20)
                    return i;
            }
            out.push_back(char(c));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(p[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), p[i + 1]);
            appendUtf8(out, c);
            ++i;
            continue;
        }
        if (!isXmlChar(c))
            return i;
        appendUtf8(out, c);
    }
    return -1;
}

// A character as "U+0001".
QString codePointText(QStringView text, qsizetype index)
{
    char32_t c = text.at(index).unicode();
    if (QChar::isHighSurrogate(c) && index + 1 < text.size() && QChar::isLowSurrogate(text.at(index + 1).unicode()))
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
        const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text.at(i + 1).unicode());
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
        fail(u"无法写入文件“%1”：%2"_s.arg(QDir::toNativeSeparators(path), file.errorString()));
    }

    void check()
    {
        if (failed)
            throw AppError(u"导出已中止"_s);
    }

    void flush()
    {
        if (buffer.empty())
            return;
        if (file.write(buffer.data(), qint64(buffer.size())) != qint64(buffer.size()))
            failWriting();
        buffer.clear();
    }

    QSaveFile file;
    QString path;
    std::string buffer;
    // The start tag of each field, ready to copy.
    std::array<std::string, ReportFieldCount> fieldTags;
    qint64 records = 0;
    bool failed = false;
};

PurchaseReportWriter::PurchaseReportWriter(const QString &path, const QString &startDate, const QString &endDate)
    : d(std::make_unique<Impl>(path))
{
    for (const QString *date : {&startDate, &endDate}) {
        std::string scratch;
        const qsizetype bad = appendEscaped(scratch, *date, true);
        if (bad >= 0)
            d->fail(u"报告期间的日期“%1”含有 XML 不能表示的字符 %2"_s.arg(readable(*date), codePointText(*date, bad)));
    }
    for (std::size_t i = 0; i < d->fieldTags.size(); ++i) {
        const QLatin1StringView name = reportFields()[i].name;
        d->fieldTags[i] =
            "<field name=\"" + std::string(name.data(), std::size_t(name.size())) + "\" type=\"string\">";
    }
    d->buffer.reserve(FlushSize + 4096);

    // Unbuffered: every failing write shows at once, and nothing waits in a
    // second buffer behind ours.
    if (!d->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        d->failWriting();

    std::string &out = d->buffer;
    out += R"(<?xml version="1.0" encoding="UTF-8"?><Root startDate=")";
    appendEscaped(out, startDate, true);
    out += R"(" endDate=")";
    appendEscaped(out, endDate, true);
    out += R"("><table name="dynmmon_stock">)";
}

PurchaseReportWriter::~PurchaseReportWriter() = default; // QSaveFile drops its temporary file

void PurchaseReportWriter::addRecord(const std::array<QString, ReportFieldCount> &texts)
{
    d->check();
    std::string &out = d->buffer;
    out += "<record>";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        out += d->fieldTags[i];
        const qsizetype bad = appendEscaped(out, texts[i], false);
        if (bad >= 0) {
            const ReportField &field = reportFields()[i];
            d->fail(u"第%1条记录（单据编号“%2”）的字段“%3”（%4）含有 XML 不能表示的字符 %5"_s.arg(
                QString::number(d->records + 1), readable(texts[0]), field.name, field.source,
                codePointText(texts[i], bad)));
        }
        out += "</field>";
    }
    out += "</record>";
    ++d->records;
    if (out.size() >= FlushSize)
        d->flush();
}

void PurchaseReportWriter::commit()
{
    d->check();
    d->buffer += "</table></Root>\n";
    d->flush();
    if (!d->file.commit())
        d->failWriting();
}

qint64 PurchaseReportWriter::recordCount() const
{
    return d->records;
}

namespace {

// Keeps the views of a query from following the cursor during the walk, and
// puts the cursor back on the first row at the end, also when an error ends
// the walk early: the grid then shows the first row as the current one.
class QuietWalk {
public:
    explicit QuietWalk(RecordQuery &query) : query_(query) { query_.disableControls(); }
    ~QuietWalk()
    {
        query_.first();
        query_.enableControls();
    }
    QuietWalk(const QuietWalk &) = delete;
    QuietWalk &operator=(const QuietWalk &) = delete;

private:
    RecordQuery &query_;
};

} // namespace

void writePurchaseReport(RecordQuery &query, const QString &path, const QString &startDate,
                         const QString &endDate)
{
    // Each source field once; the texts of "drugname" and "mfr" are shared
    // with their second use.
    std::array<const RecordField *, ReportFieldCount> sources{};
    std::array<int, ReportFieldCount> firstUse{};
    for (std::size_t i = 0; i < sources.size(); ++i) {
        sources[i] = &query.fieldByName(reportFields()[i].source);
        firstUse[i] = int(i);
        for (std::size_t j = 0; j < i; ++j) {
            if (sources[j] == sources[i]) {
                firstUse[i] = int(j);
                break;
            }
        }
    }

    PurchaseReportWriter writer(path, startDate, endDate);
    {
        const QuietWalk walk(query);
        std::array<QString, ReportFieldCount> texts;
        for (query.first(); !query.eof(); query.next()) {
            for (std::size_t i = 0; i < texts.size(); ++i)
                texts[i] = firstUse[i] == int(i) ? sources[i]->text() : texts[std::size_t(firstUse[i])];
            writer.addRecord(texts);
        }
    }
    writer.commit();
}

QString exportPurchaseReport(RecordQuery &query, const QString &folder, const QDate &start, const QDate &end,
                             const QDate &today)
{
    const QString path = QDir(folder).filePath(reportFileName(today));
    writePurchaseReport(query, path, shortDateText(start), shortDateText(end));
    return path;
}
