// The column store holds each text column's distinct texts once and a code
// per cell, or the texts themselves where they hardly repeat. Whatever the
// mix, every cell reads back as it went in (cut to its column's GBK size),
// memory stays bounded, and a store refilled block by block keeps its
// codes' meaning within a generation.
#include <QSet>
#include <QTest>
#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "core/records/ColumnStore.h"
#include "core/text/GbkCut.h"

namespace
{

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// What the store held before texts were coded: per cell the bytes and a
// 4-byte end offset, per block the null bitmap.
std::size_t plainLayoutBytes(const ColumnStore &store, int column)
{
    std::size_t n = 0;
    for (int row = 0; row < store.rows(); ++row)
        n += store.text(column, row).size() + 4;
    const int blocks = (store.rows() + ColumnStore::BlockRows - 1) / ColumnStore::BlockRows;
    return n + std::size_t(blocks) * ColumnStore::BlockRows / 8;
}

} // namespace

class TestColumnStore : public QObject
{
    Q_OBJECT

private slots:
    // A column of a few hundred texts among NULLs and empty ones, one of
    // texts that never repeat, and one whose texts repeat for two blocks
    // and then stop repeating: every cell reads back; equal texts have
    // equal codes, different texts different ones.
    void repeatedAndDistinctTexts()
    {
        const int rows = 5 * ColumnStore::BlockRows + 123;
        auto few = [](int row) -> std::string {
            if (row % 89 == 0)
                return {};
            return utf8(QStringLiteral("阿莫西林胶囊 %1").arg(row % 300));
        };
        auto distinct = [](int row) { return utf8(QStringLiteral("B%1").arg(row, 8, 10, QLatin1Char('0'))); };
        auto mixed = [&](int row) { return row < 2 * ColumnStore::BlockRows ? few(row) : distinct(row); };

        ColumnStore store;
        for (int c = 0; c < 3; ++c)
            store.addColumn(FieldKind::Text, 40);
        store.addColumn(FieldKind::Decimal, 0);
        for (int row = 0; row < rows; ++row) {
            store.beginRow();
            if (row % 97 == 0) {
                store.setNull(0);
            } else {
                const std::string t = few(row);
                store.addUtf8(0, t.data(), t.size());
            }
            const std::string d = distinct(row), m = mixed(row);
            store.addUtf8(1, d.data(), d.size());
            store.addUtf8(2, m.data(), m.size());
            store.addNumber(3, row);
            store.endRow();
        }

        QCOMPARE(store.rows(), rows);
        for (int c = 0; c < 3; ++c) {
            std::map<std::uint32_t, std::string_view> textOf;
            std::map<std::string_view, std::uint32_t> codeOf;
            for (int row = 0; row < rows; ++row) {
                const bool null = c == 0 && row % 97 == 0;
                const std::string expected = null     ? std::string()
                                             : c == 0 ? few(row)
                                             : c == 1 ? distinct(row)
                                                      : mixed(row);
                QCOMPARE(store.isNull(c, row), null);
                QCOMPARE(store.text(c, row), std::string_view(expected));
                const std::uint32_t code = store.textCode(c, row);
                if (code == ColumnStore::NoCode)
                    continue;
                const std::string_view text = store.text(c, row);
                QCOMPARE(textOf.emplace(code, text).first->second, text);
                QCOMPARE(codeOf.emplace(text, code).first->second, code);
            }
        }
        for (int row = 0; row < rows; ++row)
            QCOMPARE(store.number(3, row), std::int64_t(row));
    }

    // Memory against the plain layout: texts that never repeat cost little
    // more, texts that repeat a small part of it.
    void memoryBounded_data()
    {
        QTest::addColumn<int>("distinctEvery");
        QTest::addColumn<double>("atMost");
        QTest::newRow("every text distinct") << 1 << 1.25;
        QTest::newRow("a text per bill of four lines") << 4 << 0.6;
        QTest::newRow("a few hundred texts") << 0 << 0.25;
    }
    void memoryBounded()
    {
        QFETCH(int, distinctEvery);
        QFETCH(double, atMost);
        const int rows = 8 * ColumnStore::BlockRows;
        ColumnStore store;
        store.addColumn(FieldKind::Text, 30);
        for (int row = 0; row < rows; ++row) {
            const int n = distinctEvery > 0 ? row / distinctEvery : row * 7919 % 300;
            const std::string t = utf8(QStringLiteral("RK2024%1").arg(n, 8, 10, QLatin1Char('0')));
            store.beginRow();
            store.addUtf8(0, t.data(), t.size());
            store.endRow();
        }
        const double ratio = double(store.memoryUsage()) / double(plainLayoutBytes(store, 0));
        qInfo("%.1f bytes a cell, %.2f of the plain layout", double(store.memoryUsage()) / rows, ratio);
        QVERIFY2(ratio <= atMost, qPrintable(QString::number(ratio)));
    }

    // Texts longer than their column are cut to its size in GBK bytes
    // exactly as before they were coded, from UTF-8 and from UTF-16, and a
    // text is coded as it is after the cut.
    void textsCutToGbkSize_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("size");
        QTest::newRow("ASCII fits") << "abc" << 10;
        QTest::newRow("ASCII cut") << "ABCDEFGHIJ" << 4;
        QTest::newRow("Chinese exactly") << "阿莫西林" << 8;
        QTest::newRow("Chinese cut") << "阿莫西林胶囊" << 5;
        QTest::newRow("cut in the middle of a character") << "A阿B" << 2;
        QTest::newRow("beyond the BMP, one byte") << QString::fromUtf8("\xF0\xA0\xAE\xB7野家") << 3;
        QTest::newRow("emoji cut") << QString::fromUtf8("😀😀😀😀") << 2;
        QTest::newRow("full-width and euro") << "（€１）" << 5;
        QTest::newRow("empty") << "" << 5;
    }
    void textsCutToGbkSize()
    {
        QFETCH(QString, text);
        QFETCH(int, size);
        const std::string bytes = utf8(text);
        const std::string expected = cutToGbk(bytes, size);
        // With a longer tail that the cut drops, it is the same text.
        const std::string longer = utf8(text + QStringLiteral("尾巴tail"));
        const bool sameAfterCut = cutToGbk(longer, size) == expected;

        ColumnStore store;
        store.addColumn(FieldKind::Text, size);
        for (int round = 0; round < 2; ++round) {
            store.beginRow();
            store.addUtf8(0, bytes.data(), bytes.size());
            store.endRow();
            store.beginRow();
            store.addText(0, text);
            store.endRow();
            store.beginRow();
            store.addUtf8(0, longer.data(), longer.size());
            store.endRow();
        }
        for (int row = 0; row < store.rows(); ++row) {
            if (row % 3 != 2 || sameAfterCut) {
                QCOMPARE(store.text(0, row), std::string_view(expected));
                QCOMPARE(store.textCode(0, row), store.textCode(0, 0));
            }
        }
        QCOMPARE(store.textCode(0, 5), store.textCode(0, 2));
    }

    // A store handed on block by block: cleared and refilled, every cell
    // reads back; within one generation a code keeps its text across
    // blocks; a dictionary that grows large starts over in a new
    // generation, a small one stays; memory does not grow with the blocks.
    void clearedAndRefilled()
    {
        ColumnStore store;
        store.addColumn(FieldKind::Text, 20); // bill number, four lines a bill
        store.addColumn(FieldKind::Text, 4);  // unit, a few
        store.addColumn(FieldKind::Text, 20); // batch, never repeats
        store.addColumn(FieldKind::DateTime, 0);
        auto bill = [](int line) {
            return utf8(QStringLiteral("RK%1").arg(line / 4, 10, 10, QLatin1Char('0')));
        };
        auto unit = [](int line) { return utf8(QStringList{"盒", "瓶", "支", "袋"}.at(line % 4)); };
        auto batch = [](int line) { return utf8(QStringLiteral("P%1").arg(line, 9, 10, QLatin1Char('0'))); };
        auto textOf = [&](int column, int line) {
            return column == 0 ? bill(line) : column == 1 ? unit(line) : batch(line);
        };

        const int blocks = 200;
        std::map<std::pair<std::uint64_t, std::uint32_t>, std::string> seen;
        QSet<std::uint64_t> billGenerations, unitGenerations;
        std::size_t firstHalfMemory = 0, secondHalfMemory = 0;
        int line = 0;
        for (int k = 0; k < blocks; ++k) {
            const int first = line;
            const int rows = k % 3 == 2 ? ColumnStore::BlockRows : 1000 + k;
            for (int r = 0; r < rows; ++r, ++line) {
                store.beginRow();
                for (int c = 0; c < 3; ++c) {
                    const std::string t = textOf(c, line);
                    store.addUtf8(c, t.data(), t.size());
                }
                store.addNumber(3, line);
                store.endRow();
            }
            QCOMPARE(store.rows(), rows);
            for (int r = 0; r < rows; ++r) {
                QCOMPARE(store.number(3, r), std::int64_t(first + r));
                for (int c = 0; c < 3; ++c) {
                    const std::string expected = textOf(c, first + r);
                    QCOMPARE(store.text(c, r), std::string_view(expected));
                    const std::uint32_t code = store.textCode(c, r);
                    if (code != ColumnStore::NoCode)
                        QCOMPARE(
                            seen.emplace(std::pair(store.textGeneration(c), code), expected).first->second,
                            expected);
                }
            }
            billGenerations.insert(store.textGeneration(0));
            unitGenerations.insert(store.textGeneration(1));
            std::size_t &largest = k < blocks / 2 ? firstHalfMemory : secondHalfMemory;
            largest = std::max(largest, store.memoryUsage());
            store.clear();
            QCOMPARE(store.rows(), 0);
        }
        QVERIFY2(billGenerations.size() > 1, "the bill numbers' dictionary never started over");
        QCOMPARE(unitGenerations.size(), 1);
        qInfo("largest memory: %zu bytes in the first %d blocks, %zu in the next", firstHalfMemory,
              blocks / 2, secondHalfMemory);
        QVERIFY(secondHalfMemory <= firstHalfMemory + firstHalfMemory / 4);
        // And it is filled past one block again.
        for (int r = 0; r < ColumnStore::BlockRows + 1; ++r) {
            store.beginRow();
            for (int c = 0; c < 3; ++c) {
                const std::string t = textOf(c, r);
                store.addUtf8(c, t.data(), t.size());
            }
            store.addNumber(3, r);
            store.endRow();
        }
        for (int c = 0; c < 3; ++c)
            QCOMPARE(store.text(c, ColumnStore::BlockRows),
                     std::string_view(textOf(c, ColumnStore::BlockRows)));
    }
};

QTEST_GUILESS_MAIN(TestColumnStore)
#include "tst_columnstore.moc"
