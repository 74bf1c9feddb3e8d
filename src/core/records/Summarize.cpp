#include "core/records/Summarize.h"

#include "core/database/DMForm.h"
#include "core/records/RecordQuery.h"

void prepareRecordQuery(RecordQuery &query, const QStringList &lines, const QString *from, const QString *to)
{
    query.setConnection(&FormDM->MainConnection);
    query.close();
    query.setSql({lines.first()});
    for (qsizetype i = 1; i < lines.size(); ++i)
        query.addSql(lines[i]);
    if (from) {
        query.setParameter(QStringLiteral("rq1"), *from);
        query.setParameter(QStringLiteral("rq2"), *to);
    }
}

void runRecordQuery(RecordQuery &query, const QStringList &lines, const QString *from, const QString *to)
{
    prepareRecordQuery(query, lines, from, to);
    query.open();
}
