#include "core/records/Summarize.h"

#include "core/database/DMForm.h"
#include "core/records/RecordQuery.h"
#include "core/records/RecordSql.h"

void prepareRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from, const QDate *to)
{
    query.setConnection(&FormDM->MainConnection);
    query.close();
    query.setSql({lines.first()});
    for (qsizetype i = 1; i < lines.size(); ++i)
        query.addSql(lines[i]);
    if (from)
        for (const auto &[name, value] : dateRangeParameters(*from, *to))
            query.setParameter(name, value);
}

void runRecordQuery(RecordQuery &query, const QStringList &lines, const QDate *from, const QDate *to)
{
    prepareRecordQuery(query, lines, from, to);
    query.open();
}
