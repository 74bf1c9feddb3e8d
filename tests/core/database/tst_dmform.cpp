// ConnectDatabase with the real settings file and the real drivers: SQLite
// files through the Access branch, FreeTDS against local sockets (a port
// that is closed, one that never answers, and a small TDS listener that
// reads the login FreeTDS sends).
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "core/database/ConnectionString.h"
#include "core/database/DMForm.h"
#include "core/database/DriverFailure.h"
#include "core/database/MdbImport.h"
#include "core/settings/Settings.h"
#include "support/AccessFixture.h"
#include "support/SqliteFixture.h"
#include "support/TestSupport.h"

namespace
{

// Caption that every recorded message box must carry; the tests compare it exactly.
const QString caption = QStringLiteral("提示：");
// Start of every connect-failure message; the tests check only that the text starts with it, plus
// the cause sentence, so the driver's own text may follow in any form.
const QString connectFailed = QStringLiteral("连接数据库失败！原因：");

// Connection string expected for a file path, with the path inserted unquoted.
// accessPathWithSemicolon passes it a value from quotedConnectionValue instead.
QString accessString(const QString &path)
{
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=") + path +
           QStringLiteral(";Persist Security Info=False;Jet OLEDB:Database Password=47521746");
}

// With empty database and server this gives "...Initial Catalog=;Data Source=", the string
// expected when no settings file exists.
QString sqlServerString(const QString &database, const QString &server)
{
    return QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;Initial Catalog=") + database +
           QStringLiteral(";Data Source=") + server;
}

// A listening TCP socket on 127.0.0.1 that nobody serves: the kernel
// accepts connections, nothing ever answers.
class Listener
{
public:
    // sin_port stays 0 from the value-initialised address, so the kernel picks a free port;
    // getsockname reads the chosen port back into the same struct. A failure at any step ends the
    // whole test run.
    Listener()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // length is both input and output for getsockname, so it must start as the struct's size.
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(fd_, 4) != 0 || ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            qFatal("cannot listen on 127.0.0.1");
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { close(); }
    // Setting fd_ to -1 makes a second call, such as the destructor after an explicit close, do
    // nothing.
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    int fd() const { return fd_; }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort()
{
    // The port is read while the socket still listens; the destructor then closes it, so connects
    // to that port find no listener.
    Listener listener;
    return listener.port();
}

// Serves one connection far enough to read the LOGIN7 record that the
// client sends after its PRELOGIN, then hangs up.
class LoginRecorder
{
public:
    LoginRecorder()
    {
        // The thread starts only after the constructor's member initialisation, so listener_
        // already has its bound socket when serve() runs.
        thread_ = std::thread([this] { serve(); });
    }
    ~LoginRecorder()
    {
        // stop_ ends wait() within one 100 ms poll slice, so join returns soon even if no client
        // ever connected or the client went quiet.
        stop_ = true;
        thread_.join();
    }
    int port() const { return listener_.port(); }
    // Valid after the client has given up.
    bool gotLogin = false;
    QString user, password, database;

private:
    // Polls in 300 slices of 100 ms, giving at most about 30 s. It returns false as soon as stop_
    // is set.
    bool wait(int fd)
    {
        pollfd p{fd, POLLIN, 0};
        for (int i = 0; i < 300 && !stop_; ++i)
            if (::poll(&p, 1, 100) > 0)
                return true;
        return false;
    }
    // read may return fewer bytes than asked, so the loop advances until size reaches 0. End of
    // stream (0) or an error (-1) ends it with false.
    bool readAll(int fd, char *data, size_t size)
    {
        while (size > 0) {
            if (!wait(fd))
                return false;
            const ssize_t n = ::read(fd, data, size);
            if (n <= 0)
                return false;
            data += n;
            size -= size_t(n);
        }
        return true;
    }
    // One TDS packet: type and payload.
    bool readPacket(int fd, quint8 &type, QByteArray &payload)
    {
        // TDS header: byte 0 is the packet type, and bytes 2–3 hold the big-endian total length,
        // header included. For example, 0x00 0x5E gives 94 bytes, so 86 bytes of payload.
        char header[8];
        if (!readAll(fd, header, 8))
            return false;
        type = quint8(header[0]);
        const int length = (quint8(header[2]) << 8) | quint8(header[3]);
        payload.resize(length - 8);
        return readAll(fd, payload.data(), size_t(payload.size()));
    }
    // Pairs start at byte 36 of the login payload, four bytes each, so index 1 reads bytes 40–43.
    // Offsets are relative to the payload start, and the byte count is twice the UTF-16 unit
    // count.
    static QString field(const QByteArray &login, int index, bool scrambled = false)
    {
        // Offset/length pairs follow the 36 fixed bytes; lengths count
        // UTF-16 units.
        const auto *p = reinterpret_cast<const quint8 *>(login.constData()) + 36 + 4 * index;
        const int offset = p[0] | (p[1] << 8);
        const int units = p[2] | (p[3] << 8);
        QByteArray bytes = login.mid(offset, units * 2);
        // Undoes the client's password encoding byte by byte: XOR with 0xA5, then swap the
        // nibbles. For example, 0xB3 ^ 0xA5 = 0x16, and swapping gives 0x61.
        if (scrambled)
            for (char &c : bytes) {
                const quint8 b = quint8(c) ^ 0xA5;
                c = char(quint8((b << 4) | (b >> 4)));
            }
        return QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), units);
    }
    void serve()
    {
        // Accepts one connection only; if none arrives within the wait, the thread ends and
        // gotLogin stays false.
        if (!wait(listener_.fd()))
            return;
        const int fd = ::accept(listener_.fd(), nullptr, nullptr);
        quint8 type = 0;
        QByteArray payload;
        // 0x12 is the TDS PRELOGIN packet type; any other first packet leaves gotLogin false.
        if (fd >= 0 && readPacket(fd, type, payload) && type == 0x12) {
            // PRELOGIN answer: version 15.0, encryption not supported.
            const QByteArray body("\x00\x00\x0b\x00\x06\x01\x00\x11\x00\x01\xff"
                                  "\x0f\x00\x00\x00\x00\x00"
                                  "\x02",
                                  18);
            // Type 0x04 is a server response and status 0x01 marks the last packet. Only byte 3 of
            // the length is set, since 8 + 18 = 26 fits in one byte.
            QByteArray packet("\x04\x01\x00\x00\x00\x00\x01\x00", 8);
            packet[3] = char(8 + body.size());
            packet += body;
            // The whole 26-byte answer must go out in one write. The next packet must be type
            // 0x10, a LOGIN7.
            if (::write(fd, packet.constData(), size_t(packet.size())) == packet.size() &&
                readPacket(fd, type, payload) && type == 0x10) {
                gotLogin = true;
                // Indexes 1, 2 and 8 select the user name, password and database entries of the
                // LOGIN7 offset table; only the password is encoded.
                user = field(payload, 1);
                password = field(payload, 2, true);
                database = field(payload, 8);
            }
        }
        // Closing right after the login is what the client reports as the connection dropping, the
        // failure sqlServerLogin expects.
        if (fd >= 0)
            ::close(fd);
    }

    Listener listener_;
    // Atomic because the test thread writes it in the destructor while the server thread reads it
    // in wait().
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace

class TestDMForm : public QObject
{
    Q_OBJECT

private slots:
    // Each test gets a fresh temporary folder, settings file and TFormDM, so no setting or open
    // connection carries over between tests.
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        QVERIFY(dir->isValid());
        iniPath = dir->filePath(QStringLiteral("Tavrel.ini"));
        SettingsFile = std::make_unique<IniSettings>(iniPath);
        dm = std::make_unique<TFormDM>();
        // Constructing TFormDM must register it as the global FormDM that ConnectDatabase uses.
        QCOMPARE(FormDM, dm.get());
        cursorResets = 0;
        // Counts how often ConnectDatabase restores the normal cursor; the tests expect one reset
        // after a failed driver attempt and none when no file was found.
        setNormalCursorHook([this] { ++cursorResets; });
        recorder = std::make_unique<MessageRecorder>();
    }
    void cleanup()
    {
        // Teardown runs in reverse order of init; resetting dm must also clear FormDM again.
        recorder.reset();
        setNormalCursorHook({});
        dm.reset();
        QCOMPARE(FormDM, nullptr);
        SettingsFile.reset();
        dir.reset();
    }

    void connectionStartsClosed() { QVERIFY(!dm->MainConnection.connected()); }

    void withoutSettingsFileTriesSqlServer()
    {
        // ConnectDatabase returns true when the connection failed and a message was shown, and
        // false when it connected.
        QVERIFY(ConnectDatabase());
        // Reading settings that were never written does not create the ini file.
        QVERIFY(!QFile::exists(iniPath));
        QCOMPARE(dm->MainConnection.connectionString(), sqlServerString(QString(), QString()));
        QVERIFY(!dm->MainConnection.connected());
        QCOMPARE(recorder->all().size(), size_t(1));
        const RecordedMessage &m = recorder->all().front();
        QVERIFY2(m.text.startsWith(connectFailed + causeSentence(FailureCause::ServerUnreachable) +
                                   QLatin1String("\n[FreeTDS]")),
                 qPrintable(m.text));
        QCOMPARE(m.caption, caption);
        QCOMPARE(m.flags, mb::Ok);
        QCOMPARE(cursorResets, 1);
    }

    // The SQL Server branch hands server, database, user and password to
    // FreeTDS; the listener reads what arrives in the login record.
    void sqlServerLogin_data()
    {
        // -100 is a sentinel: the row writes only the server, leaving type, user, password and
        // both database names unstored.
        QTest::addColumn<int>("dbType"); // -100: not stored
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("expectedUser");
        QTest::addColumn<QString>("expectedDatabase");
        QTest::newRow("defaults") << -100 << QString() << QString() << "sa"
                                  << "";
        // DBType 0 selects database A; 2 and -1 select database B. The password holds ";" and "}"
        // to check that it reaches FreeTDS whole and is not split as part of a connection string.
        QTest::newRow("DBType 0") << 0 << "采购员"
                                  << "p;w}d"
                                  << "采购员"
                                  << "进货库";
        QTest::newRow("DBType 2") << 2 << "sa"
                                  << "abc"
                                  << "sa"
                                  << "备用库";
        QTest::newRow("DBType -1") << -1 << "sa"
                                   << ""
                                   << "sa"
                                   << "备用库";
    }
    void sqlServerLogin()
    {
        QFETCH(int, dbType);
        QFETCH(QString, user);
        QFETCH(QString, password);
        LoginRecorder server;
        // "host,port" form, so FreeTDS connects to the recorder's port on 127.0.0.1.
        const QString serverName = QStringLiteral("127.0.0.1,%1").arg(server.port());
        SettingsFile->write(keys::SrcServer, serverName);
        if (dbType != -100) {
            SettingsFile->write(keys::SrcDBType, dbType);
            SettingsFile->write(keys::SrcUser, user);
            // Stored through saveDatabasePassword rather than a plain write; the recorder must
            // still receive the original text (see the password comparison below).
            saveDatabasePassword(*SettingsFile, password);
            SettingsFile->write(keys::SrcDatabaseA, QStringLiteral("进货库"));
            SettingsFile->write(keys::SrcDatabaseB, QStringLiteral("备用库"));
        }

        QVERIFY(ConnectDatabase());

        QFETCH(QString, expectedDatabase);
        QCOMPARE(dm->MainConnection.connectionString(), sqlServerString(expectedDatabase, serverName));
        QVERIFY(server.gotLogin);
        QTEST(server.user, "expectedUser");
        QCOMPARE(server.password, password);
        QCOMPARE(server.database, expectedDatabase);
        // The listener hangs up during the login: the sentence for a server
        // that cannot be reached, then FreeTDS's own words.
        QCOMPARE(recorder->all().size(), size_t(1));
        const QString text = recorder->all().front().text;
        QVERIFY2(text.startsWith(connectFailed + causeSentence(FailureCause::ServerUnreachable) +
                                 QLatin1String("\n[FreeTDS]")),
                 qPrintable(text));
        QVERIFY(!dm->MainConnection.connected());
    }

    void sqlServerUnreachable_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QString>("reason");
        QTest::newRow("closed port") << false << "Unable to connect";
        // Accepts and never answers: the login time-out ends the attempt.
        QTest::newRow("silent listener") << true << "Timeout expired";
    }
    void sqlServerUnreachable()
    {
        QFETCH(bool, silent);
        Listener listener;
        // Both cases keep the Listener alive until the test ends. With silent set, its port
        // accepts but never answers; otherwise a port with no listener is used.
        const int port = silent ? listener.port() : closedPort();
        SettingsFile->write(keys::SrcServer, QStringLiteral("127.0.0.1,%1").arg(port));

        QVERIFY(ConnectDatabase());

        QCOMPARE(recorder->all().size(), size_t(1));
        const RecordedMessage &m = recorder->all().front();
        // The clerk's sentence first, then FreeTDS's own words.
        QVERIFY2(m.text.startsWith(connectFailed + causeSentence(FailureCause::ServerUnreachable) +
                                   QLatin1String("\n[FreeTDS][SQL Server]")),
                 qPrintable(m.text));
        QFETCH(QString, reason);
        // Case-insensitive because only the reason words matter, not how the driver capitalises
        // them.
        QVERIFY2(m.text.contains(reason, Qt::CaseInsensitive), qPrintable(m.text));
        QCOMPARE(m.caption, caption);
        QCOMPARE(cursorResets, 1);
        QVERIFY(!dm->MainConnection.connected());
    }

    void accessFileMissing_data()
    {
        QTest::addColumn<QString>("path"); // "<none>": key not stored
        QTest::newRow("no key") << "<none>";
        QTest::newRow("empty") << "";
        QTest::newRow("no such file") << "missing.sqlite";
        QTest::newRow("folder") << ".";
    }
    void accessFileMissing()
    {
        QFETCH(QString, path);
        // DBType 1 selects the file branch, which reads only SrcDatabaseB.
        SettingsFile->write(keys::SrcDBType, 1);
        if (path != QLatin1String("<none>"))
            SettingsFile->write(keys::SrcDatabaseB, path.isEmpty() ? path : dir->filePath(path));

        QVERIFY(ConnectDatabase());

        QCOMPARE(recorder->all().size(), size_t(1));
        QCOMPARE(recorder->all().front().text, QStringLiteral("数据库文件不存在！"));
        QCOMPARE(recorder->all().front().caption, caption);
        QCOMPARE(recorder->all().front().flags, mb::Ok);
        // The file check happens before any open, so no connection string is set and the cursor is
        // never touched.
        QVERIFY(dm->MainConnection.connectionString().isEmpty()); // nothing opened
        QVERIFY(!dm->MainConnection.connected());
        QCOMPARE(cursorResets, 0);
    }

    void accessFileUnusable_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("text") << QByteArray("[SRC]\r\nDBType=1\r\n") << "无法识别的数据库格式";
        QTest::newRow("empty") << QByteArray() << "无法识别的数据库格式";
        QTest::newRow("truncated SQLite") << QByteArray("truncated") << "已损坏";
    }
    void accessFileUnusable()
    {
        QFETCH(QByteArray, content);
        const QString path = dir->filePath(QStringLiteral("进货.mdb"));
        // A demo database is written, then its first two thirds are copied; for example, a 300 KiB
        // file gives 200 KiB, cut off mid-page.
        if (content == "truncated") {
            const QString whole = dir->filePath(QStringLiteral("whole.sqlite"));
            generateDemoDatabase(whole, 50);
            QFile file(whole);
            QVERIFY(file.open(QIODevice::ReadOnly));
            content = file.read(file.size() * 2 / 3);
        }
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();
        SettingsFile->write(keys::SrcDBType, 1);
        SettingsFile->write(keys::SrcDatabaseB, path);

        QVERIFY(ConnectDatabase());

        // The connection string is set even though the open fails afterwards.
        QCOMPARE(dm->MainConnection.connectionString(), accessString(path));
        QCOMPARE(recorder->all().size(), size_t(1));
        const QString &text = recorder->all().front().text;
        QFETCH(QString, reason);
        QVERIFY2(text.startsWith(connectFailed) && text.contains(reason), qPrintable(text));
        QCOMPARE(cursorResets, 1);
        QVERIFY(!dm->MainConnection.connected());
    }

    // Two calls in a row: each closes and opens again, reading the settings
    // anew; the demo database connects, and a changed path counts at once.
    void reconnectsWithChangedSettings()
    {
        const QString first = dir->filePath(QStringLiteral("first.sqlite"));
        const QString second = dir->filePath(QStringLiteral("second.sqlite"));
        generateDemoDatabase(first, 100, 1);
        writeSqliteDatabase(
            second, {QStringLiteral("create table RKD_ZB (ID varchar(16), RQ datetime, DWMC varchar(50), "
                                    "SH varchar(1))")});
        SettingsFile->write(keys::SrcDBType, 1);
        // A server is stored only to show that the file branch ignores it.
        SettingsFile->write(keys::SrcServer, QStringLiteral("unused"));
        SettingsFile->write(keys::SrcDatabaseB, first);

        // Returns -1 when the count query gives no row, so that case fails differently from an
        // empty table.
        auto headers = [this] {
            QueryResult result = dm->MainConnection.select(QStringLiteral("select count(*) from RKD_ZB"));
            return result.query->next() ? result.query->value(0).toInt() : -1;
        };
        // false means connected; each later call must first close the previous connection.
        QVERIFY(!ConnectDatabase());
        QVERIFY(dm->MainConnection.connected());
        QCOMPARE(dm->MainConnection.connectionString(), accessString(first));
        QVERIFY(headers() > 0);

        SettingsFile->write(keys::SrcDatabaseB, second);
        QVERIFY(!ConnectDatabase());
        QCOMPARE(dm->MainConnection.connectionString(), accessString(second));
        // second.sqlite has the RKD_ZB table but no rows, so the count of 0 proves the new path
        // was read.
        QCOMPARE(headers(), 0);

        // A failing second call leaves the connection closed.
        SettingsFile->write(keys::SrcDatabaseB, dir->filePath(QStringLiteral("gone.sqlite")));
        QVERIFY(ConnectDatabase());
        QVERIFY(!dm->MainConnection.connected());
        // Only the third call failed, so exactly one message was recorded across all three calls.
        QCOMPARE(recorder->all().size(), size_t(1));
    }

    // A folder whose name holds a ";" or quotes: the file picked opens,
    // an Access file through the reader as well as a SQLite one.
    void accessPathWithSemicolon_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("access");
        QTest::newRow("SQLite, ;") << "药店;旧" << false;
        QTest::newRow("SQLite, quotes") << "o'b \"c\";d" << false;
        QTest::newRow("Access, ;") << "药店;旧" << true;
    }
    void accessPathWithSemicolon()
    {
        QFETCH(QString, folder);
        QFETCH(bool, access);
        QVERIFY(QDir(dir->path()).mkpath(folder));
        const QString path = QDir(dir->filePath(folder)).filePath(QStringLiteral("data.mdb"));
        if (access) {
            // Skips the Access row when the fixture files are not present.
            if (const QString missing = accessFixtureMissing(); !missing.isEmpty())
                QSKIP(qPrintable(missing));
            setAccessReaderProgram(builtAccessReader());
            QVERIFY(QFile::copy(accessFixture(QStringLiteral("pharmacy.mdb")), path));
        } else {
            generateDemoDatabase(path, 50);
        }
        // What the part before the ";" names is there too, and is no database.
        QFile decoy(dir->filePath(folder.left(folder.indexOf(u';'))));
        // Skipped if a file or folder of that name already exists.
        if (!decoy.exists()) {
            QVERIFY(decoy.open(QIODevice::WriteOnly));
            decoy.write("not a database");
            decoy.close();
        }
        SettingsFile->write(keys::SrcDBType, 1);
        SettingsFile->write(keys::SrcDatabaseB, path);

        QVERIFY(!ConnectDatabase());
        QVERIFY(recorder->all().empty());
        QVERIFY(dm->MainConnection.connected());
        // The expected connection string holds the quoted path, and that quoted value must start
        // with a double quote.
        QCOMPARE(dm->MainConnection.connectionString(), accessString(quotedConnectionValue(path)));
        QVERIFY(quotedConnectionValue(path).startsWith(u'"'));
        // The table count proves the file that opened is the real database, not the decoy.
        QueryResult result = dm->MainConnection.select(QStringLiteral("select count(*) from RKD_ZB"));
        QVERIFY(result.query->next());
        QVERIFY(result.query->value(0).toInt() > 0);
    }

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString iniPath;
    std::unique_ptr<TFormDM> dm;
    std::unique_ptr<MessageRecorder> recorder;
    // Reset to 0 in init; only the hook installed there increments it.
    int cursorResets = 0;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestDMForm)
#include "tst_dmform.moc"
