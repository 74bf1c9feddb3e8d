// Texts are cut to their field's size in GBK bytes, each character counted
// as Windows' code page 936 writes it, on every system; the store cuts
// without converting, and keeps exactly what the cut keeps, from UTF-16 and
// from UTF-8.
#include <QTest>

#ifdef _WIN32
#include <windows.h>
#endif

#include "core/records/ColumnStore.h"
#include "core/text/GbkCut.h"

class TestGbkCut : public QObject
{
    Q_OBJECT
private slots:
    // Each text is checked at every size in sameAsConverted. The set mixes one-byte, two-byte,
    // unencodable and surrogate-pair characters, so a cut can land inside a character.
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
        QTest::newRow("private use") << QString::fromUtf16(u"\uE000\uE4C5a€\uE000");
        QTest::newRow("emoji") << "😀a😀€中😀";
    }

    // size is the byte budget and kept is what survives the cut. The euro, an emoji and a Korean
    // character each count one byte, while private-use and Chinese characters count two and are
    // kept whole or dropped. For example, 中华人民 cut to 5 bytes keeps 4 bytes, 中华.
    void cuts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::addColumn<QString>("kept");
        QTest::newRow("euro is one byte") << "€€€€" << 3 << "€€€";
        QTest::newRow("an emoji changes nothing before it") << "€€€€😀" << 3 << "€€€";
        QTest::newRow("an emoji is one ?") << "😀😀a" << 2 << "😀😀";
        QTest::newRow("private use is two bytes") << QString::fromUtf16(u"€€€€\uE000") << 3 << "€€€";
        QTest::newRow("private use whole or not at all")
            << QString::fromUtf16(u"a\uE000\uE4C5b") << 4 << QString::fromUtf16(u"a\uE000");
        QTest::newRow("Korean has no code")
            << QString::fromUtf16(u"한국어中") << 4 << QString::fromUtf16(u"한국어");
        QTest::newRow("Chinese not split") << "中华人民" << 5 << "中华";
    }

    void cuts()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        QFETCH(QString, kept);
        // cutToGbk works on UTF-8 std::string, so the text goes through toStdString and back.
        QCOMPARE(QString::fromStdString(cutToGbk(text.toStdString(), size)), kept);
    }

#ifdef _WIN32
    // The table is the system's own: every UTF-16 unit takes as many bytes
    // as WideCharToMultiByte writes for it in code page 936.
    void tableIsWindows()
    {
        // Every mismatch in the BMP is counted, but only the first is described, so one failure
        // message gives both the total and a place to start.
        int differ = 0;
        QString first;
        for (char32_t c = 1; c < 0x10000; ++c) {
            // Surrogate units only occur in pairs, so they are not checked one unit at a time.
            if (QChar::isSurrogate(c))
                continue;
            const wchar_t unit = wchar_t(c);
            char out[4];
            // n is the number of bytes code page 936 writes for this single unit. A four-byte
            // buffer is more than one unit needs.
            const int n = WideCharToMultiByte(936, 0, &unit, 1, out, sizeof out, nullptr, nullptr);
            if (n != gbkWidth(c) && differ++ == 0)
                first = QStringLiteral("U+%1: %2 bytes, table %3")
                            .arg(int(c), 4, 16, QLatin1Char('0'))
                            .arg(n)
                            .arg(gbkWidth(c));
        }
        QVERIFY2(differ == 0,
                 qPrintable(QString::number(differ) + QStringLiteral(" differ, first ") + first));
    }
#endif

    // For each size from 0 to 16, one column is filled from UTF-16 and the other from UTF-8 of the
    // same text. Both must hold exactly the bytes cutToGbk keeps.
    void sameAsConverted()
    {
        QFETCH(QString, text);
        const std::string utf8 = text.toStdString();
        for (int size = 0; size <= 16; ++size) {
            // A fresh store for each size gives the two columns that size.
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
