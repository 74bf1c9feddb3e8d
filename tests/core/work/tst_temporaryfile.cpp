#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "core/work/TemporaryFile.h"

namespace
{
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}
} // namespace

class TestTemporaryFile : public QObject
{
    Q_OBJECT

private slots:
    void removedWithItsOwnerUnlessReleased()
    {
        QTemporaryDir dir;
        const QString gone = dir.filePath(QStringLiteral("进货.XML.tmp"));
        const QString kept = dir.filePath(QStringLiteral("kept"));
        {
            TemporaryFile a(gone);
            TemporaryFile b(kept);
            touch(gone);
            touch(kept);
            b.release();
        }
        QVERIFY(!QFile::exists(gone));
        QVERIFY(QFile::exists(kept));
    }

    // What a handler that ends the process calls: every registered file
    // goes, released ones and files registered beyond the table stay.
    void removeAllNowDeletesWhatIsRegistered()
    {
        QTemporaryDir dir;
        std::vector<std::unique_ptr<TemporaryFile>> files;
        for (int i = 0; i < 40; ++i) {
            const QString path = dir.filePath(QStringLiteral("f%1").arg(i));
            touch(path);
            files.push_back(std::make_unique<TemporaryFile>(path));
        }
        files[3]->release();
        TemporaryFile::removeAllNow();
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("f3"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("f0"))));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("f31"))));
        // The 33rd and later found no place in the table; their owners
        // still remove them.
        QVERIFY(QFile::exists(dir.filePath(QStringLiteral("f39"))));
        files.clear();
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("f39"))));
    }
};

QTEST_GUILESS_MAIN(TestTemporaryFile)
#include "tst_temporaryfile.moc"
