/*
 * Builds the SQLite business database for the record query tests from one list of create and
 * insert statements, and gives the connection string for an Access file. The column types that
 * tests vary go through the `types` map, so the same rows can be stored under different declared
 * types. `extra` statements are appended last, and the whole list goes to writeSqliteDatabase in
 * one call.
 */
#include "support/RecordFixture.h"

#include "support/SqliteFixture.h"

#include "core/database/ConnectionString.h"

void makeBusinessDb(const QString &path, const QHash<QString, QString> &types, const QStringList &extra)
{
    // Keys are "table.column", for example "RKD_MX.SL"; a key not in the map keeps the standard
    // type.
    const auto type = [&](const QString &column, const QString &standard) {
        return types.value(column, standard);
    };
    // The purchase and sales line tables share one layout, so this builder serves both RKD_MX and
    // XSD_MX, each with its own SL and YXQZ overrides keyed by its table name.
    const auto lineTable = [&](const QString &t) {
        return QStringLiteral("create table %1 (ID varchar(16), XH integer, YPBM varchar(10), YPMC "
                              "varchar(40), YPGG varchar(20), JXMC varchar(10), SCCJ varchar(40), JLDW "
                              "varchar(4), SL %2, SCPH varchar(20), YXQZ %3)")
            .arg(t, type(t + ".SL", "decimal(12,2)"), type(t + ".YXQZ", "datetime"));
    };
    // All creates come before the inserts that need them. Rows are inserted out of ID and XH order
    // (R002 before R001, R001's lines as 2, 1, 3, 4), so results come out ordered only if the
    // query sorts them. The cases include a header at 08:00 on the range's last day (R006), one a
    // second before it starts (R007), a negative quantity (R005), a supplier of 30 copies of one
    // CJK character (R002), a stopped drug (Y2, BJ '*'), a drug missing from BM_YP (Y9) and a
    // partner missing from BM_WLDW (W9).
    QStringList sql = {
        "create table BM_YP (BM varchar(10), MC varchar(40), GG varchar(20), JXMC varchar(10), PZWH "
        "varchar(30), SCCJ varchar(40), JLDW varchar(4), BJ char(1))",
        "create table BM_WLDW (BM varchar(15), MC varchar(60))",
        QStringLiteral("create table RKD_ZB (ID varchar(16), RQ %1, DWMC varchar(60), SH char(1))")
            .arg(type("RKD_ZB.RQ", "datetime")),
        lineTable("RKD_MX"),
        "create table XSD_ZB (ID varchar(16), RQ datetime, DWBM varchar(15), DWMC varchar(60), SH char(1))",
        lineTable("XSD_MX"),
        QStringLiteral("create table KC_KCDTB (YPBM varchar(10), DWBM varchar(15), KCSL %1, SCPH "
                       "varchar(20), YXQZ datetime, RKRQ datetime)")
            .arg(type("KC_KCDTB.KCSL", "decimal(12,2)")),
        "insert into BM_YP values ('Y1','阿莫西林胶囊','0.25g*24','胶囊','国药准字H1','华北制药','盒',null)",
        "insert into BM_YP values ('Y2','停用药','1g','片剂','国药准字H2','某厂','瓶','*')",
        "insert into BM_YP values ('Y3','板蓝根颗粒','10g*20','颗粒','国药准字Z3','白云山','袋','N')",
        "insert into BM_WLDW values ('W1','供货商甲')",
        // Headers: audited, not audited, null audit, outside the range.
        QStringLiteral("insert into RKD_ZB values ('R002','2024-01-10 00:00:00','%1','T')")
            .arg(QString(30, QChar(0x4E2D))),
        "insert into RKD_ZB values ('R001','2024-01-05 14:30:05','供货商甲','T')",
        "insert into RKD_ZB values ('R003','2024-01-08 00:00:00','乙','F')",
        "insert into RKD_ZB values ('R004','2024-01-09 00:00:00','丙',null)",
        "insert into RKD_ZB values ('R005','2024-01-31 00:00:00','丁','T')",
        "insert into RKD_ZB values ('R006','2024-01-31 08:00:00','戊','T')",
        "insert into RKD_ZB values ('R007','2023-12-31 23:59:59','己','T')",
        // Lines; SCPH names each line.
        "insert into RKD_MX values ('R001',2,'Y1','阿莫西林胶囊','0.25g*24','胶囊','华北制药','盒',12.5,"
        "'R001-2','2026-06-30 00:00:00')",
        "insert into RKD_MX values ('R001',1,'Y3','板蓝根颗粒',null,'颗粒','白云山','袋',null,'R001-1',null)",
        "insert into RKD_MX values ('R001',3,'Y2','停用药','1g','片剂','某厂','瓶',1,'R001-3','2026-01-01')",
        "insert into RKD_MX values ('R001',4,'Y9','无此药','1g','片剂','某厂','瓶',1,'R001-4','2026-01-01')",
        "insert into RKD_MX values "
        "('R002',1,'Y1','阿莫西林胶囊','0.25g*24','胶囊','A厂厂厂厂厂厂厂厂厂厂厂厂厂"
        "厂厂','盒',100,'R002-1','2026-01-01')",
        "insert into RKD_MX values ('R003',1,'Y1','x','x','x','x','x',1,'R003-1',null)",
        "insert into RKD_MX values ('R004',1,'Y1','x','x','x','x','x',1,'R004-1',null)",
        "insert into RKD_MX values ('R005',1,'Y1','x','x','x','x','x',-2.5,'R005-1',null)",
        "insert into RKD_MX values ('R006',1,'Y1','x','x','x','x','x',1,'R006-1',null)",
        "insert into RKD_MX values ('R007',1,'Y1','x','x','x','x','x',1,'R007-1',null)",
        "insert into XSD_ZB values ('S002','2024-01-20 00:00:00','K2','客户乙','T')",
        "insert into XSD_ZB values ('S001','2024-01-02 00:00:00','K1','客户甲','T')",
        "insert into XSD_ZB values ('S003','2024-01-03 00:00:00','K1','客户甲','F')",
        "insert into XSD_MX values "
        "('S002',1,'Y3','板蓝根颗粒','10g*20','颗粒','白云山','袋',3,'S002-1',null)",
        "insert into XSD_MX values "
        "('S001',1,'Y1','阿莫西林胶囊','0.25g*24','胶囊','华北制药','盒',2,'S001-1',"
        "null)",
        "insert into XSD_MX values ('S001',2,'Y2','停用药','1g','片剂','某厂','瓶',1,'S001-2',null)",
        "insert into XSD_MX values ('S003',1,'Y1','x','x','x','x','x',1,'S003-1',null)",
        // Stock: by drug and batch; a stopped drug, a missing drug and a
        // missing partner are not shown.
        "insert into KC_KCDTB values ('Y3','W1',5,'B2','2026-01-01','2024-01-02')",
        "insert into KC_KCDTB values ('Y1','W1',7.25,'B9','2026-01-01','2024-01-02 09:15:00')",
        "insert into KC_KCDTB values ('Y1','W1',0,'B1',null,'2024-01-01')",
        "insert into KC_KCDTB values ('Y2','W1',1,'B3','2026-01-01','2024-01-01')",
        "insert into KC_KCDTB values ('Y9','W1',1,'B4','2026-01-01','2024-01-01')",
        "insert into KC_KCDTB values ('Y1','W9',1,'B5','2026-01-01','2024-01-01')",
    };
    // Appended after the standard rows, so extra statements can update or delete rows that already
    // exist as well as add new ones.
    sql += extra;
    writeSqliteDatabase(path, sql);
}

QString accessString(const QString &path)
{
    // The path is the only variable part and goes through quotedConnectionValue; the provider and
    // the fixed password attribute make the string open the file as an Access database.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + quotedConnectionValue(path) +
           QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746");
}
