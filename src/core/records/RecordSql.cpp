/*
 * Builds the query texts of purchases, sales and stock as lists of lines, plus the quoting and
 * date parameters they use. The purchase and sales texts share two closing lines: one keeps only
 * drugs whose Y.BJ is null or not '*', the other keeps only bills with Z.SH equal to 'T' and
 * orders by M.ID,M.XH. Those two texts filter Z.RQ by :rq1 and :rq2, which dateRangeParameters
 * fills.
 */
#include "core/records/RecordSql.h"

namespace
{

// Lines 3 and 4 of the query texts, put together at run time.
QString drugFilterLine()
{
    return QStringLiteral("and (Y.BJ is null or Y.BJ<>") + QuotedStr(QStringLiteral("*")) +
           QStringLiteral(")");
}

QString auditLine()
{
    return QStringLiteral("and Z.SH=") + QuotedStr(QStringLiteral("T")) +
           QStringLiteral(" order by M.ID,M.XH");
}

} // namespace

QString QuotedStr(const QString &text)
{
    QString out = text;
    // Quotes are doubled before the outer pair is added, so the enclosing quotes stay single: O'K
    // becomes 'O''K'.
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QStringList purchaseSql()
{
    return {
        QStringLiteral(
            "select Z.ID,Z.RQ,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ"),
        QStringLiteral("from RKD_ZB Z,RKD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ>=:rq1 "
                       "and Z.RQ<:rq2"),
        drugFilterLine(), auditLine()};
}

QStringList salesSql()
{
    return {
        QStringLiteral(
            "select Z.ID,Z.RQ,Z.DWBM,Z.DWMC,M.YPMC,M.YPGG,M.JXMC,Y.PZWH,M.SCCJ,M.JLDW,M.SL,M.SCPH,M.YXQZ"),
        QStringLiteral("from XSD_ZB Z,XSD_MX M,BM_YP Y where Z.ID=M.ID and M.YPBM=Y.BM and Z.RQ>=:rq1 "
                       "and Z.RQ<:rq2"),
        drugFilterLine(), auditLine()};
}

QueryParameters dateRangeParameters(const QDate &start, const QDate &end)
{
    // The texts compare Z.RQ<:rq2, so rq2 is the day after end: for start day S and end day E,
    // rows run from S 00:00 up to but not including E+1 00:00.
    return {{QStringLiteral("rq1"), start}, {QStringLiteral("rq2"), end.addDays(1)}};
}

QStringList stockSql()
{
    // Has no parameters and no audit line; the aliases give its columns the names the purchase and
    // sales fields use (YPMC, JLDW, SL, DWMC).
    return {
        QStringLiteral("select Y.MC as YPMC,Y.GG as YPGG,Y.JXMC,Y.PZWH,Y.SCCJ,Y.JLDW as JLDW,Z.KCSL as SL,"
                       "Z.SCPH,Z.YXQZ,W.MC as DWMC,Z.RKRQ"),
        QStringLiteral("from KC_KCDTB Z,BM_WLDW W,BM_YP Y where Z.DWBM=W.BM and Z.YPBM=Y.BM"),
        drugFilterLine(), QStringLiteral("order by Z.YPBM,Z.SCPH")};
}
