// The store cuts texts to their field's size in GBK bytes without
// converting them; it must keep exactly what a cut of the converted text
// keeps, from UTF-16 and from UTF-8.
#include <QTest>

#include "core/records/ColumnStore.h"
#include "core/text/GbkCut.h"

class TestGbkCut : public QObject
{
    Q_OBJECT
private slots:
    void sameAsConverted_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("ASCII") << "abcdefghijklmnop";
        QTest::newRow("Chinese") << "中华人民共和国药品监督管理";
        QTest::newRow("mixed") << "a中b华c人d民e共f和";
        QTest::newRow("odd split") << "a中华人民共和国";
        QTest::newRow("euro is one byte") << "€€€€€€€€€€€€";
        QTest::newRow("euro after Chinese") << "中华人民€€€abc";
        QTest::newRow("not in GBK") << QString::fromUtf16(u"한국어한국어한국어");
        QTest::newRow("not in GBK with euro") << QString::fromUtf16(u"한€€€€€€€€€€");
        QTest::newRow("outside the BMP") << QString::fromUtf16(u"𠀀𠀁𠀂𠀃𠀄𠀅a");
        QTest::newRow("fullwidth and punctuation") << "（１２３）、。《》";
    }

    void sameAsConverted()
    {
        QFETCH(QString, text);
        const std::string utf8 = text.toStdString();
        for (int size = 0; size <= 16; ++size) {
            ColumnStore store;
            store.addColumn(FieldKind::Text, size);
            store.addColumn(FieldKind::Text, size);
            store.beginRow();
            store.addText(0, text);
            store.addUtf8(1, utf8.data(), utf8.size());
            store.endRow();
            const std::string expected = cutToGbk(utf8, size);
            QCOMPARE(std::string(store.text(0, 0)), expected);
            QCOMPARE(std::string(store.text(1, 0)), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestGbkCut)
#include "tst_gbkcut.moc"
