// The Access import: the fixture files read into SQLite and compared with
// the rows their contents.md lists; damaged files and a misbehaving reader
// end in a clear error.
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <QtEndian>

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/database/DMForm.h"
#include "core/settings/Settings.h"
#include "core/database/MdbImport.h"
#include "core/records/RecordSql.h"
#include "core/work/Work.h"
#include "core/text/Regional.h"
#include "support/AccessFixture.h"
#include "support/TestSupport.h"

// clang-format off: indented, so that the Windows test build sees the
// POSIX headers as guarded
#ifndef Q_OS_WIN
#include <sys/resource.h>
#include <unistd.h>
#include "support/FileLimit.h"
#endif
// clang-format on

#include <QThread>
#include <cerrno>
#include <csignal>
#include <limits>
#include <atomic>
#include <thread>

namespace
{

QString fixture(const QString &name)
{
    return sourcePath(QStringLiteral("../shared/fixtures/access/") + name);
}

// One cell of mdb-export's CSV: quoted text, or an unquoted value (empty
// for NULL).
struct Cell {
    QString text;
    bool quoted = false;
};

struct ExpectedTable {
    QStringList columns;
    QList<QList<Cell>> rows;
};

QList<Cell> parseCsvLine(const QString &line)
{
    QList<Cell> cells;
    Cell cell;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (inQuotes) {
            if (c == QLatin1Char('"') && i + 1 < line.size() && line.at(i + 1) == QLatin1Char('"')) {
                cell.text += c;
                ++i;
            } else if (c == QLatin1Char('"')) {
                inQuotes = false;
            } else {
                cell.text += c;
            }
        } else if (c == QLatin1Char('"')) {
            inQuotes = cell.quoted = true;
        } else if (c == QLatin1Char(',')) {
            cells.append(cell);
            cell = {};
        } else {
            cell.text += c;
        }
    }
    cells.append(cell);
    return cells;
}

// The tables of contents.md: "## NAME (N rows)", a line of description,
// then the CSV block that mdb-export printed.
QMap<QString, ExpectedTable> expectedTables()
{
    QFile f(fixture(QStringLiteral("contents.md")));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QString text = QString::fromUtf8(f.readAll());
    QMap<QString, ExpectedTable> tables;
    static const QRegularExpression section(
        QStringLiteral("^## (\\w+) \\((\\d+) rows\\)\\n.*?```\\n(.*?)```"),
        QRegularExpression::MultilineOption | QRegularExpression::DotMatchesEverythingOption);
    for (auto it = section.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QStringList lines = m.captured(3).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ExpectedTable t;
        for (const Cell &c : parseCsvLine(lines.takeFirst()))
            t.columns.append(c.text);
        for (const QString &line : lines)
            t.rows.append(parseCsvLine(line));
        if (t.rows.size() == m.captured(2).toInt())
            tables.insert(m.captured(1), t);
    }
    return tables;
}

// "01/15/24 14:30:05" (mdb-export's default form) -> "2024-01-15 14:30:05".
QString isoFromExport(const QString &s)
{
    return QStringLiteral("20%1-%2-%3 %4").arg(s.mid(6, 2), s.left(2), s.mid(3, 2), s.mid(9));
}

QByteArray sha1(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha1);
}

// Imports into a file in dir; returns the error text, or an empty string.
QString importError(const QString &mdbPath, const QTemporaryDir &dir, int stallMs = 10000)
{
    static int n = 0;
    const QString out = dir.filePath(QStringLiteral("out%1.sqlite").arg(++n));
    try {
        AccessImportLimits limits;
        limits.stallMs = stallMs;
        importAccessFile(mdbPath, out, limits);
    } catch (const AppError &e) {
        return e.message().isEmpty() ? QStringLiteral("(empty message)") : e.message();
    }
    return {};
}

// A copy of the fixture with some bytes changed.
QString patchedCopy(const QTemporaryDir &dir, const QString &name,
                    const std::function<void(QByteArray &)> &patch)
{
    QFile in(fixture(QStringLiteral("pharmacy.mdb")));
    in.open(QIODevice::ReadOnly);
    QByteArray bytes = in.readAll();
    patch(bytes);
    const QString path = dir.filePath(name);
    QFile out(path);
    out.open(QIODevice::WriteOnly);
    out.write(bytes);
    return path;
}

QString accessString(const QString &path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
           QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746");
}

constexpr int kPage = 4096;

// The stand-in reader of the tests, which misbehaves as its input says.
QString fakeReader()
{
    return builtProgram(QStringLiteral("tests/platform/helper_fake_mdb_reader"));
}

#ifndef Q_OS_WIN
// Peak resident size of this process so far.
long peakKiB()
{
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The process has ended and been reaped, or is only a zombie.
bool processGone(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return errno == ESRCH;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close > 0 && line.mid(close + 2, 1) == "Z";
}

#endif

// The Access copies in the temporary folder.
QStringList copiesIn(const QString &folder)
{
    return QDir(folder).entryList({QStringLiteral("tavrel-access-*")}, QDir::Files);
}

quint16 le16(const QByteArray &b, qsizetype at)
{
    return static_cast<quint8>(b[at]) | static_cast<quint8>(b[at + 1]) << 8;
}

} // namespace

class TestMdbImport : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!QFileInfo::exists(fixture(QStringLiteral("pharmacy.mdb"))))
            QSKIP("the Access fixtures (../shared/fixtures/access beside the repository) are missing");
        const QString reader = builtAccessReader();
        if (!QFileInfo(reader).isExecutable())
            QSKIP("tavrel-mdb-reader was not built (libmdb missing)");
        setAccessReaderProgram(reader);
        QVERIFY(tmp.isValid());
        // The copies go to a temporary folder of this test's own.
        tempFolder = tmp.filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(tempFolder));
        for (const char *name : {"TMPDIR", "TMP", "TEMP"})
            qputenv(name, QFile::encodeName(QDir::toNativeSeparators(tempFolder)));
        QCOMPARE(QDir(accessCopyFolder()).canonicalPath(), QDir(tempFolder).canonicalPath());
        expected = expectedTables();
        QCOMPARE(expected.size(), 7);
    }

    void copyHoldsEveryRowOfTheFixture_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("no password") << "pharmacy.mdb";
        QTest::newRow("database password") << "pharmacy-password.mdb";
    }
    void copyHoldsEveryRowOfTheFixture()
    {
        QFETCH(QString, file);
        const QString path = fixture(file);
        const QByteArray before = sha1(path);
        {
            const AccessCopy copy = openAccessCopy(path, QStringLiteral("copy"));
            QSqlDatabase db = copy.database();
            for (auto t = expected.cbegin(); t != expected.cend(); ++t) {
                QSqlQuery types(db);
                QVERIFY(types.exec(QStringLiteral("PRAGMA table_info(%1)").arg(t.key())));
                QStringList declared;
                while (types.next())
                    declared.append(types.value(2).toString());
                QCOMPARE(declared.size(), t->columns.size());

                QSqlQuery q(db);
                QVERIFY2(q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid").arg(t.key())),
                         qPrintable(q.lastError().text()));
                for (int c = 0; c < t->columns.size(); ++c)
                    QCOMPARE(q.record().fieldName(c), t->columns[c]);
                int row = 0;
                for (; q.next(); ++row) {
                    QVERIFY(row < t->rows.size());
                    for (int c = 0; c < t->columns.size(); ++c) {
                        const Cell &want = t->rows[row][c];
                        const QVariant got = q.value(c);
                        const QString where =
                            QStringLiteral("%1 row %2 %3").arg(t.key()).arg(row + 1).arg(t->columns[c]);
                        QVERIFY2(got.isNull() == (!want.quoted && want.text.isEmpty()), qPrintable(where));
                        if (got.isNull())
                            continue;
                        const QString &type = declared[c];
                        if (type.startsWith(QLatin1String("VARCHAR")))
                            QCOMPARE(got.toString(), want.text);
                        else if (type == QLatin1String("DATETIME"))
                            QCOMPARE(got.toString(), isoFromExport(want.text));
                        else if (type == QLatin1String("CURRENCY BLOB"))
                            QCOMPARE(got.toString(), want.text); // the exact text, as written
                        else if (type == QLatin1String("DOUBLE"))
                            QCOMPARE(got.toDouble(), want.text.toDouble());
                        else if (type == QLatin1String("INTEGER"))
                            QCOMPARE(got.toLongLong(), want.text.toLongLong());
                        else
                            QFAIL(qPrintable(where + QStringLiteral(": unexpected type ") + type));
                    }
                }
                QCOMPARE(row, t->rows.size());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
        QCOMPARE(sha1(path), before);
    }

    // The declared types give the record fields their kinds: quantities are
    // currency or double (never integer), sizes are the Access sizes.
    void declaredTypes_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("type");
        QTest::newRow("currency quantity") << "RKD_MX"
                                           << "SL"
                                           << "CURRENCY BLOB";
        QTest::newRow("double quantity") << "XSD_MX"
                                         << "SL"
                                         << "DOUBLE";
        QTest::newRow("stock quantity") << "KC_KCDTB"
                                        << "KCSL"
                                        << "CURRENCY BLOB";
        QTest::newRow("long") << "RKD_MX"
                              << "XH"
                              << "INTEGER";
        QTest::newRow("date") << "RKD_ZB"
                              << "RQ"
                              << "DATETIME";
        QTest::newRow("text(60)") << "RKD_ZB"
                                  << "DWMC"
                                  << "VARCHAR(60)";
        QTest::newRow("text(1)") << "BM_YP"
                                 << "BJ"
                                 << "VARCHAR(1)";
    }
    void declaredTypes()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, type);
        {
            const AccessCopy copy =
                openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("types"));
            QSqlDatabase db = copy.database();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT type FROM pragma_table_info('%1') WHERE name = '%2'")
                               .arg(table, column)));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), type);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("types"));
    }

    // Access compares text without regard to letter case; so does the copy,
    // in conditions and joins (and so in ORDER BY too).
    void textComparesWithoutCase_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QString>("result");
        QTest::newRow("condition") << "SELECT group_concat(ID) FROM RKD_ZB WHERE SH = 't'"
                                   << "RK20240101001,RK20240229004";
        QTest::newRow("in list") << "SELECT count(*) FROM BM_YP WHERE BM IN ('yp0001', 'Yp0002')"
                                 << "2";
        QTest::newRow("join") << "SELECT count(*) FROM RKD_ZB Z, RKD_MX M WHERE Z.ID = lower(M.ID)"
                              << "9";
    }
    void textComparesWithoutCase()
    {
        QFETCH(QString, sql);
        QFETCH(QString, result);
        {
            const AccessCopy copy =
                openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("case"));
            QSqlDatabase db = copy.database();
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), result);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("case"));
    }

    // An empty text is not NULL, and blanks at either end stay. The fixture
    // holds neither, so a copy is patched: the null bit of BM_YP.BJ of
    // YP0001 (a zero-length value) is set, and batch "E240201" becomes
    // " 24020 " (same length, so the rows keep their layout).
    void emptyTextAndBlanksAreKept()
    {
        const QString path = patchedCopy(tmp, QStringLiteral("blanks.mdb"), [](QByteArray &b) {
            const QByteArray batch("\xff\xfe"
                                   "E240201",
                                   9);
            for (qsizetype at = 0; (at = b.indexOf(batch, at)) >= 0;)
                b.replace(at, batch.size(),
                          QByteArray("\xff\xfe"
                                     " 24020 ",
                                     9));
            for (qsizetype page = 0; page < b.size(); page += kPage) {
                if (b[page] != 1) // data pages only
                    continue;
                for (int row = 0, rows = le16(b, page + 12); row < rows; ++row) {
                    const int start = le16(b, page + 14 + 2 * row) & 0x1fff;
                    const int end = row == 0 ? kPage : le16(b, page + 12 + 2 * row) & 0x1fff;
                    const QByteArray bytes = b.mid(page + start, end - start);
                    if (le16(bytes, 0) == 8 && bytes.contains(QByteArray("\xff\xfeYP0001", 8)))
                        b[page + end - 1] = static_cast<char>(b[page + end - 1] | 0x80); // BJ: column 7
                }
            }
        });
        {
            const AccessCopy copy = openAccessCopy(path, QStringLiteral("blanks"));
            QSqlDatabase db = copy.database();
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT BJ FROM BM_YP WHERE BM = 'YP0001'")));
            QVERIFY(q.next());
            QVERIFY(!q.value(0).isNull());
            QCOMPARE(q.value(0).toString(), QString());
            QVERIFY(q.exec(QStringLiteral("SELECT BJ FROM BM_YP WHERE BM = 'YP0003'")));
            QVERIFY(q.next());
            QVERIFY(q.value(0).isNull());
            QVERIFY(q.exec(QStringLiteral("SELECT SCPH FROM RKD_MX WHERE ID = 'RK20240203003' AND XH = 1")));
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toString(), QStringLiteral(" 24020 "));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("blanks"));
    }

    void copyIsReadOnlyAndFailureLeavesNoConnection()
    {
        {
            const AccessCopy copy =
                openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("ro"));
            QSqlDatabase db = copy.database();
            QSqlQuery q(db);
            QVERIFY(!q.exec(QStringLiteral("DELETE FROM RKD_ZB")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("ro"));

        const QString broken = patchedCopy(tmp, QStringLiteral("cut.mdb"), [](QByteArray &b) { b.chop(1); });
        QVERIFY_THROWS_EXCEPTION(AppError, openAccessCopy(broken, QStringLiteral("broken")));
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("broken")));
    }

    // A file cut short anywhere is never read as if it were whole.
    void truncatedFileIsAnError()
    {
        const qsizetype size = QFileInfo(fixture(QStringLiteral("pharmacy.mdb"))).size();
        const QList<qsizetype> lengths = {0,          1,          20,         100,        kPage - 1,
                                          kPage,      kPage + 1,  2 * kPage,  3 * kPage,  10 * kPage + 7,
                                          20 * kPage, 25 * kPage, 40 * kPage, 49 * kPage, size - kPage,
                                          size - 1};
        for (qsizetype length : lengths) {
            const QString path = patchedCopy(tmp, QStringLiteral("cut%1.mdb").arg(length),
                                             [length](QByteArray &b) { b.truncate(length); });
            QVERIFY2(!importError(path, tmp).isEmpty(), qPrintable(QString::number(length)));
        }
    }

    // Damage at places that matter is reported, never read as fewer rows.
    void damagedStructureIsAnError_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("value");
        QTest::newRow("signature") << 5 << 0x58;
        QTest::newRow("unknown Jet version") << 0x14 << 0x77;
        QTest::newRow("catalog page type") << 2 * kPage << 0x01;
        QTest::newRow("BM_WLDW definition page type") << 24 * kPage << 0x01;
        QTest::newRow("BM_WLDW fewer rows on its data page") << 26 * kPage + 12 << 0x02;
        QTest::newRow("BM_WLDW more rows than defined") << 24 * kPage + 16 << 0x02;
        QTest::newRow("BM_WLDW fewer rows than defined") << 24 * kPage + 16 << 0x09;
        // Its definition: two text columns, entries from byte 63.
        QTest::newRow("BM_WLDW over 255 columns") << 24 * kPage + 46 << 0x01;
        QTest::newRow("BM_WLDW column of no Access type") << 24 * kPage + 63 << 0x00;
        QTest::newRow("BM_WLDW text of 271 characters") << 24 * kPage + 63 + 24 << 0x02;
    }
    void damagedStructureIsAnError()
    {
        QFETCH(int, offset);
        QFETCH(int, value);
        const QString path = patchedCopy(tmp, QStringLiteral("damaged%1.mdb").arg(offset),
                                         [=](QByteArray &b) { b[offset] = static_cast<char>(value); });
        QVERIFY(!importError(path, tmp).isEmpty());
    }

    // Bytes flipped across the header, catalog, table definitions and data
    // pages: each attempt ends, in an error or in a copy; none crashes or
    // hangs this process. (A flip inside a text value cannot be noticed: Jet
    // pages carry no checksums.)
    void flippedBytesNeverCrashOrHang()
    {
        const QList<int> pages = {0, 1, 2, 17, 24, 26, 28, 30, 48, 50, 51};
        int errors = 0, attempts = 0;
        for (int page : pages) {
            for (int at = 0; at < 256; at += 23) {
                for (int mask : {0xff, 0x80}) {
                    const int offset = page * kPage + (at % 2 ? kPage - 1 - at : at);
                    const QString path = patchedCopy(tmp, QStringLiteral("flip.mdb"), [=](QByteArray &b) {
                        b[offset] = static_cast<char>(b[offset] ^ mask);
                    });
                    const QString error = importError(path, tmp, 5000);
                    ++attempts;
                    if (!error.isEmpty())
                        ++errors;
                }
            }
        }
        qInfo("%d of %d damaged copies gave an error", errors, attempts);
        QVERIFY(errors > 0);
    }

    // Damaged copies that once sent the reader round for ever (mdbtools'
    // catalog parsed the same property record again and again, printing
    // without end and growing), found by changing random bytes: the type of
    // MSysDb changed to "table", so that its properties were parsed, plus
    // one byte inside them. The record tables are whole, so each is read,
    // and quickly, never ended by the stall limit.
    void formerlyEndlessFilesAreReadQuickly_data()
    {
        QTest::addColumn<QString>("patch"); // offset:byte ...
        QTest::newRow("silent, chunk length") << "61118:1 98216:0";
        QTest::newRow("printing, record length") << "61118:1 98262:255";
        QTest::newRow("printing, record type") << "61118:1 98262:1";
        QTest::newRow("silent, record length") << "61118:1 98274:0";
        QTest::newRow("silent, name length") << "61118:1 98292:0";
    }
    void formerlyEndlessFilesAreReadQuickly()
    {
        QFETCH(QString, patch);
        const QString path = patchedCopy(tmp, QStringLiteral("endless.mdb"), [&](QByteArray &b) {
            for (const QString &change : patch.split(QLatin1Char(' ')))
                b[change.section(QLatin1Char(':'), 0, 0).toInt()] =
                    static_cast<char>(change.section(QLatin1Char(':'), 1, 1).toInt());
        });
        QElapsedTimer timer;
        timer.start();
        {
            const AccessCopy copy =
                openAccessCopy(path, QStringLiteral("endless"), AccessImportLimits{10000, {}});
            QSqlDatabase db = copy.database();
            for (auto t = expected.cbegin(); t != expected.cend(); ++t) {
                QSqlQuery q(db);
                QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(t.key())));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toInt(), t->rows.size());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("endless"));
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    }

    // The provider layer opens an Access file through the copy: the record
    // queries' date parameters compare with its dates, and its quantities
    // have the kinds the record fields accept.
    void connectionReadsAccessFile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("no password") << "pharmacy.mdb";
        QTest::newRow("database password") << "pharmacy-password.mdb";
    }
    void connectionReadsAccessFile()
    {
        QFETCH(QString, file);
        useTestRegionalSettings();
        Connection connection;
        connection.open(accessString(fixture(file)));
        QVERIFY(connection.connected());
        const QueryParameters range = dateRangeParameters(QDate(2024, 1, 1), QDate(2024, 2, 29));
        struct Expect {
            const char *table;
            ColumnKind kind;
            int scale;
            QStringList rows;
        };
        const Expect expects[] = {
            // RK20240229004 is dated 17:45:30 on the end day: inside the range.
            {"RKD",
             ColumnKind::Decimal,
             4,
             {"RK20240101001/1", "RK20240101001/2", "RK20240229004/1", "RK20240229004/2"}},
            {"XSD", ColumnKind::Float, -1, {"XS20240108001/1", "XS20240108001/2"}},
        };
        for (const Expect &e : expects) {
            auto result = connection.select(
                QStringLiteral(
                    "select M.ID,M.XH,M.SL from %1_ZB Z,%1_MX M where Z.ID=M.ID and Z.RQ>=:rq1 "
                    "and Z.RQ<:rq2 and Z.SH='T' order by M.ID,M.XH")
                    .arg(QLatin1String(e.table)),
                range);
            QCOMPARE(result.columns.at(2).kind, e.kind);
            QCOMPARE(result.columns.at(2).scale, e.scale);
            QStringList rows;
            while (result.query->next())
                rows << result.query->value(0).toString() + QLatin1Char('/') +
                            result.query->value(1).toString();
            QCOMPARE(rows, e.rows);
        }
        connection.close();

        const QString cut = patchedCopy(tmp, QStringLiteral("cut-for-connection.mdb"),
                                        [](QByteArray &b) { b.truncate(b.size() - kPage); });
        try {
            connection.open(accessString(cut));
            QFAIL("a truncated Access file opened");
        } catch (const AppError &e) {
            QVERIFY2(e.message().contains(QStringLiteral("已损坏")), qPrintable(e.message()));
        }
        QVERIFY(!connection.connected());
    }

    // Summarize's ConnectDatabase on an Access file: the fixture connects; a
    // damaged copy gives its message with the reader's reason.
    void connectDatabaseOnAccessFile_data()
    {
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("message"); // empty: connects
        QTest::newRow("whole") << 0 << "";
        QTest::newRow("last page missing") << kPage << "连接数据库失败！原因：数据表 KC_KCDTB 只读出 0 行";
        QTest::newRow("cut inside a page") << 100 << "连接数据库失败！原因：Access 数据库文件不完整";
    }
    void connectDatabaseOnAccessFile()
    {
        QFETCH(int, cut);
        QFETCH(QString, message);
        const QString path =
            patchedCopy(tmp, QStringLiteral("进货%1.mdb").arg(cut), [cut](QByteArray &b) { b.chop(cut); });
        SettingsFile = std::make_unique<IniSettings>(tmp.filePath(QStringLiteral("Tavrel.ini")));
        SettingsFile->write(keys::SrcDBType, 1);
        SettingsFile->write(keys::SrcDatabaseB, path);
        MessageRecorder recorder;
        TFormDM dm;
        QCOMPARE(ConnectDatabase(), !message.isEmpty());
        QCOMPARE(dm.MainConnection.connected(), message.isEmpty());
        if (message.isEmpty()) {
            QCOMPARE(recorder.all().size(), size_t(0));
        } else {
            QCOMPARE(recorder.all().size(), size_t(1));
            QVERIFY2(recorder.all().front().text.startsWith(message),
                     qPrintable(recorder.all().front().text));
            QCOMPARE(recorder.all().front().caption, QStringLiteral("提示："));
        }
        SettingsFile.reset();
    }

    // Whatever the reader does, the caller gets an AppError with a reason.
    void misbehavingReaderGivesAClearError_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("reason");
        QTest::newRow("crash") << "crash"
                               << "异常终止";
        QTest::newRow("hang") << "hang"
                              << "超时";
        QTest::newRow("garbage") << "garbage"
                                 << "无法识别";
        QTest::newRow("no answer") << "silent"
                                   << "无法识别";
        QTest::newRow("exit code") << "exit3"
                                   << "退出代码 3";
        QTest::newRow("endless line") << "endless"
                                      << "无法识别";
        QTest::newRow("its own reason") << "error"
                                        << "数据表 RKD_MX 的一行无法解析。";
    }
    void misbehavingReaderGivesAClearError()
    {
        QFETCH(QString, mode);
        QFETCH(QString, reason);
#ifdef Q_OS_WIN
        if (mode == QLatin1String("crash"))
            QSKIP("under Wine a crashed program ends with an ordinary exit code (0xF291), so the import "
                  "can only say that the answer was not understood");
#endif
        const QString fake = fakeReader();
        QVERIFY(QFileInfo(fake).isExecutable());
        const QString input = tmp.filePath(mode + QStringLiteral(".mdb"));
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(mode.toUtf8() + '\n');
        f.close();
        setAccessReaderProgram(fake);
        // A short stall limit only where the stall is the point: elsewhere
        // a slow start (Wine's crash handling, say) must not look like one.
        const QString error = importError(input, tmp, mode == QLatin1String("hang") ? 1000 : 20000);
        setAccessReaderProgram(builtAccessReader());
        QVERIFY2(error.contains(reason), qPrintable(error));
    }

    // A reader that prints without end on its error output: the program
    // keeps the first lines for the message and drops the rest as it comes,
    // so its memory stays flat (the flood is 280 MB).
    void floodedErrorOutputIsCapped()
    {
#ifdef Q_OS_WIN
        QSKIP("measures this process's peak resident size through getrusage");
#else
        const QString input = tmp.filePath(QStringLiteral("flood.mdb"));
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("flood\n");
        f.close();
        setAccessReaderProgram(fakeReader());
        const long before = peakKiB();
        const QString error = importError(input, tmp, 60000);
        setAccessReaderProgram(builtAccessReader());
        QVERIFY2(error.contains(QStringLiteral("异常终止")) &&
                     error.contains(QLatin1String("type 000000001.")) &&
                     !error.contains(QLatin1String("type 000000006.")),
                 qPrintable(error));
        QVERIFY2(peakKiB() - before < 40 * 1024,
                 qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakKiB() - before)));
#endif
    }

    // The program is killed while its reader works: the reader goes with
    // it (and ran with its memory capped). tavrel-export runs from a copy with a stalling stand-in reader
    // beside it, which writes its process id to a file.
    void killedProgramLeavesNoReader()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals and /proc; under Windows the reader's job object ends it");
#else
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString program = folder.filePath(QStringLiteral("tavrel-export"));
        const QString reader = folder.filePath(QStringLiteral("tavrel-mdb-reader"));
        QVERIFY(QFile::copy(QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-export"), program));
        QVERIFY(QFile::copy(fakeReader(), reader));
        const QString pidFile = folder.filePath(QStringLiteral("reader.pid"));
        const QString input = folder.filePath(QStringLiteral("stalls.mdb"));
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\0\1\0\0Standard Jet DB\n", 20) + "hang\n" + pidFile.toUtf8() + '\n');
        f.close();
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 1);
            ini.write(keys::SrcDatabaseB, input);
        }
        QProcess exporter;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        exporter.setProcessEnvironment(env);
        exporter.start(program, {QStringLiteral("--period"), QStringLiteral("上月")});
        QVERIFY(exporter.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(pidFile), 20000);
        QFile pf(pidFile);
        QVERIFY(pf.open(QIODevice::ReadOnly));
        const qint64 readerPid = pf.readAll().trimmed().toLongLong();
        QVERIFY(readerPid > 0);
        QVERIFY(!processGone(readerPid));
        // Its address space is capped, as the last net for a runaway.
        QFile limits(QStringLiteral("/proc/%1/limits").arg(readerPid));
        QVERIFY(limits.open(QIODevice::ReadOnly));
        static const QRegularExpression addressSpace(QStringLiteral("Max address space +1073741824 "));
        QVERIFY(QString::fromLatin1(limits.readAll()).contains(addressSpace));

        ::kill(static_cast<pid_t>(exporter.processId()), SIGKILL);
        QVERIFY(exporter.waitForFinished(10000));
        QElapsedTimer waited;
        waited.start();
        while (!processGone(readerPid) && waited.elapsed() < 1000)
            QTest::qWait(20);
        const bool gone = processGone(readerPid);
        if (!gone)
            ::kill(static_cast<pid_t>(readerPid), SIGKILL);
        QVERIFY2(gone, "the reader outlived the killed program by a second");
#endif
    }

    // The range holds whole days on an Access file too: the Date/Time of
    // bill RK20240229004 (17:45:30 on 29 February in the fixture) moved to
    // instants around the bounds, read through the reader, on a whole copy
    // and on the copy reduced for the run's dates, under a format with
    // four-digit years and one with two.
    void wholeDaysOnAccess_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QDate>("from");
        QTest::addColumn<QDate>("to");
        QTest::addColumn<bool>("in");
        const QDate from(2024, 1, 5), to(2024, 1, 12);
        QTest::newRow("day before, last second") << QDateTime(QDate(2024, 1, 4), QTime(23, 59, 59)) << from << to
                                                 << false;
        QTest::newRow("start day, midnight") << QDateTime(from, QTime(0, 0)) << from << to << true;
        QTest::newRow("end day, midnight") << QDateTime(to, QTime(0, 0)) << from << to << true;
        QTest::newRow("end day, midday") << QDateTime(to, QTime(12, 0)) << from << to << true;
        QTest::newRow("end day, last second") << QDateTime(to, QTime(23, 59, 59)) << from << to << true;
        QTest::newRow("day after, midnight") << QDateTime(QDate(2024, 1, 13), QTime(0, 0)) << from << to << false;
        QTest::newRow("2030 in January 2030") << QDateTime(QDate(2030, 1, 15), QTime(10, 0)) << QDate(2030, 1, 1)
                                              << QDate(2030, 1, 31) << true;
        QTest::newRow("1930 not in January 2030") << QDateTime(QDate(1930, 1, 15), QTime(10, 0))
                                                  << QDate(2030, 1, 1) << QDate(2030, 1, 31) << false;
    }
    void wholeDaysOnAccess()
    {
        QFETCH(QDateTime, at);
        QFETCH(QDate, from);
        QFETCH(QDate, to);
        QFETCH(bool, in);
        // A Jet date-time: days since 1899-12-30, the time as the fraction.
        const auto jet = [](const QDateTime &t) {
            const double days = double(QDate(1899, 12, 30).daysTo(t.date())) + t.time().msecsSinceStartOfDay() / 86400000.0;
            QByteArray bytes(8, '\0');
            qToLittleEndian(days, bytes.data());
            return bytes;
        };
        const QByteArray stored = jet(QDateTime(QDate(2024, 2, 29), QTime(17, 45, 30)));
        const QString path = patchedCopy(tmp, QStringLiteral("bounds-%1.mdb").arg(QTest::currentDataTag()),
                                         [&](QByteArray &b) {
                                             const qsizetype i = b.indexOf(stored); // RKD_ZB's data page
                                             if (i >= 0)
                                                 b.replace(i, 8, jet(at));
                                         });
        const QString sql = purchaseSql().join(u' ');
        const QueryParameters range = dateRangeParameters(from, to);
        const auto restore = qScopeGuard([] { useTestRegionalSettings(); });
        for (const char *locale : {"zh_CN", "de_DE"}) {
            setRegionalSettings(RegionalSettings::fromLocale(QLocale(QLatin1String(locale))));
            for (const bool reduced : {false, true}) {
                Connection c;
                if (reduced)
                    c.setAccessQueries({sql}, range);
                c.open(accessString(path));
                auto result = c.select(sql, range);
                QStringList ids;
                while (result.query->next())
                    ids << result.query->value(0).toString();
                QVERIFY2(ids.contains(QStringLiteral("RK20240229004")) == in,
                         qPrintable(QStringLiteral("%1, %2 copy: %3").arg(QLatin1String(locale), reduced ? "reduced" : "whole", ids.join(u' '))));
            }
        }
    }

    // Given the queries' dates, the copy leaves out what no query can
    // select: purchase and sales headers outside the range or not audited,
    // and their lines. Every query gives on it what it gives on a whole
    // copy, errors included.
    void copyLeavesOutRowsNoQueryCanSelect_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("headers"); // purchase headers in the copy
        QTest::newRow("both audited headers") << "2024-01-01" << "2024-03-01" << 2;
        QTest::newRow("the day of the unaudited one") << "2024-01-15" << "2024-01-15" << 0;
        QTest::newRow("first day, at midnight") << "2024-01-01" << "2024-01-01" << 1;
        QTest::newRow("end day whole: its bill at 17:45:30 in") << "2024-02-28" << "2024-02-29" << 1;
        QTest::newRow("the day before that bill") << "2024-02-28" << "2024-02-28" << 0;
        QTest::newRow("a year before") << "2023-01-01" << "2023-12-31" << 0;
        QTest::newRow("not a date: nothing left out") << "2024-13-45" << "2024-02-29" << 4;
    }
    void copyLeavesOutRowsNoQueryCanSelect()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, headers);
        const QStringList selects = {purchaseSql().join(u' '), salesSql().join(u' '), stockSql().join(u' ')};
        // Dates as the window binds them; a text that is no date as text.
        const QDate fromDate = QDate::fromString(from, Qt::ISODate), toDate = QDate::fromString(to, Qt::ISODate);
        const QueryParameters range =
            fromDate.isValid() && toDate.isValid()
                ? dateRangeParameters(fromDate, toDate)
                : QueryParameters{{QStringLiteral("rq1"), from}, {QStringLiteral("rq2"), to}};
        if (QByteArray(QTest::currentDataTag()) == "both audited headers") {
            // The conditions are the purchase query's own.
            QStringList reductions;
            for (const QString &a : readerArguments(accessTablesOf({selects[0]}, range)))
                if (a.contains(QRegularExpression(QStringLiteral("^\\w+[?!<]"))))
                    reductions << a;
            QCOMPARE(reductions, (QStringList{
                                     "RKD_ZB?(\"RQ\" >= '2024-01-01') and (\"RQ\" < '2024-03-02') and "
                                     "(\"SH\" = 'T')",
                                     "RKD_ZB!RQ",
                                     "RKD_MX<ID=RKD_ZB.ID",
                                     "BM_YP?(( \"BJ\" is null or \"BJ\" <> '*' ))",
                                 }));
        }
        Connection whole;
        whole.open(accessString(fixture(QStringLiteral("pharmacy.mdb"))));
        Connection reduced;
        reduced.setAccessQueries(selects, range);
        reduced.open(accessString(fixture(QStringLiteral("pharmacy.mdb"))));
        const auto rows = [&range](Connection &c, const QString &sql) {
            QStringList out;
            try {
                auto result = c.select(sql, sql.contains(QLatin1String(":rq1")) ? range : QueryParameters{});
                while (result.query->next()) {
                    QStringList values;
                    for (int i = 0; i < result.query->record().count(); ++i)
                        values << result.query->value(i).toString();
                    out << values.join(u'|');
                }
            } catch (const AppError &e) {
                out << QStringLiteral("error: ") + e.message();
            }
            return out;
        };
        for (const QString &select : selects)
            QCOMPARE(rows(reduced, select), rows(whole, select));
        QCOMPARE(rows(reduced, QStringLiteral("select count(*) from RKD_ZB")),
                 QStringList{QString::number(headers)});
        if (headers < 4)
            QCOMPARE(rows(reduced, QStringLiteral("select count(*) from RKD_MX M where not exists "
                                                  "(select 1 from RKD_ZB Z where Z.ID = M.ID)")),
                     QStringList{QStringLiteral("0")});
    }

    // A key that holds U+0000 matches in the reduced copy as SQLite's
    // NOCASE matches it in the whole one, which stops at the U+0000: the
    // line "RKN\0B" belongs to the header "RKN\0A", "RKN\0AX" to none.
    void keysWithNulMatchAsInTheWholeCopy()
    {
        const QString mdb = sourcePath(QStringLiteral("tests/fixtures/access/nul-key.mdb"));
        const QString sql = purchaseSql().join(u' ');
        const QueryParameters range = {{QStringLiteral("rq1"), QStringLiteral("2024-01-10")},
                                       {QStringLiteral("rq2"), QStringLiteral("2024-01-11")}};
        const auto batches = [&](Connection &c) {
            QStringList out;
            auto result = c.select(sql, range);
            while (result.query->next())
                out << result.query->value(QStringLiteral("SCPH")).toString();
            return out;
        };
        Connection whole;
        whole.open(accessString(mdb));
        QCOMPARE(batches(whole), QStringList{QStringLiteral("NUL1")});
        Connection reduced;
        reduced.setAccessQueries({sql}, range);
        reduced.open(accessString(mdb));
        QCOMPARE(batches(reduced), QStringList{QStringLiteral("NUL1")});
    }

    // The three record queries name the tables, columns and keys that the
    // copy holds; the copy lies in the temporary folder under the program's
    // process id, the queries read it in place, and it goes when the
    // connection closes, fails or is stopped.
    void copyHoldsWhatTheQueriesReadAndGoes()
    {
        const AccessTables tables =
            accessTablesOf({purchaseSql().join(u' '), salesSql().join(u' '), stockSql().join(u' ')});
        QStringList plan;
        for (const AccessTable &t : tables) {
            QStringList keys;
            for (const QStringList &k : t.keys)
                keys << k.join(u',');
            plan << t.name + QLatin1Char('(') + t.columns.join(u',') + QStringLiteral(") keys ") +
                        keys.join(u' ');
        }
        QCOMPARE(plan, (QStringList{
                           "RKD_ZB(ID,RQ,DWMC,SH) keys ID",
                           "RKD_MX(YPMC,YPGG,JXMC,SCCJ,JLDW,SL,SCPH,YXQZ,ID,YPBM,XH) keys ID,XH",
                           "BM_YP(PZWH,BM,BJ,MC,GG,JXMC,SCCJ,JLDW) keys BM",
                           "XSD_ZB(ID,RQ,DWBM,DWMC,SH) keys ID",
                           "XSD_MX(YPMC,YPGG,JXMC,SCCJ,JLDW,SL,SCPH,YXQZ,ID,YPBM,XH) keys ID,XH",
                           "KC_KCDTB(KCSL,SCPH,YXQZ,RKRQ,DWBM,YPBM) keys YPBM,SCPH",
                           "BM_WLDW(MC,BM) keys BM",
                       }));

        Connection connection;
        connection.setAccessQueries({purchaseSql().join(u' ')});
        connection.open(accessString(fixture(QStringLiteral("pharmacy.mdb"))));
        const QStringList copies = copiesIn(tempFolder);
        QCOMPARE(copies.size(), 1);
        QVERIFY2(copies[0].contains(
                     QStringLiteral(".sqlite.tavrel-tmp-%1-").arg(QCoreApplication::applicationPid())),
                 qPrintable(copies[0]));
        {
            const QueryParameters range = dateRangeParameters(QDate(2024, 1, 1), QDate(2024, 2, 29));
            auto result = connection.select(purchaseSql().join(u' '), range);
            QStringList rows;
            while (result.query->next())
                rows << result.query->value(0).toString() + QLatin1Char('/') +
                            result.query->value(3).toString();
            QCOMPARE(rows, (QStringList{"RK20240101001/阿莫西林胶囊", "RK20240229004/维C&E<复合>\"金装\"咀嚼片"}));
            // The plan shows the keys at work: no temporary sort, the
            // lines in key order, their header found through its key.
            auto explain =
                connection.select(QStringLiteral("explain query plan ") + purchaseSql().join(u' '), range);
            QStringList steps;
            while (explain.query->next())
                steps << explain.query->value(3).toString();
            QVERIFY2(!steps.join(u';').contains(QLatin1String("TEMP B-TREE")), qPrintable(steps.join(u';')));
            QVERIFY2(steps.join(u';').contains(QLatin1String("RKD_MX_key1")) &&
                         steps.join(u';').contains(QLatin1String("RKD_ZB_key1")),
                     qPrintable(steps.join(u';')));
            auto names = connection.select(
                QStringLiteral("select group_concat(name) from sqlite_master where type='table'"));
            QVERIFY(names.query->next());
            QCOMPARE(names.query->value(0).toString(), QStringLiteral("RKD_ZB,RKD_MX,BM_YP"));
        }
        connection.close();
        QCOMPARE(copiesIn(tempFolder), QStringList());

        const QString cut =
            patchedCopy(tmp, QStringLiteral("cut-for-temp.mdb"), [](QByteArray &b) { b.chop(100); });
        QVERIFY_THROWS_EXCEPTION(AppError, connection.open(accessString(cut)));
        QCOMPARE(copiesIn(tempFolder), QStringList());

        AccessImportLimits stop;
        stop.cancelled = [] { return true; };
        QVERIFY_THROWS_EXCEPTION(Cancelled, openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")),
                                                           QStringLiteral("stopped"), stop));
        QCOMPARE(copiesIn(tempFolder), QStringList());
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("stopped")));
    }

    // Copies made side by side, a reader each: each holds its own tables
    // and the first one's connection finds them all.
    void copiesSideBySide()
    {
        const QString mdb = fixture(QStringLiteral("pharmacy.mdb"));
        const AccessTables all = accessTablesOf({purchaseSql().join(u' '), salesSql().join(u' ')});
        const auto only = [&all](const QStringList &names) {
            AccessTables set;
            for (const AccessTable &t : all)
                if (names.contains(t.name))
                    set.append(t);
            return set;
        };
        {
            AccessCopy copy = openAccessCopies(mdb, QStringLiteral("sides"), {},
                                               {only({"RKD_ZB", "RKD_MX", "BM_YP"}), only({"XSD_ZB", "XSD_MX", "BM_YP"})});
            QCOMPARE(copy.fileCount(), 2);
            QCOMPARE(copiesIn(tempFolder).size(), 2);
            QSqlQuery q(copy.database());
            QVERIFY(q.exec(QStringLiteral("select (select count(*) from RKD_MX), (select count(*) from XSD_MX)")));
            QVERIFY(q.next());
            QVERIFY(q.value(0).toInt() > 0 && q.value(1).toInt() > 0);
        }
        QCOMPARE(copiesIn(tempFolder), QStringList());

        // A damaged file fails the readers, a cancel ends them: a message or
        // Cancelled, and neither a copy, a reader nor a connection is left.
        const QList<AccessTables> sets{only({"RKD_ZB", "RKD_MX"}), only({"XSD_ZB", "XSD_MX"})};
        const QString cut =
            patchedCopy(tmp, QStringLiteral("cut-side-by-side.mdb"), [](QByteArray &b) { b.chop(100); });
        QVERIFY_THROWS_EXCEPTION(AppError, openAccessCopies(cut, QStringLiteral("sides"), {}, sets));
        AccessImportLimits stop;
        stop.cancelled = [] { return true; };
        QVERIFY_THROWS_EXCEPTION(Cancelled, openAccessCopies(mdb, QStringLiteral("sides"), stop, sets));
        QCOMPARE(copiesIn(tempFolder), QStringList());
        QCOMPARE(readerProcesses(), 0);
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("sides")));
    }

    // Copies of programs that no longer run (killed hard) are removed at the
    // next import; those of running programs stay, and so does every file
    // without the program's mark, however like a copy its name looks.
    void leftoversOfEndedProgramsAreRemoved()
    {
        QProcess ended;
        ended.start(fakeReader(), {});
        QVERIFY(ended.waitForFinished(10000));
        const qint64 gonePid = ended.processId() > 0 ? ended.processId() : 999999;
        const QString hang = tmp.filePath(QStringLiteral("hang-only.mdb"));
        QFile h(hang);
        QVERIFY(h.open(QIODevice::WriteOnly));
        h.write("hang\n");
        h.close();
        QProcess running;
        running.start(fakeReader(), {hang, tmp.filePath(QStringLiteral("unused.sqlite"))});
        QVERIFY(running.waitForStarted());
        const QString marked = QStringLiteral("tavrel-access-999.sqlite.tavrel-tmp-%1-Ab12Cd");
        const QString mine = marked.arg(QCoreApplication::applicationPid());
        const QString dead = marked.arg(gonePid);
        const QString alive = marked.arg(running.processId());
        const QStringList others = {QStringLiteral("tavrel-access-%1-1.sqlite").arg(gonePid),
                                    QStringLiteral("tavrel-access-notes.txt")};
        for (const QString &name : QStringList{mine, dead, alive} + others) {
            QFile f(QDir(tempFolder).filePath(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        {
            const AccessCopy copy =
                openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("next"));
            QCOMPARE(copiesIn(tempFolder).size(), 5);
            QVERIFY(!copiesIn(tempFolder).contains(dead));
        }
        running.kill();
        running.waitForFinished();
        QCOMPARE(removeAccessLeftovers(), 1);
        QStringList kept = QStringList{mine} + others;
        kept.sort(Qt::CaseInsensitive);
        QCOMPARE(copiesIn(tempFolder), kept);
        for (const QString &name : kept)
            QFile::remove(QDir(tempFolder).filePath(name));
    }

    // The copy keeps a Currency's every digit: the largest value Jet holds
    // (2^63 - 1 ten-thousandths) and the smallest, in a patched fixture
    // (every quantity 100 and 12.5, as those of RK20240101001/1 and /2).
    void currencyKeepsEveryDigit()
    {
        const QString path = patchedCopy(tmp, QStringLiteral("currency.mdb"), [](QByteArray &b) {
            const auto put = [&b](qint64 from, qint64 to) {
                const QByteArray was(reinterpret_cast<const char *>(&from), 8);
                QVERIFY(b.contains(was));
                b.replace(was, QByteArray(reinterpret_cast<const char *>(&to), 8));
            };
            put(1000000, std::numeric_limits<qint64>::max());
            put(125000, std::numeric_limits<qint64>::min());
        });
        useTestRegionalSettings();
        Connection connection;
        connection.open(accessString(path));
        auto result = connection.select(
            QStringLiteral("select M.SL from RKD_MX M where M.ID='RK20240101001' order by M.XH"));
        QCOMPARE(result.columns.at(0).kind, ColumnKind::Decimal);
        QCOMPARE(result.columns.at(0).precision, 19);
        QCOMPARE(result.columns.at(0).scale, 4);
        QStringList values;
        while (result.query->next())
            values << result.query->value(0).toString();
        QCOMPARE(values, (QStringList{"922337203685477.5807", "-922337203685477.5808"}));
    }

    // Many values that name one long-value chain would each be copied in
    // full: the reader's output is bounded by the file's size. A patched
    // fixture: BM_YP's MC, PZWH and SCCJ become memo columns whose values
    // all name one chain of 12 pages appended to the file (about 64 KiB of
    // text each), and BM_YP's data page holds `rows` copies of YP0001's row.
    // One row reads (so the file is sound but for the sharing); a full page
    // (36 rows, 7 MB of text from a 256 KiB file without the bound) is a
    // damaged file, and no copy is left.
    void sharedLongValueIsBoundedByTheFileSize_data()
    {
        QTest::addColumn<bool>("fullPage");
        QTest::newRow("one row") << false;
        QTest::newRow("a page of rows") << true;
    }
    void sharedLongValueIsBoundedByTheFileSize()
    {
        QFETCH(bool, fullPage);
        const auto put16 = [](QByteArray &b, qsizetype at, quint32 v) {
            b[at] = static_cast<char>(v & 0xff);
            b[at + 1] = static_cast<char>(v >> 8 & 0xff);
        };
        const auto put32 = [&](QByteArray &b, qsizetype at, quint32 v) {
            put16(b, at, v & 0xffff);
            put16(b, at + 2, v >> 16);
        };
        const auto le32 = [](const QByteArray &b, qsizetype at) {
            return quint32(le16(b, at)) | quint32(le16(b, at + 2)) << 16;
        };
        constexpr int kChainPages = 12;
        bool patched = false;
        const QString path = patchedCopy(tmp, QStringLiteral("shared-memo.mdb"), [&](QByteArray &b) {
            const auto firstChainPage = static_cast<quint32>(b.size() / kPage);
            const int chainRow = kPage - 16 - 4; // each chain row: next page/row, then text
            for (int k = 0; k < kChainPages; ++k) {
                QByteArray page(kPage, '\0');
                page[0] = 1; // a data page of no table
                page[1] = 1;
                put16(page, 12, 1);
                put16(page, 14, 16);
                put32(page, 16, k + 1 < kChainPages ? (firstChainPage + k + 1) << 8 : 0);
                for (int at = 20; at + 1 < kPage; at += 2) // U+4E2D: three UTF-8 bytes from two
                    put16(page, at, 0x4e2d);
                b.append(page);
            }
            QByteArray memo(12, '\0');
            put32(memo, 0, kChainPages * chainRow); // no flags: spread over pages
            put32(memo, 4, firstChainPage << 8);
            for (qsizetype page = 0; page < firstChainPage * qsizetype(kPage); page += kPage) {
                if (b[page] != 1)
                    continue;
                for (int row = 0, rows = le16(b, page + 12); row < rows; ++row) {
                    const int start = le16(b, page + 14 + 2 * row) & 0x1fff;
                    const int end = row == 0 ? kPage : le16(b, page + 12 + 2 * row) & 0x1fff;
                    QByteArray bytes = b.mid(page + start, end - start);
                    if (le16(bytes, 0) != 8 || !bytes.contains(QByteArray("\xff\xfeYP0001", 8)))
                        continue;
                    // The values' first 12 bytes become the memo header.
                    for (const QString &text :
                         {QStringLiteral("阿莫西林胶囊"), QStringLiteral("国药准字H00000001"),
                          QStringLiteral("星河制药有限公司")}) {
                        const qsizetype at = bytes.indexOf(
                            QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
                        QVERIFY2(at > 0, qPrintable(text));
                        bytes.replace(at, memo.size(), memo);
                    }
                    // The table definition: MC, PZWH and SCCJ (columns 1, 4, 5) are memo.
                    const qsizetype def = qsizetype(le32(b, page + 4)) * kPage;
                    QCOMPARE(static_cast<int>(b[def]), 2);
                    const qsizetype columns = def + 63 + 12 * qsizetype(le32(b, def + 51));
                    for (int c = 0, n = le16(b, def + 45); c < n; ++c) {
                        const qsizetype entry = columns + 25 * c;
                        const int number = le16(b, entry + 5);
                        if (number == 1 || number == 4 || number == 5) {
                            QCOMPARE(static_cast<int>(b[entry]), 0x0a); // text
                            b[entry] = 0x0c;
                        }
                    }
                    // The data page: `copies` copies of the row, nothing else.
                    const int copies = fullPage ? (kPage - 14) / (bytes.size() + 2) : 1;
                    QByteArray data = b.mid(page, 14).leftJustified(kPage, '\0');
                    put16(data, 2, kPage - 14 - copies * (bytes.size() + 2));
                    put16(data, 12, copies);
                    for (int i = 0; i < copies; ++i) {
                        const int at = kPage - (i + 1) * static_cast<int>(bytes.size());
                        put16(data, 14 + 2 * i, at);
                        data.replace(at, bytes.size(), bytes);
                    }
                    b.replace(page, kPage, data);
                    QCOMPARE(le32(b, def + 16), 5u); // the rows the definition records
                    put32(b, def + 16, static_cast<quint32>(copies));
                    patched = true;
                    return;
                }
            }
        });
        QVERIFY(patched);
        const QString name = QStringLiteral("shared-memo");
        if (!fullPage) {
            {
                const AccessCopy copy = openAccessCopy(path, name);
                QSqlQuery q(copy.database());
                QVERIFY(
                    q.exec(QStringLiteral("SELECT BM, length(MC), length(PZWH), length(SCCJ) FROM BM_YP")));
                QVERIFY(q.next());
                QCOMPARE(q.value(0).toString(), QStringLiteral("YP0001"));
                for (int c = 1; c <= 3; ++c)
                    QVERIFY2(q.value(c).toInt() > 20000, qPrintable(q.value(c).toString()));
                QVERIFY(!q.next());
            }
            QSqlDatabase::removeDatabase(name);
        } else {
            QString message;
            try {
                openAccessCopy(path, name);
            } catch (const AppError &e) {
                message = e.message();
            }
            QVERIFY2(message.contains(QStringLiteral("许多值指向同一处数据")) &&
                         message.contains(QStringLiteral("已损坏")),
                     qPrintable(message));
            QVERIFY(!QSqlDatabase::contains(name));
        }
        QCOMPARE(copiesIn(tempFolder), QStringList());
    }

    // The disk of the temporary folder fills while the reader writes (a
    // file-size limit stands in): the message names the folder, and no
    // copy is left.
    void fullDiskNamesTheTemporaryFolder()
    {
#ifdef Q_OS_WIN
        QSKIP("a file-size limit (setrlimit) stands in for the full disk");
#else
        QString error;
        {
            FileSizeLimit limit(24 * 1024);
            QVERIFY(limit.active());
            try {
                const AccessCopy copy =
                    openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("full"));
            } catch (const AppError &e) {
                error = e.message();
            }
        }
        QVERIFY2(error.contains(QDir::toNativeSeparators(tempFolder)) &&
                     error.contains(QStringLiteral("临时文件夹")),
                 qPrintable(error));
        QCOMPARE(copiesIn(tempFolder), QStringList());
#endif
    }

    // A reader ended by a signal from outside (the out-of-memory killer,
    // another program) is a failure that says so, even when the user
    // cancels a moment later: the reader has a process group of its own,
    // so the terminal's Ctrl+C never reaches it, only this program, which
    // then ends the reader itself. One that crashes on its own is a damaged
    // file (misbehavingReaderGivesAClearError).
    void readerEndedFromOutside_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("userCancels");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("SIGKILL") << int(SIGKILL) << false << false;
        QTest::newRow("SIGTERM") << int(SIGTERM) << false << false;
        QTest::newRow("SIGHUP") << int(SIGHUP) << false << false;
        QTest::newRow("SIGINT, no cancel") << int(SIGINT) << false << false;
        QTest::newRow("SIGINT, then the user's cancel") << int(SIGINT) << true << false;
    }
    void readerEndedFromOutside()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX signals");
#else
        QFETCH(int, signal);
        QFETCH(bool, userCancels);
        QFETCH(bool, cancel);
        const QString pidFile = tmp.filePath(QStringLiteral("outside.pid"));
        QFile::remove(pidFile);
        const QString input = tmp.filePath(QStringLiteral("outside.mdb"));
        QFile f(input);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("hang\n" + pidFile.toUtf8() + '\n');
        f.close();
        setAccessReaderProgram(fakeReader());
        std::atomic<bool> cancelled{false};
        AccessImportLimits limits;
        limits.cancelled = [&cancelled] { return cancelled.load(); };
        std::thread killer([&] {
            for (int i = 0; i < 500 && !QFileInfo::exists(pidFile); ++i)
                QThread::msleep(10);
            QFile pf(pidFile);
            if (pf.open(QIODevice::ReadOnly))
                ::kill(static_cast<pid_t>(pf.readAll().trimmed().toLongLong()), signal);
            // The user's own cancel comes a moment after the reader's end.
            if (userCancels) {
                QThread::msleep(50);
                cancelled = true;
            }
        });
        bool wasCancelled = false;
        QString error;
        try {
            importAccessFile(input, tmp.filePath(QStringLiteral("outside.sqlite")), limits);
        } catch (const Cancelled &) {
            wasCancelled = true;
        } catch (const AppError &e) {
            error = e.message();
        }
        killer.join();
        setAccessReaderProgram(builtAccessReader());
        QCOMPARE(wasCancelled, cancel);
        if (!cancel)
            QCOMPARE(error,
                     QStringLiteral("读取 Access 数据库文件的程序被终止（信号 %1），数据库文件未能读取。")
                         .arg(signal));
#endif
    }

    // Ctrl+C at the terminal reaches the whole process group, the reader
    // too, at any moment of the import: tavrel-export ends with 130 and says
    // nothing of a damaged file; the earlier report stays, no copy and no
    // reader are left. A kill -9 of the group leaves the copy, which the next
    // run removes. The file is made by the generator of large Access files.
    void ctrlCToTheProcessGroupIsACancel()
    {
#ifdef Q_OS_WIN
        QSKIP("POSIX process groups");
#else
        const QString generator = sourcePath(QStringLiteral("../shared/mdb-big/make_big_mdb.py"));
        if (!QFileInfo::exists(generator) ||
            QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
            QSKIP("the generator of large Access files (../shared/mdb-big) or python3 is missing");
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        const QString big = folder.filePath(QStringLiteral("big.mdb"));
        QProcess make;
        make.start(QStringLiteral("python3"), {generator, fixture(QStringLiteral("pharmacy.mdb")), big,
                                               QStringLiteral("--lines"), QStringLiteral("60000")});
        QVERIFY(make.waitForFinished(120000) && make.exitCode() == 0);
        const QString program = folder.filePath(QStringLiteral("tavrel-export"));
        QVERIFY(QFile::copy(QStringLiteral(TAVREL_BINARY_DIR "/src/tavrel-export"), program));
        QVERIFY(QFile::copy(builtAccessReader(), folder.filePath(QStringLiteral("tavrel-mdb-reader"))));
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDBType, 1);
            ini.write(keys::SrcDatabaseB, big);
        }
        const QString reports = folder.filePath(QStringLiteral("Temp"));
        QVERIFY(QDir().mkpath(reports));
        {
            QFile earlier(QDir(reports).filePath(QStringLiteral("进货2024-04-30.XML")));
            QVERIFY(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier report");
        }
        const QString temp = folder.filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(temp));
        const auto start = [&](QProcess &exporter) {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
            env.insert(QStringLiteral("TMPDIR"), temp);
            exporter.setProcessEnvironment(env);
            // Its own process group, as a terminal gives a foreground job.
            exporter.setChildProcessModifier([] { setpgid(0, 0); });
            exporter.start(program, {QStringLiteral("--from"), QStringLiteral("2024-01-01"),
                                     QStringLiteral("--to"), QStringLiteral("2024-04-30")});
            return exporter.waitForStarted();
        };
        int interrupted = 0;
        for (int delay : {0, 100, 200, 350, 500, 800}) {
            QProcess exporter;
            QVERIFY(start(exporter));
            const pid_t group = static_cast<pid_t>(exporter.processId());
            QTRY_VERIFY_WITH_TIMEOUT(!copiesIn(temp).isEmpty() || exporter.state() == QProcess::NotRunning,
                                     30000);
            QTest::qWait(delay);
            ::kill(-group, SIGINT);
            QVERIFY(exporter.state() == QProcess::NotRunning || exporter.waitForFinished(30000));
            const QString errors = QString::fromUtf8(exporter.readAllStandardError());
            const QString at =
                QStringLiteral("%1 ms: exit %2, %3").arg(delay).arg(exporter.exitCode()).arg(errors);
            QCOMPARE(exporter.exitStatus(), QProcess::NormalExit);
            if (exporter.exitCode() == 130)
                ++interrupted;
            else
                QVERIFY2(exporter.exitCode() == 0, qPrintable(at)); // it was done already
            QVERIFY2(!errors.contains(QStringLiteral("损坏")), qPrintable(at));
            QCOMPARE(copiesIn(temp), QStringList());
            QTRY_VERIFY_WITH_TIMEOUT(::kill(-group, 0) != 0 && errno == ESRCH, 2000); // no reader left
            if (exporter.exitCode() == 130) {
                QFile earlier(QDir(reports).filePath(QStringLiteral("进货2024-04-30.XML")));
                QVERIFY(earlier.open(QIODevice::ReadOnly));
                QCOMPARE(earlier.readAll(), QByteArray("earlier report"));
            }
        }
        qInfo("%d of 6 runs interrupted, the others done before the signal", interrupted);
        QVERIFY2(interrupted >= 3, qPrintable(QString::number(interrupted)));

        // The reader alone ended from outside (the out-of-memory killer, a
        // kill): a failure with its message, not a cancel.
        const auto readerOf = [](pid_t exporter) -> pid_t {
            for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
                QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
                if (!stat.open(QIODevice::ReadOnly))
                    continue;
                const QByteArray text = stat.readAll();
                // pid (name) state ppid ...
                const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
                if (fields.size() > 1 && fields[1].toLongLong() == exporter)
                    return pid_t(entry.toLongLong());
            }
            return 0;
        };
        for (int signal : {SIGKILL, SIGTERM}) {
            QProcess exporter;
            QVERIFY(start(exporter));
            QTRY_VERIFY_WITH_TIMEOUT(!copiesIn(temp).isEmpty() || exporter.state() == QProcess::NotRunning,
                                     30000);
            const pid_t reader = readerOf(pid_t(exporter.processId()));
            if (!reader || exporter.state() == QProcess::NotRunning)
                QSKIP("the import ended before its reader could be found");
            ::kill(reader, signal);
            QVERIFY(exporter.waitForFinished(30000));
            const QString errors = QString::fromUtf8(exporter.readAllStandardError());
            QCOMPARE(exporter.exitCode(), 1);
            QVERIFY2(errors.startsWith(
                         QStringLiteral("连接数据库失败！原因：读取 Access 数据库文件的程序被终止（信号 %1）")
                             .arg(signal)),
                     qPrintable(errors));
            QCOMPARE(copiesIn(temp), QStringList());
            QFile earlier(QDir(reports).filePath(QStringLiteral("进货2024-04-30.XML")));
            QVERIFY(earlier.open(QIODevice::ReadOnly));
            QCOMPARE(earlier.readAll(), QByteArray("earlier report"));
        }

        QProcess killed;
        QVERIFY(start(killed));
        QTRY_VERIFY_WITH_TIMEOUT(!copiesIn(temp).isEmpty(), 30000);
        ::kill(-static_cast<pid_t>(killed.processId()), SIGKILL);
        QVERIFY(killed.waitForFinished(10000));
        QCOMPARE(copiesIn(temp).size(), 1);
        {
            IniSettings ini(folder.filePath(QStringLiteral("Tavrel.ini")));
            ini.write(keys::SrcDatabaseB, fixture(QStringLiteral("pharmacy.mdb")));
        }
        QProcess next;
        QVERIFY(start(next));
        QVERIFY(next.waitForFinished(30000));
        QCOMPARE(next.exitCode(), 0);
        QCOMPARE(copiesIn(temp), QStringList());
#endif
    }

    void missingReaderOrFileIsAnError()
    {
        setAccessReaderProgram(tmp.filePath(QStringLiteral("no-such-reader")));
        const QString noReader = importError(fixture(QStringLiteral("pharmacy.mdb")), tmp);
        setAccessReaderProgram(builtAccessReader());
        QVERIFY2(noReader.contains(QLatin1String("no-such-reader")), qPrintable(noReader));
        QVERIFY(!importError(tmp.filePath(QStringLiteral("absent.mdb")), tmp).isEmpty());
    }

private:
    QTemporaryDir tmp;
    QString tempFolder;
    QMap<QString, ExpectedTable> expected;
};

QTEST_GUILESS_MAIN(TestMdbImport)
#include "tst_mdbimport.moc"
