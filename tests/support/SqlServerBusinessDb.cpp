/*
 * Builds the T-SQL that creates and fills the business test database in either text kind, together
 * with the values tests expect back. textColumn and fullText choose the column types and
 * full-length values for a kind, and sqlServerBusinessDb reaches them through two lambdas so that
 * every CREATE and full-length INSERT follows that kind. gbkCut and beyondBmpLines give what
 * fixed-size GBK fields keep. beyondBmpLinesSql alters and fills RKD_MX, so it must run after the
 * statements of sqlServerBusinessDb.
 */
#include "support/SqlServerBusinessDb.h"

namespace
{

// fullText draws characters from here in order. None is ASCII, so gbkCut counts two bytes for
// each.
const QString Pool =
    QStringLiteral("甲乙丙丁戊己庚辛壬癸子丑寅卯辰巳午未申酉戌亥金木水火土日月星辰山川河海风云雷电"
                   "春夏秋冬东南西北天地玄黄宇宙洪荒寒来暑往秋收冬藏闰余成岁律吕调阳");

} // namespace

QString textColumn(TextKind kind, int n)
{
    // NVARCHAR counts characters and the collated VARCHAR counts code page 936 bytes, so the same
    // n holds different text: textColumn(Chinese, 10) holds five Chinese characters.
    return kind == TextKind::National ? QStringLiteral("NVARCHAR(%1)").arg(n)
                                      : QStringLiteral("VARCHAR(%1) COLLATE Chinese_PRC_CI_AS").arg(n);
}

QString fullText(TextKind kind, int n, int seed)
{
    // In VARCHAR each pool character takes two bytes, so only n/2 fit. For Chinese with n=5 and
    // seed 1 this gives Pool[1], Pool[2] and then 'A', five bytes; for National with n=5 it gives
    // Pool[1] to Pool[5].
    const int chinese = kind == TextKind::National ? n : n / 2;
    QString out;
    for (int i = 0; i < chinese; ++i)
        out += Pool.at((seed + i) % Pool.size());
    if (kind == TextKind::Chinese && n % 2)
        out += QLatin1Char('A');
    return out;
}

QString gbkCut(const QString &text, int size)
{
    QString out;
    int used = 0;
    for (const QChar c : text) {
        // ASCII counts one byte and anything else two. For "a" plus three Chinese characters and
        // size 4, the total runs 1, 3, 5, so the loop stops at the third character and keeps "a"
        // and one Chinese character.
        used += c.unicode() < 0x80 ? 1 : 2;
        if (used > size)
            break;
        out += c;
    }
    return out;
}

QStringList sqlServerBusinessDb(TextKind kind, int extraLines)
{
    // Both lambdas capture the kind, so every column type and full-length literal below follows
    // it. full wraps the text as an N'' literal for both kinds.
    const auto t = [kind](int n) { return textColumn(kind, n); };
    const auto full = [kind](int n, int seed) {
        return QStringLiteral("N'") + fullText(kind, n, seed) + QLatin1Char('\'');
    };
    // Placeholders are reused: MC and SCCJ share %2 in BM_YP, and in the line tables JXMC, SCCJ
    // and SCPH reuse %2, %3 and %4. The seeds 1 to 17 start the pool at different characters, so
    // no two full-length values begin alike.
    QStringList sql = {
        QStringLiteral("CREATE TABLE BM_YP (BM %1, MC %2, GG %3, JXMC %4, PZWH %5, SCCJ %2, JLDW %6, BJ %7)")
            .arg(t(10), t(40), t(20), t(10), t(30), t(4), t(1)),
        QStringLiteral("CREATE TABLE BM_WLDW (BM %1, MC %2)").arg(t(15), t(60)),
        QStringLiteral("CREATE TABLE RKD_ZB (ID %1, RQ DATETIME, DWMC %2, SH CHAR(1))").arg(t(16), t(60)),
        QStringLiteral("CREATE TABLE RKD_MX (ID %1, XH INT, YPBM %2, YPMC %3, YPGG %4, JXMC %2, SCCJ %3, "
                       "JLDW %5, SL MONEY, SCPH %4, YXQZ SMALLDATETIME)")
            .arg(t(16), t(10), t(40), t(20), t(4)),
        QStringLiteral("CREATE TABLE XSD_ZB (ID %1, RQ DATETIME2, DWBM %2, DWMC %3, SH CHAR(1))")
            .arg(t(16), t(15), t(60)),
        QStringLiteral("CREATE TABLE XSD_MX (ID %1, XH INT, YPBM %2, YPMC %3, YPGG %4, JXMC %2, SCCJ %3, "
                       "JLDW %5, SL DECIMAL(12,2), SCPH %4, YXQZ DATE)")
            .arg(t(16), t(10), t(40), t(20), t(4)),
        QStringLiteral(
            "CREATE TABLE KC_KCDTB (YPBM %1, DWBM %2, KCSL FLOAT, SCPH %3, YXQZ DATE, RKRQ DATETIME)")
            .arg(t(10), t(15), t(20)),
        // Drugs: Y1 with every text at full length, Y2 marked, Y3 short.
        QStringLiteral("INSERT INTO BM_YP VALUES (N'Y1', %1, %2, %3, %4, %5, %6, NULL)")
            .arg(full(40, 1), full(20, 2), full(10, 3), full(30, 4), full(40, 5), full(4, 6)),
        QStringLiteral("INSERT INTO BM_YP VALUES (N'Y2', N'停用药', N'1g', N'片剂', N'国药准字H2', N'某厂', "
                       "N'瓶', N'*')"),
        QStringLiteral(
            "INSERT INTO BM_YP VALUES (N'Y3', N'板蓝根颗粒', N'10g*20', N'颗粒', N'国药准字Z3', N'白云山', "
            "N'袋', N'N')"),
        QStringLiteral("INSERT INTO BM_WLDW VALUES (N'W1', %1)").arg(full(60, 7)),
        // Purchase headers.
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R001', '2024-01-05 14:30:05', %1, 'T')")
            .arg(full(60, 8)),
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R002', '2024-01-31 00:00:00', N'', 'T')"),
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R003', '2024-01-31 08:00:00', N'戊', 'T')"),
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R004', '2024-01-10 00:00:00', N'丙', 'F')"),
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R005', '2024-01-09 00:00:00', N'丁', NULL)"),
        QStringLiteral("INSERT INTO RKD_ZB VALUES (N'R006', '2023-12-31 23:59:59', N'己', 'T')"),
        // Purchase lines.
        QStringLiteral(
            "INSERT INTO RKD_MX VALUES (N'R001', 1, N'Y1', %1, %2, %3, %4, %5, 12.5, %6, '2026-06-30')")
            .arg(full(40, 9), full(20, 10), full(10, 11), full(40, 12), full(4, 13), full(20, 14)),
        QStringLiteral(
            "INSERT INTO RKD_MX VALUES (N'R001', 2, N'Y3', N'板蓝根颗粒', NULL, N'颗粒', N'', N'袋', NULL, "
            "N'R001-2', NULL)"),
        QStringLiteral(
            "INSERT INTO RKD_MX VALUES (N'R001', 3, N'Y2', N'停用药', N'1g', N'片剂', N'某厂', N'瓶', 1, "
            "N'R001-3', '2026-01-01')"),
        QStringLiteral(
            "INSERT INTO RKD_MX VALUES (N'R002', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', -2.5, N'R002-1', "
            "'2025-12-31 00:00:00')"),
        QStringLiteral("INSERT INTO RKD_MX VALUES (N'R003', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', 1, "
                       "N'R003-1', NULL)"),
        QStringLiteral("INSERT INTO RKD_MX VALUES (N'R004', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', 1, "
                       "N'R004-1', NULL)"),
        QStringLiteral("INSERT INTO RKD_MX VALUES (N'R005', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', 1, "
                       "N'R005-1', NULL)"),
        QStringLiteral("INSERT INTO RKD_MX VALUES (N'R006', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', 1, "
                       "N'R006-1', NULL)"),
        // Sales.
        QStringLiteral("INSERT INTO XSD_ZB VALUES (N'S001', '2024-01-02 00:00:00', %1, %2, 'T')")
            .arg(full(15, 15), full(60, 16)),
        QStringLiteral("INSERT INTO XSD_ZB VALUES (N'S002', '2024-01-03 00:00:00', N'K1', N'客户甲', 'F')"),
        QStringLiteral("INSERT INTO XSD_MX VALUES (N'S001', 1, N'Y1', N'阿莫西林胶囊', N'0.25g*24', N'胶囊', "
                       "N'华北制药', "
                       "N'盒', 3.75, N'S001-1', '2026-03-01')"),
        QStringLiteral("INSERT INTO XSD_MX VALUES (N'S002', 1, N'Y1', N'x', N'x', N'x', N'x', N'x', 1, "
                       "N'S002-1', NULL)"),
        // Stock.
        QStringLiteral(
            "INSERT INTO KC_KCDTB VALUES (N'Y1', N'W1', 7.25, %1, '2026-01-01', '2024-01-02 09:15:00')")
            .arg(full(20, 17)),
        QStringLiteral("INSERT INTO KC_KCDTB VALUES (N'Y2', N'W1', 1, N'B3', '2026-01-01', '2024-01-01')"),
        QStringLiteral("INSERT INTO KC_KCDTB VALUES (N'Y1', N'W9', 1, N'B5', '2026-01-01', '2024-01-01')"),
    };
    if (extraLines > 0) {
        // Many lines from a table of digits joined with itself.
        sql << QStringLiteral("CREATE TABLE DIGITS (D INT)")
            << QStringLiteral("INSERT INTO DIGITS VALUES (0),(1),(2),(3),(4),(5),(6),(7),(8),(9)")
            << QStringLiteral(
                   "INSERT INTO RKD_MX SELECT N'R001', 10 + N, N'Y1', %1, %2, %3, %4, %5, N % 1000, "
                   "N'L' + CAST(N AS NVARCHAR(10)), '2026-06-30' FROM (SELECT A.D + 10 * B.D + 100 * "
                   "C.D + 1000 * E.D + 10000 * F.D + 100000 * G.D AS N FROM DIGITS A, DIGITS B, DIGITS C, "
                   "DIGITS E, DIGITS F, DIGITS G) X WHERE N < %6")
                   .arg(full(40, 9), full(20, 10), full(10, 11), full(40, 12), full(4, 13))
                   .arg(extraLines);
    }
    return sql;
}

const QList<BeyondBmpLine> &beyondBmpLines()
{
    // Built once on the first call through a function-local static, so every caller gets the same
    // list.
    static const QList<BeyondBmpLine> lines = [] {
        // Repeats one code point n times. Each repetition is a surrogate pair, that is, two UTF-16
        // units.
        const auto times = [](char32_t c, int n) {
            QString out;
            for (int i = 0; i < n; ++i)
                out += QString::fromUcs4(&c, 1);
            return out;
        };
        const QString a = QStringLiteral("a");
        // Each entry gives the drug and the unit, then what a 30-byte YPMC and a 4-byte JLDW keep.
        // If each beyond-BMP character counts as one byte, only the third drug overflows: "a" plus
        // 31 is 32 bytes, so 29 remain after "a".
        return QList<BeyondBmpLine>{
            {times(U'\U0001F48A', 20), QStringLiteral("盒"), times(U'\U0001F48A', 20), QStringLiteral("盒")},
            {a + times(U'\U00020000', 16), QStringLiteral("盒"), a + times(U'\U00020000', 16),
             QStringLiteral("盒")},
            {a + times(U'\U0001F600', 31), QStringLiteral("盒"), a + times(U'\U0001F600', 29),
             QStringLiteral("盒")},
            {QStringLiteral("药"), times(U'\U00020000', 4), QStringLiteral("药"), times(U'\U00020000', 4)},
        };
    }();
    return lines;
}

QStringList beyondBmpLinesSql()
{
    // The old widths are too small in UTF-16 units. The third drug is 1 + 31×2 = 63 units against
    // NVARCHAR(40), and the fourth unit is 8 units against NVARCHAR(4).
    QStringList sql = {QStringLiteral("ALTER TABLE RKD_MX ALTER COLUMN YPMC NVARCHAR(100)"),
                       QStringLiteral("ALTER TABLE RKD_MX ALTER COLUMN JLDW NVARCHAR(20)")};
    int number = 4;
    for (const BeyondBmpLine &line : beyondBmpLines())
        sql << QStringLiteral(
                   "INSERT INTO RKD_MX VALUES (N'R001', %1, N'Y1', N'%2', N'x', N'x', N'x', N'%3', 1, "
                   "N'B%1', NULL)")
                   .arg(number++)
                   .arg(line.drug, line.unit);
    return sql;
}
