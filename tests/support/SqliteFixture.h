#pragma once
// Small SQLite databases for tests, written through Qt's SQLite driver.
#include <QString>
#include <QStringList>

// Creates (or extends) the SQLite database at path by running the
// statements in one transaction; throws std::runtime_error with SQLite's
// message when one fails (QTest reports it as the test's failure).
void writeSqliteDatabase(const QString &path, const QStringList &statements);

// Path of the demo database generator program of this build.
QString demoGeneratorPath();

// Runs the demo generator into path with the given seed and line count;
// throws std::runtime_error with its output when it fails.
void generateDemoDatabase(const QString &path, int lines = 300, int seed = 1);
