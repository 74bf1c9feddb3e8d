/*
 * Builds a demo SQLite database of drug codes, trading partners, purchase and sales documents and
 * stock rows from fixed word lists and one Random seeded with options.seed. writeDemoDatabase
 * opens a Writer on a side file, lets a Generator fill it inside one transaction, then moves the
 * file into place. The Generator constructor makes partners and drugs; write then creates the
 * schema and inserts partners, drugs, purchase documents, sales documents and stock in that order,
 * each step drawing from the same Random. The special documents and stock rows rely on positions
 * makePartners and makeDrugs fix: the two awkward suppliers, KH901 as last customer, drugs_[0]
 * unmarked, drugs_[1] marked and the markup drug last.
 */
#include "DemoDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

// A small generator of its own (splitmix64): the same numbers for a seed on
// every platform and standard library.
class Random
{
public:
    // The seed is the whole state, so equal seeds give equal sequences.
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Returns 0 to n-1 as next() modulo n, and 0 for n <= 0.
    int below(int n) { return n <= 0 ? 0 : int(next() % std::uint64_t(n)); }
    // Inclusive at both ends: between(1, 7) is 1 + below(7), one of 1 to 7.
    int between(int low, int high) { return low + below(high - low + 1); }
    // True for percent of the 100 values below(100) can give, e.g. chance(35) when it gives 0 to
    // 34.
    bool chance(int percent) { return below(100) < percent; }
    // items must not be empty: below(0) yields 0 and index 0 is read.
    template <typename T> const T &pick(const std::vector<T> &items)
    {
        return items[size_t(below(int(items.size())))];
    }

private:
    std::uint64_t state_;
};

// toStdString yields UTF-8, the encoding sqlite3_bind_text is given here.
std::string u8(const QString &text)
{
    return text.toStdString();
}

struct Partner {
    QString code;
    QString name;
};

struct Drug {
    QString code, name, packing, form, approval, maker, unit;
    std::optional<QString> mark; // BJ: "*" or NULL
};

// A line copies the drug's texts instead of only its code, so a line can name a drug that BM_YP
// does not hold.
struct Line {
    QString drugCode, name, packing, form, maker, unit;
    double quantity = 0;
    QString batch;
    QString expiry;
};

struct Document {
    QString id;
    QString date; // ISO text as stored
    Partner partner;
    std::optional<QString> audited; // SH: "T", "F" or NULL
    std::vector<Line> lines;
};

// Inserts bind by column position, so these column orders must match the Drug, Document, Line and
// stock bindings below; KC_KCDTB has no primary key, so repeated rows are allowed.
const char *const schema = R"sql(
create table BM_WLDW (BM varchar(15) primary key, MC varchar(100));
create table BM_YP (BM varchar(15) primary key, MC varchar(30), GG varchar(20), JXMC varchar(10),
  PZWH varchar(30), SCCJ varchar(30), JLDW varchar(4), BJ varchar(1));
create table RKD_ZB (ID varchar(16) primary key, RQ datetime, DWMC varchar(100), SH varchar(1));
create table RKD_MX (ID varchar(16), XH integer, YPBM varchar(15), YPMC varchar(30), YPGG varchar(20),
  JXMC varchar(10), SCCJ varchar(30), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ datetime,
  primary key (ID, XH));
create table XSD_ZB (ID varchar(16) primary key, RQ datetime, DWBM varchar(15), DWMC varchar(100), SH varchar(1));
create table XSD_MX (ID varchar(16), XH integer, YPBM varchar(15), YPMC varchar(30), YPGG varchar(20),
  JXMC varchar(10), SCCJ varchar(30), JLDW varchar(4), SL decimal(12,2), SCPH varchar(20), YXQZ datetime,
  primary key (ID, XH));
create table KC_KCDTB (YPBM varchar(15), DWBM varchar(15), KCSL decimal(12,2), SCPH varchar(20),
  YXQZ datetime, RKRQ datetime);
create index RKD_ZB_RQ on RKD_ZB (RQ);
create index XSD_ZB_RQ on XSD_ZB (RQ);
)sql";

// Base drugs: name, packings, dosage form, unit, approval class.
struct DrugKind {
    const char *name;
    std::vector<const char *> packings;
    const char *form;
    const char *unit;
    char approval; // H chemical, Z traditional
};

const std::vector<DrugKind> drugKinds = {
    {"阿莫西林胶囊", {"0.25g*24粒", "0.5g*20粒"}, "胶囊剂", "盒", 'H'},
    {"头孢克肟片", {"0.1g*6片"}, "片剂", "盒", 'H'},
    {"布洛芬缓释胶囊", {"0.3g*20粒", "0.4g*10粒"}, "胶囊剂", "盒", 'H'},
    {"复方甘草片", {"100片/瓶"}, "片剂", "瓶", 'H'},
    {"板蓝根颗粒", {"10g*20袋", "5g*20袋"}, "颗粒剂", "包", 'Z'},
    {"维生素C片", {"0.1g*100片"}, "片剂", "瓶", 'H'},
    {"感冒灵颗粒", {"10g*9袋"}, "颗粒剂", "盒", 'Z'},
    {"氯雷他定片", {"10mg*6片"}, "片剂", "盒", 'H'},
    {"奥美拉唑肠溶胶囊", {"20mg*14粒"}, "胶囊剂", "盒", 'H'},
    {"阿奇霉素片", {"0.25g*6片"}, "片剂", "盒", 'H'},
    {"硝苯地平缓释片", {"20mg*30片"}, "片剂", "盒", 'H'},
    {"盐酸二甲双胍片", {"0.25g*48片", "0.5g*20片"}, "片剂", "盒", 'H'},
    {"阿司匹林肠溶片", {"100mg*30片"}, "片剂", "盒", 'H'},
    {"葡萄糖注射液", {"250ml:12.5g", "500ml:25g"}, "注射剂", "瓶", 'H'},
    {"氯化钠注射液", {"500ml:4.5g", "100ml:0.9g"}, "注射剂", "瓶", 'H'},
    {"银翘解毒片", {"0.5g*36片"}, "片剂", "盒", 'Z'},
    {"藿香正气水", {"10ml*10支"}, "酊剂", "盒", 'Z'},
    {"六味地黄丸", {"200丸/瓶"}, "丸剂", "瓶", 'Z'},
    {"复方丹参滴丸", {"27mg*180丸"}, "滴丸剂", "瓶", 'Z'},
    {"蒙脱石散", {"3g*10袋"}, "散剂", "盒", 'H'},
    {"红霉素软膏", {"1%:10g"}, "软膏剂", "支", 'H'},
    {"氧氟沙星滴眼液", {"5ml:15mg"}, "滴眼剂", "支", 'H'},
    {"开塞露", {"20ml"}, "灌肠剂", "支", 'H'},
    {"对乙酰氨基酚片", {"0.5g*12片"}, "片剂", "盒", 'H'},
    {"甲硝唑片", {"0.2g*100片"}, "片剂", "瓶", 'H'},
    {"罗红霉素胶囊", {"0.15g*12粒"}, "胶囊剂", "盒", 'H'},
    {"硫酸庆大霉素注射液", {"2ml:8万单位"}, "注射剂", "支", 'H'},
    {"维生素B1片", {"10mg*100片"}, "片剂", "瓶", 'H'},
    {"小儿氨酚黄那敏颗粒", {"6g*10袋"}, "颗粒剂", "盒", 'H'},
    {"牛黄解毒片", {"0.25g*24片"}, "片剂", "盒", 'Z'},
    {"健胃消食片", {"0.8g*32片"}, "片剂", "盒", 'Z'},
    {"阿托伐他汀钙片", {"20mg*7片", "10mg*28片"}, "片剂", "盒", 'H'},
    {"苯磺酸氨氯地平片", {"5mg*28片"}, "片剂", "盒", 'H'},
    {"厄贝沙坦片", {"0.15g*7片"}, "片剂", "盒", 'H'},
    {"缬沙坦胶囊", {"80mg*7粒"}, "胶囊剂", "盒", 'H'},
    {"头孢拉定胶囊", {"0.25g*24粒"}, "胶囊剂", "盒", 'H'},
    {"清热解毒口服液", {"10ml*10支"}, "口服液", "盒", 'Z'},
    {"盐酸氨溴索片", {"30mg*20片"}, "片剂", "盒", 'H'},
};

const std::vector<QString> places = {
    QStringLiteral("长河"), QStringLiteral("青州"), QStringLiteral("临江"), QStringLiteral("安平"),
    QStringLiteral("白水"), QStringLiteral("云溪"), QStringLiteral("梅山"), QStringLiteral("北塘"),
    QStringLiteral("西岭"), QStringLiteral("南湖"), QStringLiteral("江宁"), QStringLiteral("东坪"),
};
const std::vector<QString> tradeWords = {
    QStringLiteral("华康"), QStringLiteral("仁济"), QStringLiteral("广济"), QStringLiteral("同心"),
    QStringLiteral("康源"), QStringLiteral("瑞德"), QStringLiteral("万和"), QStringLiteral("益民"),
    QStringLiteral("和信"), QStringLiteral("泰安"), QStringLiteral("永安"), QStringLiteral("德仁"),
};
const std::vector<QString> makers = {
    QStringLiteral("星河制药有限公司"),     QStringLiteral("青松药业股份有限公司"),
    QStringLiteral("明湖制药厂"),           QStringLiteral("远山药业有限公司"),
    QStringLiteral("瑞丰制药有限公司"),     QStringLiteral("金桥药业有限公司"),
    QStringLiteral("华岭制药股份有限公司"), QStringLiteral("宏远药业有限公司"),
    QStringLiteral("长白山制药厂"),         QStringLiteral("南国药业有限公司"),
};

// The partner names that show how the program copes with awkward texts.
const Partner longSupplier{QStringLiteral("GYS901"),
                           QStringLiteral("江南省长河市医药集团华东区域联合采购中心第三物流配送站")};
const Partner markupSupplier{QStringLiteral("GYS902"), QStringLiteral("\"康&泰\"<华东>医药有限公司")};

// Owns one SQLite connection and every statement it prepared; each SQLite failure becomes a
// std::runtime_error carrying sqlite3_errmsg.
class Writer
{
public:
    explicit Writer(const QString &path)
    {
        // SQLITE_OPEN_CREATE makes the file when it is missing; QFile::encodeName gives the path
        // in local file-name bytes.
        if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
            fail("open");
    }
    ~Writer()
    {
        // Statements are finalized before the close, since SQLite will not close a connection that
        // still has unfinalized statements.
        for (sqlite3_stmt *stmt : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    Writer(const Writer &) = delete;
    Writer &operator=(const Writer &) = delete;

    void exec(const char *sql)
    {
        if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(sql);
    }

    sqlite3_stmt *prepare(const char *sql)
    {
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK)
            fail(sql);
        // Kept so the destructor finalizes it; callers never finalize statements themselves.
        statements_.push_back(stmt);
        return stmt;
    }

    // Binds the values in order and runs the statement once.
    template <typename... Values> void insert(sqlite3_stmt *stmt, const Values &...values)
    {
        // The fold binds the values left to right at 1, 2, 3, matching the ? placeholders, e.g.
        // insert(partner, code, name) puts code at 1 and name at 2.
        int index = 0;
        (bind(stmt, ++index, values), ...);
        if (sqlite3_step(stmt) != SQLITE_DONE)
            fail("insert");
        // Reset so the same statement can be stepped again for the next row, whose binds replace
        // these.
        sqlite3_reset(stmt);
    }

    [[noreturn]] void fail(const char *what) const
    {
        throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db_));
    }

private:
    // SQLITE_TRANSIENT makes SQLite copy the bytes, needed because text is destroyed when bind
    // returns.
    static void bind(sqlite3_stmt *stmt, int index, const QString &value)
    {
        const std::string text = u8(value);
        sqlite3_bind_text(stmt, index, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    }
    static void bind(sqlite3_stmt *stmt, int index, const std::optional<QString> &value)
    {
        if (value)
            bind(stmt, index, *value);
        else
            sqlite3_bind_null(stmt, index);
    }
    // The C++ type picks the overload, so 12.5 binds a double and ++number an integer.
    static void bind(sqlite3_stmt *stmt, int index, int value) { sqlite3_bind_int(stmt, index, value); }
    static void bind(sqlite3_stmt *stmt, int index, double value) { sqlite3_bind_double(stmt, index, value); }

    sqlite3 *db_ = nullptr;
    std::vector<sqlite3_stmt *> statements_;
};

QString isoDay(const QDate &date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// Lines of the special documents below.
constexpr int specialLines = 9;

class Generator
{
public:
    // today_ is fixed before the partners and drugs are made so every date derives from one day;
    // options.today replaces the clock when it is valid.
    explicit Generator(const DemoOptions &options) : options_(options), random_(options.seed)
    {
        today_ = options.today.isValid() ? options.today : QDate::currentDate();
        makePartners();
        makeDrugs();
    }

    void write(Writer &out)
    {
        out.exec(schema);
        sqlite3_stmt *partner = out.prepare("insert into BM_WLDW values (?,?)");
        for (const Partner &p : suppliers_)
            out.insert(partner, p.code, p.name);
        for (const Partner &p : customers_)
            out.insert(partner, p.code, p.name);
        sqlite3_stmt *drug = out.prepare("insert into BM_YP values (?,?,?,?,?,?,?,?)");
        for (const Drug &d : drugs_)
            out.insert(drug, d.code, d.name, d.packing, d.form, d.approval, d.maker, d.unit, d.mark);

        writeDocuments(out, true);
        writeDocuments(out, false);
        writeStock(out);
    }

private:
    void makePartners()
    {
        const std::vector<QString> supplierEnds = {
            QStringLiteral("医药有限公司"), QStringLiteral("药业有限公司"),
            QStringLiteral("医药股份有限公司"), QStringLiteral("医药物流有限公司"),
            QStringLiteral("药品贸易有限公司")};
        // Supplier names cycle through the lists with no random draws; e.g. i = 1 joins places[1],
        // tradeWords[5] and supplierEnds[1] under code GYS002.
        for (int i = 0; i < 24; ++i) {
            const QString name = places[size_t(i) % places.size()] +
                                 tradeWords[size_t(i * 5) % tradeWords.size()] +
                                 supplierEnds[size_t(i) % supplierEnds.size()];
            suppliers_.push_back({QStringLiteral("GYS%1").arg(i + 1, 3, 10, QLatin1Char('0')), name});
        }
        // Appended after GYS001 to GYS024, so suppliers_[0] is GYS001.
        suppliers_.push_back(longSupplier);
        suppliers_.push_back(markupSupplier);

        const std::vector<QString> districts = {QStringLiteral("城东"), QStringLiteral("城西"),
                                                QStringLiteral("城南"), QStringLiteral("城北"),
                                                QStringLiteral("新区")};
        const std::vector<QString> numbers = {QStringLiteral("一"), QStringLiteral("二"),
                                              QStringLiteral("三")};
        // i % 4 picks one of four name patterns, while i / 4 advances the number, district or
        // trade word once every four customers.
        for (int i = 0; i < 60; ++i) {
            const QString &place = places[size_t(i) % places.size()];
            QString name;
            switch (i % 4) {
            case 0:
                name = place + QStringLiteral("市第") + numbers[size_t(i / 4) % numbers.size()] +
                       QStringLiteral("人民医院");
                break;
            case 1:
                name =
                    place + districts[size_t(i / 4) % districts.size()] + QStringLiteral("社区卫生服务中心");
                break;
            case 2:
                name = tradeWords[size_t(i / 4) % tradeWords.size()] + QStringLiteral("堂大药房") + place +
                       QStringLiteral("店");
                break;
            default:
                name = place + tradeWords[size_t(i / 4) % tradeWords.size()] + QStringLiteral("诊所");
                break;
            }
            customers_.push_back({QStringLiteral("KH%1").arg(i + 1, 3, 10, QLatin1Char('0')), name});
        }
        // Pushed last on purpose: specialDocuments takes it through customers_.back().
        customers_.push_back({QStringLiteral("KH901"), QStringLiteral("A&B 诊所 <夜间> \"急诊\"")});
    }

    void makeDrugs()
    {
        int number = 0;
        for (const DrugKind &kind : drugKinds) {
            // Drawn once per kind: 35 in 100 kinds get two rows per packing, each with its own
            // maker, so two packings and makerCount 2 give four codes.
            const int makerCount = 1 + (random_.chance(35) ? 1 : 0);
            for (const char *packing : kind.packings) {
                for (int m = 0; m < makerCount; ++m) {
                    Drug d;
                    // Codes run consecutively from YP0001 across all kinds.
                    d.code = QStringLiteral("YP%1").arg(++number, 4, 10, QLatin1Char('0'));
                    d.name = QString::fromUtf8(kind.name);
                    d.packing = QString::fromUtf8(packing);
                    d.form = QString::fromUtf8(kind.form);
                    d.unit = QString::fromUtf8(kind.unit);
                    // Draws per drug come in a fixed order: maker, year, serial, then the mark
                    // chance; e.g. 'H', 2010 and 42 give "国药准字H20100042".
                    d.maker = random_.pick(makers);
                    // Class letter, year of approval, serial number.
                    d.approval = QStringLiteral("国药准字%1%2%3")
                                     .arg(QLatin1Char(kind.approval))
                                     .arg(random_.between(1995, 2023))
                                     .arg(random_.below(10000), 4, 10, QLatin1Char('0'));
                    // A few drugs are no longer dealt in ("*"); the rest have no mark.
                    if (random_.chance(8))
                        d.mark = QStringLiteral("*");
                    drugs_.push_back(d);
                }
            }
        }
        // Always at least one of each mark, and a name full of markup.
        drugs_[1].mark = QStringLiteral("*");
        // Every kind yields at least one drug, so indexes 0 and 1 exist; specialDocuments and
        // writeStock depend on 0 being unmarked and 1 marked.
        drugs_[0].mark.reset();
        // Built without random draws and pushed last, so drugs_.back() is this drug; its mark
        // stays empty.
        Drug markup;
        markup.code = QStringLiteral("YP%1").arg(++number, 4, 10, QLatin1Char('0'));
        markup.name = QStringLiteral("维C&E<复合>\"金装\"咀嚼片");
        markup.packing = QStringLiteral("60片/瓶");
        markup.form = QStringLiteral("片剂");
        markup.approval = QStringLiteral("国食健字G20150321");
        markup.maker = makers[2];
        markup.unit = QStringLiteral("瓶");
        drugs_.push_back(markup);
    }

    // made is 20 to 240 days before received; the batch is a letter A to H, made as yyMMdd and a
    // number 01 to 99, and expiry is made plus 18, 24 or 36 months.
    Line lineFor(const Drug &d, double quantity, const QDate &received)
    {
        Line line{d.code, d.name, d.packing, d.form, d.maker, d.unit, quantity, {}, {}};
        const QDate made = received.addDays(-random_.between(20, 240));
        line.batch = QStringLiteral("%1%2%3")
                         .arg(QLatin1Char(char('A' + random_.below(8))))
                         .arg(made.toString(QStringLiteral("yyMMdd")))
                         .arg(random_.between(1, 99), 2, 10, QLatin1Char('0'));
        line.expiry =
            isoDay(made.addMonths(random_.pick(std::vector<int>{18, 24, 36}))) + QStringLiteral(" 00:00:00");
        return line;
    }

    Line randomLine(const QDate &day)
    {
        const Drug &d = random_.pick(drugs_);
        // Whole packs mostly, now and then half a pack or a return.
        double quantity = 10.0 * random_.between(1, 50);
        if (random_.chance(5))
            quantity = random_.between(1, 40) + 0.5;
        else if (random_.chance(2))
            quantity = -random_.between(1, 5);
        return lineFor(d, quantity, day);
    }

    // The cases every demo holds, whatever its size: documents at midnight
    // (stored with milliseconds) and at 14:30:05 on the last day, headers
    // not audited, lines of drugs marked "*" or unknown, odd quantities and
    // awkward names.
    std::vector<Document> specialDocuments(bool purchases)
    {
        const QString prefix = purchases ? QStringLiteral("RK") : QStringLiteral("XS");
        const QString day = today_.toString(QStringLiteral("yyyyMMdd"));
        // Ids take today and numbers 9901 to 9904, e.g. RK + yyyyMMdd + 9901.
        auto id = [&](int n) { return prefix + day + QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')); };
        // Purchases use the long and markup suppliers, sales KH901 and KH001.
        const Partner first = purchases ? longSupplier : customers_.back();
        const Partner second = purchases ? markupSupplier : customers_.front();
        const Drug &unmarked = drugs_[0];
        const Drug &discontinued = drugs_[1];
        const Drug &markup = drugs_.back();
        // A copy of drugs_[0] under YP9999, a code the numbering in makeDrugs does not reach, so
        // this line names a drug BM_YP does not hold.
        Drug unknown = unmarked;
        unknown.code = QStringLiteral("YP9999");
        unknown.name = QStringLiteral("清热解毒口服液");
        unknown.packing = QStringLiteral("10ml*10支");
        unknown.form = QStringLiteral("口服液");

        // Four documents with 4 + 3 + 1 + 1 lines, the specialLines taken out of options_.lines.
        std::vector<Document> docs;
        docs.push_back({id(9901),
                        isoDay(today_) + QStringLiteral(" 00:00:00.000"),
                        first,
                        QStringLiteral("T"),
                        {lineFor(unmarked, 0, today_), lineFor(markup, 12.5, today_),
                         lineFor(unmarked, 100, today_), lineFor(unmarked, -2.5, today_)}});
        docs.push_back(
            {id(9902),
             isoDay(today_) + QStringLiteral(" 14:30:05"),
             second,
             QStringLiteral("T"),
             {lineFor(markup, 24, today_), lineFor(discontinued, 30, today_), lineFor(unknown, 36, today_)}});
        docs.push_back({id(9903),
                        isoDay(today_) + QStringLiteral(" 09:15:00"),
                        first,
                        QStringLiteral("F"),
                        {lineFor(unmarked, 40, today_)}});
        docs.push_back({id(9904),
                        isoDay(today_) + QStringLiteral(" 10:20:00"),
                        second,
                        std::nullopt,
                        {lineFor(unmarked, 50, today_)}});
        return docs;
    }

    void writeDocuments(Writer &out, bool purchases)
    {
        // Purchase headers carry only the partner name, sales headers its code too, matching the
        // four columns of RKD_ZB and the five of XSD_ZB.
        sqlite3_stmt *header = purchases ? out.prepare("insert into RKD_ZB values (?,?,?,?)")
                                         : out.prepare("insert into XSD_ZB values (?,?,?,?,?)");
        sqlite3_stmt *line = out.prepare(purchases ? "insert into RKD_MX values (?,?,?,?,?,?,?,?,?,?,?)"
                                                   : "insert into XSD_MX values (?,?,?,?,?,?,?,?,?,?,?)");
        auto writeDocument = [&](const Document &doc) {
            if (purchases)
                out.insert(header, doc.id, doc.date, doc.partner.name, doc.audited);
            else
                out.insert(header, doc.id, doc.date, doc.partner.code, doc.partner.name, doc.audited);
            // XH numbers the lines from 1 within each document.
            int number = 0;
            for (const Line &l : doc.lines)
                out.insert(line, doc.id, ++number, l.drugCode, l.name, l.packing, l.form, l.maker, l.unit,
                           l.quantity, l.batch, l.expiry);
        };

        // Sizes and days first, the days in order, so that document numbers
        // follow the dates.
        const int remaining = std::max(0, options_.lines - specialLines);
        std::vector<int> sizes;
        // Cuts the remaining lines into documents of 1 to 7, clipping the last: for 10, draws of 7
        // then 5 give sizes 7 and 3; fewer than 10 requested lines leave no random documents.
        for (int total = 0; total < remaining;) {
            sizes.push_back(std::min(random_.between(1, 7), remaining - total));
            total += sizes.back();
        }
        std::vector<int> dayOffsets;
        for (size_t i = 0; i < sizes.size(); ++i)
            dayOffsets.push_back(random_.between(0, 730));
        // Largest offset first, so dates run from up to 730 days back toward today.
        std::sort(dayOffsets.begin(), dayOffsets.end(), std::greater<>());

        const QString prefix = purchases ? QStringLiteral("RK") : QStringLiteral("XS");
        QDate current;
        int sequence = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const QDate day = today_.addDays(-dayOffsets[i]);
            // The sequence restarts at 0001 on each new day and counts up within it, so a day's
            // second document ends in 0002.
            sequence = day == current ? sequence + 1 : 1;
            current = day;
            Document doc;
            doc.id = prefix + day.toString(QStringLiteral("yyyyMMdd")) +
                     QStringLiteral("%1").arg(sequence, 4, 10, QLatin1Char('0'));
            // 3 in 100 headers fall at midnight, the rest between 08:00:00 and 18:00:00.
            const int seconds = random_.chance(3) ? 0 : random_.between(8 * 3600, 18 * 3600);
            doc.date = isoDay(day) + QLatin1Char(' ') +
                       QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss"));
            doc.partner = purchases ? random_.pick(suppliers_) : random_.pick(customers_);
            // SH is "T" for rolls 0 to 91, "F" for 92 to 96 and NULL for 97 to 99.
            const int roll = random_.below(100);
            doc.audited = roll < 92   ? std::optional<QString>(QStringLiteral("T"))
                          : roll < 97 ? std::optional<QString>(QStringLiteral("F"))
                                      : std::nullopt;
            for (int k = 0; k < sizes[i]; ++k)
                doc.lines.push_back(randomLine(day));
            writeDocument(doc);
        }
        // The special documents come after every random document of this kind and draw from Random
        // only for their lines.
        for (const Document &doc : specialDocuments(purchases))
            writeDocument(doc);
    }

    void writeStock(Writer &out)
    {
        sqlite3_stmt *stock = out.prepare("insert into KC_KCDTB values (?,?,?,?,?,?)");
        // One stock row per ten requested lines, never fewer than 50: 2000 lines give 200 rows,
        // 100 lines give 50.
        const int rows = std::max(50, options_.lines / 10);
        for (int i = 0; i < rows; ++i) {
            const QDate received = today_.addDays(-random_.between(0, 365));
            const Line l = lineFor(random_.pick(drugs_), 5.0 * random_.between(1, 80), received);
            const QString receivedAt = isoDay(received) + QLatin1Char(' ') +
                                       QTime(0, 0)
                                           .addSecs(random_.between(8 * 3600, 18 * 3600))
                                           .toString(QStringLiteral("HH:mm:ss"));
            out.insert(stock, l.drugCode, random_.pick(suppliers_).code, l.quantity, l.batch, l.expiry,
                       receivedAt);
        }
        // Stock of a drug and of a supplier that are not on file.
        const Line unknownDrug = lineFor(drugs_[0], 12.5, today_);
        // Both rows reuse the batch and expiry of one line for drugs_[0]; YP9999 and GYS999 are
        // codes the generated tables do not contain.
        out.insert(stock, QStringLiteral("YP9999"), suppliers_[0].code, 12.5, unknownDrug.batch,
                   unknownDrug.expiry, isoDay(today_) + QStringLiteral(" 00:00:00"));
        out.insert(stock, drugs_[0].code, QStringLiteral("GYS999"), 100.0, unknownDrug.batch,
                   unknownDrug.expiry, isoDay(today_) + QStringLiteral(" 14:30:05"));
    }

    DemoOptions options_;
    Random random_;
    QDate today_;
    std::vector<Partner> suppliers_;
    std::vector<Partner> customers_;
    std::vector<Drug> drugs_;
};

} // namespace

void writeDemoDatabase(const DemoOptions &options)
{
    const QFileInfo target(options.path);
    // An existing path needs replace, and a folder is refused even with it.
    if (target.exists() && !options.replace)
        throw std::runtime_error(u8(options.path) + " exists; give --replace to replace it");
    if (target.isDir())
        throw std::runtime_error(u8(options.path) + " is a folder");

    const QString partial = options.path + QStringLiteral(".partial");
    // Clears any leftover side file so the new database starts empty.
    QFile::remove(partial);
    try {
        {
            // The inner scope closes the database before the file is removed or renamed.
            Writer out(partial);
            // A file of our own until it is renamed: no journal needed.
            out.exec("pragma journal_mode=off; pragma synchronous=off; begin");
            Generator(options).write(out);
            out.exec("commit");
        }
        // QFile::rename does not overwrite an existing file, so the old one is removed first.
        if (target.exists() && !QFile::remove(options.path))
            throw std::runtime_error("cannot replace " + u8(options.path));
        if (!QFile::rename(partial, options.path))
            throw std::runtime_error("cannot rename " + u8(partial) + " to " + u8(options.path));
    } catch (...) {
        // On any failure the side file is deleted and the exception passed on; the Writer has
        // already closed it during unwinding.
        QFile::remove(partial);
        throw;
    }
}
