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
#include <QTemporaryDir>
#include <QTest>

#include "core/work/AppError.h"
#include "core/database/Connection.h"
#include "core/database/DMForm.h"
#include "core/settings/Settings.h"
#include "core/database/MdbImport.h"
#include "support/AccessFixture.h"
#include "support/TestSupport.h"

#ifndef Q_OS_WIN
#  include <sys/resource.h>
#endif

#include <cerrno>
#include <csignal>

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
            QSqlDatabase db = openAccessCopy(path, QStringLiteral("copy"));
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
                        else if (type == QLatin1String("CURRENCY"))
                            QCOMPARE(QString::number(got.toDouble(), 'f', 4), want.text);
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
                                           << "CURRENCY";
        QTest::newRow("double quantity") << "XSD_MX"
                                         << "SL"
                                         << "DOUBLE";
        QTest::newRow("stock quantity") << "KC_KCDTB"
                                        << "KCSL"
                                        << "CURRENCY";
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
            QSqlDatabase db =
                openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("types"));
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
            QSqlDatabase db = openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("case"));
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
            QSqlDatabase db = openAccessCopy(path, QStringLiteral("blanks"));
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
            QSqlDatabase db = openAccessCopy(fixture(QStringLiteral("pharmacy.mdb")), QStringLiteral("ro"));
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
            QSqlDatabase db = openAccessCopy(path, QStringLiteral("endless"), AccessImportLimits{10000, {}});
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
        const QList<QPair<QString, QString>> range = {{QStringLiteral("rq1"), QStringLiteral("2024-1-1")},
                                                      {QStringLiteral("rq2"), QStringLiteral("2024-2-29")}};
        struct Expect {
            const char *table;
            ColumnKind kind;
            int scale;
            QStringList rows;
        };
        const Expect expects[] = {
            // RK20240229004 is dated 17:45:30 on the end day: outside the range.
            {"RKD", ColumnKind::Decimal, 4, {"RK20240101001/1", "RK20240101001/2"}},
            {"XSD", ColumnKind::Float, -1, {"XS20240108001/1", "XS20240108001/2"}},
        };
        for (const Expect &e : expects) {
            auto result = connection.select(
                QStringLiteral(
                    "select M.ID,M.XH,M.SL from %1_ZB Z,%1_MX M where Z.ID=M.ID and Z.RQ between :rq1 "
                    "and :rq2 and Z.SH='T' order by M.ID,M.XH")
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
        QVERIFY2(error.contains(QStringLiteral("异常终止")) && error.contains(QLatin1String("type 000000001.")) &&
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
    QMap<QString, ExpectedTable> expected;
};

QTEST_GUILESS_MAIN(TestMdbImport)
#include "tst_mdbimport.moc"
