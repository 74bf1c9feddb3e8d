#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <memory>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/report/WriteFailure.h"
#include "core/work/ReplacingFile.h"
#include "core/work/TemporaryFile.h"

Q_DECLARE_METATYPE(WriteFailureCause)

// What a failed write of a report tells the user, and what a killed write
// leaves beside the report. The real failures (a full file system, a
// blocked folder) are tested where the report is written: in the window and
// in tavrel-export.
class TestWriteFailure : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;
    // The number of a program that has ended.
    qint64 ended = 0;

    QString folder() const { return QDir::toNativeSeparators(dir.path()); }
    QString report() const { return dir.filePath(QStringLiteral("进货2024-2-5.XML")); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QProcess program;
        program.start(QCoreApplication::applicationFilePath(), {QStringLiteral("-functions")});
        QVERIFY(program.waitForStarted(30000));
        ended = program.processId();
        QVERIFY(program.waitForFinished(30000));
        QVERIFY(!processRunning(ended));
    }

    void systemCodes_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<WriteFailureCause>("cause");
#ifdef _WIN32
        QTest::newRow("disk full") << int(ERROR_DISK_FULL) << WriteFailureCause::DiskFull;
        QTest::newRow("handle disk full") << int(ERROR_HANDLE_DISK_FULL) << WriteFailureCause::DiskFull;
        QTest::newRow("access denied") << int(ERROR_ACCESS_DENIED) << WriteFailureCause::NoPermission;
        QTest::newRow("sharing violation") << int(ERROR_SHARING_VIOLATION) << WriteFailureCause::HeldOpen;
        QTest::newRow("lock violation") << int(ERROR_LOCK_VIOLATION) << WriteFailureCause::HeldOpen;
        QTest::newRow("path not found") << int(ERROR_PATH_NOT_FOUND) << WriteFailureCause::FolderMissing;
        QTest::newRow("other") << int(ERROR_GEN_FAILURE) << WriteFailureCause::Other;
#else
        QTest::newRow("ENOSPC") << ENOSPC << WriteFailureCause::DiskFull;
        QTest::newRow("EDQUOT") << EDQUOT << WriteFailureCause::DiskFull;
        QTest::newRow("EACCES") << EACCES << WriteFailureCause::NoPermission;
        QTest::newRow("EROFS") << EROFS << WriteFailureCause::NoPermission;
        QTest::newRow("ETXTBSY") << ETXTBSY << WriteFailureCause::HeldOpen;
        QTest::newRow("ENOENT") << ENOENT << WriteFailureCause::FolderMissing;
        QTest::newRow("ENOTDIR") << ENOTDIR << WriteFailureCause::FolderMissing;
        QTest::newRow("EIO") << EIO << WriteFailureCause::Other;
#endif
    }
    void systemCodes()
    {
        QFETCH(int, code);
        QFETCH(WriteFailureCause, cause);
        QCOMPARE(writeFailureCause(code), cause);
    }

    // Each cause in words, with the folder and what to do; other causes keep
    // the system's own text.
    void messages_data()
    {
        QTest::addColumn<WriteFailureCause>("cause");
        QTest::addColumn<QString>("words");
        QTest::newRow("disk full") << WriteFailureCause::DiskFull
                                   << "磁盘已满，文件夹“%1”所在的磁盘没有空间了。";
        QTest::newRow("no permission") << WriteFailureCause::NoPermission << "没有写入文件夹“%1”的权限。";
        QTest::newRow("held open") << WriteFailureCause::HeldOpen
                                   << "文件夹“%1”里的这个文件正被其他程序打开（或是只读文件）。";
        QTest::newRow("folder missing") << WriteFailureCause::FolderMissing << "文件夹“%1”不存在";
        QTest::newRow("other") << WriteFailureCause::Other << "系统的说明";
    }
    void messages()
    {
        QFETCH(WriteFailureCause, cause);
        QFETCH(QString, words);
        int code = 0;
#ifdef _WIN32
        const int codes[] = {ERROR_DISK_FULL, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION,
                             ERROR_PATH_NOT_FOUND, ERROR_GEN_FAILURE};
#else
        const int codes[] = {ENOSPC, EACCES, ETXTBSY, ENOENT, EIO};
#endif
        code = codes[int(cause)];
        const QString message = writeFailureMessage(report(), code, QStringLiteral("系统的说明"));
        const QString prefix = QStringLiteral("无法写入文件“%1”：").arg(QDir::toNativeSeparators(report()));
        QVERIFY2(message.startsWith(prefix + words.arg(folder())), qPrintable(message));
        QCOMPARE(message.contains(QStringLiteral("系统的说明")), cause == WriteFailureCause::Other);
    }

    // Windows answers "access denied" both for a folder without write
    // permission and for replacing a file another program holds open.
    void accessDeniedOnAnExistingFileInAWritableFolderIsHeldOpen()
    {
#ifdef _WIN32
        const int denied = ERROR_ACCESS_DENIED;
#else
        const int denied = EACCES;
#endif
        QCOMPARE(writeFailureCause(report(), denied), WriteFailureCause::NoPermission);
        QFile earlier(report());
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.close();
        QCOMPARE(writeFailureCause(report(), denied), WriteFailureCause::HeldOpen);
        QVERIFY(earlier.remove());
    }

    // A code that says nothing: the folder shows what happened.
    void unknownCodeLooksAtTheFolder()
    {
#ifdef _WIN32
        const int unknown = ERROR_GEN_FAILURE;
#else
        const int unknown = EIO;
#endif
        QCOMPARE(writeFailureCause(dir.filePath(QStringLiteral("gone/r.XML")), unknown),
                 WriteFailureCause::FolderMissing);
        QCOMPARE(writeFailureCause(report(), unknown), WriteFailureCause::Other);
    }

    // The sweep before a report is written takes what killed runs left
    // under the program's mark, and nothing else: not the clerk's own
    // files, nor names that only look alike. %1 is the number of a program
    // that has ended, %2 this one's.
    void sweepTakesOnlyMarkedLeftovers_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("swept");
        QTest::newRow("left by an ended run") << "进货2024-1-31.XML.tavrel-tmp-%1-Ab12Cd" << true;
        QTest::newRow("the clerk's backup") << "进货20240131.XML.20240201-backup" << false;
        QTest::newRow("number and six letters") << "进货2024-1-31.XML.%1-Ab12Cd" << false;
        QTest::newRow("mark in capitals") << "进货2024-1-31.XML.TAVREL-TMP-%1-Ab12Cd" << false;
        QTest::newRow("seven letters") << "进货2024-1-31.XML.tavrel-tmp-%1-Ab12Cd9" << false;
        QTest::newRow("number led by 0") << "进货2024-1-31.XML.tavrel-tmp-0%1-Ab12Cd" << false;
        QTest::newRow("number beyond any process")
            << "进货2024-1-31.XML.tavrel-tmp-2147483648-Ab12Cd" << false;
        QTest::newRow("another kind of file") << "notes.txt.tavrel-tmp-%1-Ab12Cd" << false;
        QTest::newRow("this program's") << "进货2024-1-31.XML.tavrel-tmp-%2-Ab12Cd" << false;
    }
    void sweepTakesOnlyMarkedLeftovers()
    {
        QFETCH(QString, name);
        QFETCH(bool, swept);
        const QString path = dir.filePath(
            name.replace(QLatin1String("%1"), QString::number(ended))
                .replace(QLatin1String("%2"), QString::number(QCoreApplication::applicationPid())));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<partial");
        file.close();
        QCOMPARE(removeReplacingLeftovers(report()), swept ? 1 : 0);
        QCOMPARE(QFile::exists(path), !swept);
        QFile::remove(path);
    }

    // A file with the mark whose number runs nowhere here (a run on another
    // computer that writes into a shared folder; here this program's own,
    // renamed) stays while it is held as the report and the Access copy are
    // while they are written; let go, it is swept.
    void heldFileStays_data()
    {
        QTest::addColumn<bool>("isReport");
        QTest::newRow("report being written") << true;
        QTest::newRow("Access copy being made") << false;
    }
    void heldFileStays()
    {
        QFETCH(bool, isReport);
        const QString leftover =
            dir.filePath(QStringLiteral("进货2024-2-5.XML.tavrel-tmp-%1-Ab12Cd").arg(ended));
        std::unique_ptr<ReplacingFile> writing;
        std::unique_ptr<TemporaryFile> copy;
        QString held;
        if (isReport) {
            writing = std::make_unique<ReplacingFile>(report());
            QVERIFY(writing->open(QIODevice::WriteOnly));
            held = writing->temporaryPath();
        } else {
            QString error;
            copy = TemporaryFile::createHeld(report(), error);
            QVERIFY2(copy, qPrintable(error));
            held = copy->path();
        }
        QVERIFY(QFile::rename(held, leftover));
        QCOMPARE(removeReplacingLeftovers(report()), 0);
        QVERIFY(QFile::exists(leftover));
        writing.reset();
        copy.reset();
        QCOMPARE(removeReplacingLeftovers(report()), 1);
        QVERIFY(!QFile::exists(leftover));
    }

    // A report of many stretches, synced on its own thread as it is written:
    // committed, it replaces the earlier one whole; dropped before that
    // (a cancel), the earlier one stays and nothing else does.
    void largeReplacement_data()
    {
        QTest::addColumn<bool>("commit");
        QTest::newRow("committed") << true;
        QTest::newRow("dropped while syncing") << false;
    }
    void largeReplacement()
    {
        QFETCH(bool, commit);
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("进货2024-2-5.XML"));
        QFile earlier(path);
        QVERIFY(earlier.open(QIODevice::WriteOnly) && earlier.write("earlier") == 7);
        earlier.close();
        QByteArray block(1 << 20, 'x');
        {
            ReplacingFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
            for (int i = 0; i < 40; ++i) {
                block[0] = char('a' + i % 26);
                QCOMPARE(file.write(block), qint64(block.size()));
            }
            if (commit)
                QVERIFY2(file.commit(), qPrintable(file.errorString()));
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files).size(), 1);
        QFile result(path);
        QVERIFY(result.open(QIODevice::ReadOnly));
        if (!commit) {
            QCOMPARE(result.readAll(), QByteArray("earlier"));
            return;
        }
        QCOMPARE(result.size(), qint64(40) << 20);
        for (int i = 0; i < 40; ++i) {
            const QByteArray read = result.read(1 << 20);
            block[0] = char('a' + i % 26);
            QVERIFY2(read == block, qPrintable(QString::number(i)));
        }
    }
};

QTEST_GUILESS_MAIN(TestWriteFailure)
#include "tst_writefailure.moc"
