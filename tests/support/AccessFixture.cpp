/*
 * Locates the Access fixture files and the built reader, and holds the expected rows of the
 * purchase, sales and stock queries as pipe-joined ISO text. plainRows turns those rows into the
 * text the program shows under the current regional settings, so tests compare against what the
 * user would see. Call accessFixtureMissing first: it checks the same paths the other functions
 * return.
 */
#include "support/AccessFixture.h"

#include <QDateTime>
#include <QFileInfo>

#include "core/text/Regional.h"
#include "core/text/ValueText.h"
#include "support/TestSupport.h"

QString accessFixture(const QString &name)
{
    return sourcePath(QStringLiteral("../shared/fixtures/access/") + name);
}

QString accessFixtureMissing()
{
    // A missing file of either kind gives the same reason, so a test can skip instead of failing
    // later on an open.
    if (!QFileInfo::exists(accessFixture(QStringLiteral("pharmacy.mdb"))) ||
        !QFileInfo::exists(accessFixture(QStringLiteral("pharmacy-password.mdb"))))
        return QStringLiteral(
            "the Access fixtures (../shared/fixtures/access beside the repository) are missing");
    // isExecutable is also false when the file does not exist, so a build without the reader ends
    // up here.
    if (!QFileInfo(builtAccessReader()).isExecutable())
        return QStringLiteral("tavrel-mdb-reader was not built (libmdb missing)");
    return {};
}

QString builtAccessReader()
{
    return builtProgram(QStringLiteral("src/tavrel-mdb-reader"));
}

const AccessRows &accessPurchaseRows()
{
    // Built once on the first call; every caller gets the same object by reference.
    static const AccessRows rows{
        {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ"},
        {"RK20240101001|2024-01-01|华康医药有限公司|阿莫西林胶囊|0.25g*24粒|胶囊剂|国药准字H00000001|"
         "星河制药有限公司|盒|100|A240101|2026-12-31",
         "RK20240229004|2024-02-29 17:45:30|江南省长河市第一人民医院药剂科联合采购中心华东医药|"
         "维C&E<复合>\"金装\"咀嚼片|60片/瓶|片剂|国食健字G00000003|明湖保健品有限公司|瓶|12.5|C240220|"
         "2025-08-19"}};
    return rows;
}

const AccessRows &accessSalesRows()
{
    static const AccessRows rows{
        {"ID", "RQ", "DWMC", "YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ", "DWBM"},
        {"XS20240108001|2024-01-08|城东社区卫生服务中心|阿莫西林胶囊|0.25g*24粒|胶囊剂|国药准字H00000001|"
         "星河制药有限公司|盒|12.5|A240101|2026-12-31|KH001"}};
    return rows;
}

const AccessRows &accessStockRows()
{
    static const AccessRows rows{
        {"YPMC", "YPGG", "JXMC", "PZWH", "SCCJ", "JLDW", "SL", "SCPH", "YXQZ", "DWMC", "RKRQ"},
        {"阿莫西林胶囊|0.25g*24粒|胶囊剂|国药准字H00000001|星河制药有限公司|盒|84.5|A240101|2026-12-31|"
         "华康医药有限公司|2024-01-01",
         "维C&E<复合>\"金装\"咀嚼片|60片/瓶|片剂|国食健字G00000003|明湖保健品有限公司|瓶|0|C240105|"
         "2025-07-04|江南省长河市第一人民医院药剂科联合采购中心华东医药|2024-01-15 14:30:05",
         "布洛芬缓释胶囊|0.3g*20粒|胶囊剂|国药准字H00000005|星河制药有限公司|盒|40|E240201|2026-01-31|"
         "华康医药有限公司|2024-02-03 09:12:00"}};
    return rows;
}

QStringList plainRows(const AccessRows &expected, const QStringList &fields)
{
    // An empty field list selects every field in the fixture's own order.
    const QStringList names = fields.isEmpty() ? expected.fields : fields;
    QStringList out;
    for (const QString &row : expected.rows) {
        const QStringList values = row.split(QLatin1Char('|'));
        QStringList texts;
        for (const QString &name : names) {
            // A name not among the fixture's fields gives index -1, and value(-1) yields an empty
            // string instead of failing.
            const QString value = values.value(expected.fields.indexOf(name));
            if (name == QLatin1String("RQ") || name == QLatin1String("YXQZ") ||
                name == QLatin1String("RKRQ")) {
                // Values with a time match this pattern; a date-only value such as "2024-01-01"
                // does not, and is read as an ISO date at midnight, so both shapes reach
                // dateTimeText as a QDateTime.
                QDateTime at = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                if (!at.isValid())
                    at = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0));
                texts << dateTimeText(at);
            } else if (name == QLatin1String("SL")) {
                // "12.5" becomes "12,5" under a comma separator; "100" has no point and stays
                // unchanged.
                texts << QString(value).replace(QLatin1Char('.'), regionalSettings().decimalSeparator);
            } else {
                texts << value;
            }
        }
        out << texts.join(QLatin1Char('|'));
    }
    return out;
}
