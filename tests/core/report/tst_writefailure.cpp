#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/report/WriteFailure.h"

Q_DECLARE_METATYPE(WriteFailureCause)

// What a failed write of a report tells the user. The real failures (a full
// file system, a blocked folder) are tested where the report is written:
// in the window and in tavrel-export.
class TestWriteFailure : public QObject
{
    Q_OBJECT
    QTemporaryDir dir;

    QString folder() const { return QDir::toNativeSeparators(dir.path()); }
    QString report() const { return dir.filePath(QStringLiteral("进货2024-2-5.XML")); }

private slots:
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
};

QTEST_GUILESS_MAIN(TestWriteFailure)
#include "tst_writefailure.moc"
