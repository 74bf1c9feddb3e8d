/*
 * Exercises IniSettings, its typed keys, readDestUser and the password helpers against a real INI
 * file in a temporary folder. QTest runs init before every test, so each test gets the same
 * Tavrel.ini path with any earlier file deleted. Files are seeded byte for byte with putFile and
 * checked with fileBytes, which pins CRLF line endings, section order and GBK bytes on disk
 * exactly. Each data-driven test pairs a _data slot that builds rows with a slot that fetches
 * them. Failures to store are thrown as AppError, and the tests check the message text.
 */
#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

#include "core/work/AppError.h"
#include "core/settings/Settings.h"

namespace
{

// Returns the whole file, or the marker text <missing> when it cannot be opened, so a missing file
// fails a byte comparison visibly instead of looking like an empty one.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

// Replaces the file with exactly these bytes. QVERIFY returns only from this helper, so a failed
// open marks the test failed but the caller carries on.
void putFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Converts UTF-8 source text to GBK through Qt's encoder, giving the bytes a settings file must
// contain for that text.
QByteArray gbk(const char *utf8)
{
    return QStringEncoder("GBK").encode(QString::fromUtf8(utf8));
}

} // namespace

class TestSettings : public QObject
{
    Q_OBJECT

    QTemporaryDir tmp;
    // The same file name is reused by every test, so init must delete the file for a test to start
    // without one.
    QString path;

private slots:
    // QTest also calls init before each data row, so every row of a data-driven test starts with
    // no file either.
    void init()
    {
        path = tmp.filePath(QStringLiteral("Tavrel.ini"));
        QFile::remove(path);
    }

    // A null QByteArray stands for no file at all. The second row has the sections but none of the
    // tested keys, so defaults must apply key by key, not only when the file is absent.
    void keyDefaults_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("no file") << QByteArray();
        QTest::newRow("other keys only")
            << QByteArray("[SRC]\r\nOther=1\r\n[DEST]\r\n[Trans]\r\nTimeX=1\r\n");
    }
    void keyDefaults()
    {
        QFETCH(QByteArray, content);
        // Nothing is written for the null row, so IniSettings reads with the file absent.
        if (!content.isNull())
            putFile(path, content);
        const IniSettings s(path);
        struct Case {
            const char *name;
            QVariant actual;
            QVariant expected;
        };
        // Text keys default to empty except SrcUser, which is sa, and TransTime, which is 17:30.
        // SrcDBType defaults to 0 and TransAuto to false. DestUser is read through readDestUser,
        // so it is empty only when QY_ID is absent as well.
        const Case cases[] = {
            {"SrcServer", s.read(keys::SrcServer), QString()},
            {"SrcUser", s.read(keys::SrcUser), QStringLiteral("sa")},
            {"SrcPassword", s.read(keys::SrcPassword), QString()},
            {"SrcDatabaseA", s.read(keys::SrcDatabaseA), QString()},
            {"SrcDatabaseB", s.read(keys::SrcDatabaseB), QString()},
            {"SrcDBType", s.read(keys::SrcDBType), 0},
            {"DestServer", s.read(keys::DestServer), QString()},
            {"DestUser", readDestUser(s), QString()},
            {"DestPassword", s.read(keys::DestPassword), QString()},
            {"QyId", s.read(keys::QyId), QString()},
            {"TransAuto", s.read(keys::TransAuto), false},
            {"TransTime", s.read(keys::TransTime), QStringLiteral("17:30")},
        };
        // All cases share one loop, so QVERIFY2 names the failing key.
        for (const auto &c : cases)
            QVERIFY2(c.actual == c.expected, c.name);
        QVERIFY(!QFile::exists(path) || !content.isNull()); // reading creates nothing
    }

    // The fallback to QY_ID happens only when DEST has no User key. A User key that is present but
    // empty still wins and gives empty text.
    void destUserFallsBackToQyId_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");
        QTest::newRow("QY_ID only") << QByteArray("[QY]\r\nQY_ID=Q42\r\n") << "Q42";
        QTest::newRow("both") << QByteArray("[DEST]\r\nUser=u1\r\n[QY]\r\nQY_ID=Q42\r\n") << "u1";
        QTest::newRow("empty DEST User wins") << QByteArray("[DEST]\r\nUser=\r\n[QY]\r\nQY_ID=Q42\r\n") << "";
    }
    void destUserFallsBackToQyId()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        putFile(path, content);
        QCOMPARE(readDestUser(IniSettings(path)), expected);
    }

    // The same stored text feeds both the DBType integer and the Auto flag. The 0x and $ prefixes
    // are read as hex, so $10 gives 16. Any non-zero integer is a true flag, and text that is not
    // an integer reads as 0 and false. isInteger records whether the text parses as a number at
    // all.
    void integersAndFlags_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<int>("dbType");
        QTest::addColumn<bool>("autoFlag");
        QTest::addColumn<bool>("isInteger");
        QTest::newRow("1") << QByteArray("1") << 1 << true << true;
        QTest::newRow("0x1") << QByteArray("0x1") << 1 << true << true;
        QTest::newRow("$10") << QByteArray("$10") << 16 << true << true;
        QTest::newRow("abc") << QByteArray("abc") << 0 << false << false;
        QTest::newRow("2") << QByteArray("2") << 2 << true << true;
        QTest::newRow("-1") << QByteArray("-1") << -1 << true << true;
        QTest::newRow("yes") << QByteArray("yes") << 0 << false << false;
        QTest::newRow("0") << QByteArray("0") << 0 << false << true;
    }
    void integersAndFlags()
    {
        QFETCH(QByteArray, stored);
        QFETCH(int, dbType);
        QFETCH(bool, autoFlag);
        QFETCH(bool, isInteger);
        // Putting one text in both keys lets a single row check integer and flag parsing together.
        putFile(path, "[SRC]\r\nDBType=" + stored + "\r\n[Trans]\r\nAuto=" + stored + "\r\n");
        IniSettings s(path);
        QCOMPARE(s.read(keys::SrcDBType), dbType);
        QCOMPARE(s.read(keys::TransAuto), autoFlag);
        // readBool uses its default only when the text is not an integer. abc therefore gives the
        // default true, while 0 gives false.
        QCOMPARE(s.readBool(QStringLiteral("Trans"), QStringLiteral("Auto"), true),
                 isInteger ? autoFlag : true);

        // Writing the parsed values back replaces the stored text with canonical forms, so $10
        // becomes 16 and yes becomes 0. Auto is written first, yet SRC stays ahead of Trans in the
        // file, which shows that writes update lines in place.
        s.write(keys::TransAuto, autoFlag);
        s.write(keys::SrcDBType, dbType);
        QCOMPARE(fileBytes(path), "[SRC]\r\nDBType=" + QByteArray::number(dbType) +
                                      "\r\n[Trans]\r\nAuto=" + (autoFlag ? "1" : "0") + "\r\n");
    }

    // Reading keeps the first 2047 characters, so a 3000-character value comes back cut.
    void longTextIsReadAs2047Characters()
    {
        putFile(path, "[SRC]\r\nServer=" + QByteArray(3000, 'x') + "\r\n");
        QCOMPARE(IniSettings(path).read(keys::SrcServer), QString(2047, QLatin1Char('x')));
    }

    // Section and key names match in any case. Values lose their outer blanks and enclosing double
    // quotes but keep inner blanks, as in db 1.
    void namesIgnoreCaseAndValuesLoseBlanksAndQuotes()
    {
        putFile(path, "[src]\r\n  SERVER  =  \"db 1\"  \r\nuser = admin \r\n");
        const IniSettings s(path);
        QCOMPARE(s.read(keys::SrcServer), QStringLiteral("db 1"));
        QCOMPARE(s.read(keys::SrcUser), QStringLiteral("admin"));
    }

    // Starting with no file, the two writes create it with the sections in first-write order.
    // Non-ASCII text is stored as GBK bytes and reads back as the same Unicode text.
    void chineseValuesAreGbkOnDisk()
    {
        IniSettings s(path);
        s.write(keys::SrcDatabaseB, QStringLiteral("D:\\数据\\药品.mdb"));
        s.write(keys::DestUser, QStringLiteral("药监局"));
        QCOMPARE(fileBytes(path), "[SRC]\r\nDatabase_b=D:\\" + gbk("数据") + "\\" + gbk("药品") + ".mdb\r\n" +
                                      "[DEST]\r\nUser=" + QByteArray("\xD2\xA9\xBC\xE0\xBE\xD6") + "\r\n");
        QCOMPARE(s.read(keys::DestUser), QStringLiteral("药监局"));
    }

    // A byte that is not valid GBK must not stop the read. Only the valid prefix is checked,
    // because what the bad byte turns into is left open.
    void bytesThatAreNotGbkStillRead()
    {
        putFile(path, "[SRC]\r\nServer=ab\xFF\r\n");
        const QString v = IniSettings(path).read(keys::SrcServer);
        QVERIFY(v.startsWith(QStringLiteral("ab")));
    }

    // Text that GBK cannot encode must throw AppError on both paths: a direct write of
    // DestPassword and saveDatabasePassword. The message quotes the key name and contains the
    // refused text, and the file keeps its earlier bytes.
    void textGbkCannotHoldIsRefusedNamingTheKey()
    {
        IniSettings s(path);
        s.write(keys::DestServer, QStringLiteral("host"));
        const QByteArray before = fileBytes(path);
        // Each std::function wraps one write path, so the loop checks both paths the same way.
        for (auto write : std::initializer_list<std::function<void()>>{
                 [&] { s.write(keys::DestPassword, QStringLiteral("pw\U0001F600")); },
                 [&] { saveDatabasePassword(s, QStringLiteral("pw\U0001F600")); }}) {
            try {
                write();
                // QFAIL is reached only when write returned normally instead of throwing.
                QFAIL("the write did not fail");
            } catch (const AppError &e) {
                QVERIFY2(e.message().contains(QStringLiteral("\"Password\"")), qPrintable(e.message()));
                QVERIFY2(e.message().contains(QStringLiteral("\U0001F600")), qPrintable(e.message()));
            }
            // The bytes are compared after each attempt, so a partial write by either path fails
            // the test.
            QCOMPARE(fileBytes(path), before);
        }
    }

    // Because the folder in the path is an ordinary file, the INI file cannot be created there.
    // Giving the path in relative form also checks that fileName expands it to the absolute path
    // with native separators, and that the error message uses that full name.
    void failedWriteSaysUnableToWriteToTheFullPath()
    {
        // The folder is a plain file (chmod would not stop root).
        const QString blocker = tmp.filePath(QStringLiteral("plain"));
        putFile(blocker, "x");
        // The path is relative to the current directory, so IniSettings has to resolve it.
        const QString relative = QDir(QDir::currentPath()).relativeFilePath(blocker + "/Tavrel.ini");
        IniSettings s(relative);
        QCOMPARE(s.fileName(), QDir::toNativeSeparators(blocker + "/Tavrel.ini"));
        try {
            s.write(keys::SrcServer, QStringLiteral("db"));
            QFAIL("the write did not fail");
        } catch (const AppError &e) {
            QCOMPARE(e.message(), QStringLiteral("Unable to write to ") + s.fileName());
        }
    }

    // Mode 0 scrambles, mode 1 unscrambles, and any other mode gives a null array. Each byte is
    // XORed with its 1-based position, so abc becomes 0x61^1, 0x62^2 and 0x63^3, all 0x60, the
    // grave accent. A two-byte GBK character is scrambled one byte at a time.
    void cryptPassword_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("abc scrambles to grave accents") << QByteArray("abc") << 0 << QByteArray("```");
        QTest::newRow("and back") << QByteArray("```") << 1 << QByteArray("abc");
        QTest::newRow("empty") << QByteArray("") << 0 << QByteArray("");
        QTest::newRow("double-byte character bytewise") << gbk("药") << 0 << QByteArray("\xD3\xAB");
        QTest::newRow("mode 2 gives empty") << QByteArray("abc") << 2 << QByteArray();
        QTest::newRow("mode -1 gives empty") << QByteArray("abc") << -1 << QByteArray();
    }
    void cryptPassword()
    {
        QFETCH(QByteArray, input);
        QFETCH(int, mode);
        QFETCH(QByteArray, expected);
        QCOMPARE(CryptPassword(input, mode), expected);
    }

    // An index in out is the position minus one. A 300-byte input shows that the XOR value wraps
    // modulo 256, and that mode 1 restores every byte.
    void cryptPasswordKeepsByte256()
    {
        const QByteArray in(300, 'k');
        const QByteArray out = CryptPassword(in, 0);
        QCOMPARE(out.size(), 300);
        QCOMPARE(out[255], 'k');                        // position 256: XOR 0
        QCOMPARE(out[256], static_cast<char>('k' ^ 1)); // position 257: XOR 1
        QCOMPARE(out[254], static_cast<char>('k' ^ 255));
        QCOMPARE(CryptPassword(out, 1), in);
    }

    // Saving appends Password after the last key of the existing SRC section and leaves the
    // comment line and the other lines byte for byte unchanged.
    void storedPasswordOfAbcIsThreeGraveAccents()
    {
        putFile(path, "; mine\r\n[SRC]\r\nServer=db\r\n");
        IniSettings s(path);
        saveDatabasePassword(s, QStringLiteral("abc"));
        QCOMPARE(fileBytes(path), QByteArray("; mine\r\n[SRC]\r\nServer=db\r\nPassword=```\r\n"));
        QCOMPARE(loadDatabasePassword(s), QStringLiteral("abc"));
    }

    // Each row is a case the save must carry through. Scrambling can produce a zero byte or CR,
    // reading trims blanks and quotes, INI punctuation could split the line, Chinese goes through
    // GBK, and long texts pass both the 2047-character read limit and the 256-byte wrap of the XOR
    // value.
    void hardPasswordsComeBack_data()
    {
        QTest::addColumn<QString>("password");
        QString zeroAt32 = QString(31, QLatin1Char('p')) + QLatin1Char(' ');      // ' ' ^ 32 == 0
        QString crAt45 = QString(44, QLatin1Char('q')) + QStringLiteral(" tail"); // ' ' ^ 45 == CR
        QTest::newRow("empty") << QString();
        QTest::newRow("plain") << QStringLiteral("Secret1");
        QTest::newRow("41 characters") << QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDE");
        QTest::newRow("scrambled zero byte") << zeroAt32;
        QTest::newRow("scrambled CR") << crAt45;
        QTest::newRow("leading and trailing blanks") << QStringLiteral("  pass word  ");
        QTest::newRow("double quotes") << QStringLiteral("\"quoted\"");
        QTest::newRow("single quotes") << QStringLiteral("'q'");
        QTest::newRow("INI characters") << QStringLiteral("[SRC]=;#\\");
        QTest::newRow("Chinese") << QStringLiteral("密码药品12");
        QTest::newRow("300 characters") << QString(300, QLatin1Char('m'));
        QTest::newRow("3000 characters") << QString(3000, QLatin1Char('n'));
    }
    void hardPasswordsComeBack()
    {
        QFETCH(QString, password);
        // SRC User and DEST Password are seeded as neighbours, so the test can show that saving
        // touches only SRC Password.
        putFile(path, "[SRC]\r\nServer=db\r\nUser=sa\r\n[DEST]\r\nPassword=plain\r\n");
        IniSettings s(path);
        saveDatabasePassword(s, password);
        QCOMPARE(loadDatabasePassword(s), password);
        // A fresh IniSettings reading SrcPassword gets the unscrambled password, so it survives
        // reopening the file.
        QCOMPARE(IniSettings(path).read(keys::SrcPassword), password);
        // The neighbours are untouched.
        QCOMPARE(s.read(keys::SrcUser), QStringLiteral("sa"));
        QCOMPARE(s.read(keys::DestPassword), QStringLiteral("plain"));
    }

    void plainTextsKeepTheirEnds()
    {
        // The remote password is stored as typed; blanks and quotes at its
        // ends must come back.
        IniSettings s(path);
        // The values are written in turn to the same key, and each one must read back exactly
        // before the next is written.
        for (const QString &v : {QStringLiteral(" pw "), QStringLiteral("\"pw\""), QStringLiteral("pw")}) {
            s.write(keys::DestPassword, v);
            QCOMPARE(s.read(keys::DestPassword), v);
        }
    }
};

// Builds a main that runs the tests with a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
