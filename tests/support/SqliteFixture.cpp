/*
 * Writes SQLite fixtures through a short-lived named Qt connection and runs the demo generator
 * program. Either kind of failure becomes a std::runtime_error.
 */
#include "support/SqliteFixture.h"

#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <atomic>
#include <stdexcept>

void writeSqliteDatabase(const QString &path, const QStringList &statements)
{
    static std::atomic<int> counter{0};
    // Uses a fresh connection name for each call, so repeated or parallel calls never reuse a
    // registered connection.
    const QString name = QStringLiteral("test-fixture-%1").arg(++counter);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            db.transaction();
            QSqlQuery query(db);
            for (const QString &statement : statements) {
                // Stops at the first failing statement; the rollback below then undoes all the
                // earlier ones.
                if (!query.exec(statement)) {
                    error = statement + QStringLiteral(": ") + query.lastError().text();
                    break;
                }
            }
            if (error.isEmpty())
                db.commit();
            else
                db.rollback();
            query.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
}

QString demoGeneratorPath()
{
    return QStringLiteral(TAVREL_BINARY_DIR "/demo/tavrel-demo-db");
}

void generateDemoDatabase(const QString &path, int lines, int seed)
{
    QProcess process;
    // Merging the channels lets readAll below report both standard output and standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(demoGeneratorPath(), {path, QStringLiteral("--seed"), QString::number(seed),
                                        QStringLiteral("--lines"), QString::number(lines)});
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error("demo generator failed: " + process.readAll().toStdString());
}
