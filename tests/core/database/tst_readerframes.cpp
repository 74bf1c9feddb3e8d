// The frames between the program and its SQL Server reader, as the stream
// brings them: in pieces of any size, cut short, or with a length no reader
// sends. A frame reads the same however the pipe splits it, a cut or
// oversized one is Malformed, and a frame's storage reused for the next
// one leaves nothing of it behind.
#include <QTest>
#include <string>
#include <vector>

#include "core/database/ReaderFrames.h"

namespace
{

// A stream handed out at most `piece` bytes a read.
struct Stream {
    std::string bytes;
    std::size_t piece;
    std::size_t at = 0;
    std::size_t read(char *buffer, std::size_t max)
    {
        const std::size_t n = std::min({max, piece, bytes.size() - at});
        std::memcpy(buffer, bytes.data() + at, n);
        at += n;
        return n;
    }
};

std::string frame(char type, const std::string &payload)
{
    frames::Writer out(type);
    out.bytes(payload.data(), payload.size());
    out.u32(7);
    return out.finish();
}

} // namespace

class TestReaderFrames : public QObject
{
    Q_OBJECT
private slots:
    void framesWhateverThePieces_data()
    {
        QTest::addColumn<int>("piece");
        QTest::newRow("a byte at a time") << 1;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("64 KiB") << (64 << 10);
        QTest::newRow("all at once") << (64 << 20);
    }
    void framesWhateverThePieces()
    {
        QFETCH(int, piece);
        // A block far larger than one read, between two small frames.
        const std::string big(3 << 20, 'x');
        Stream stream{frame(frames::Columns, "a") + frame(frames::Rows, big) + frame(frames::Done, "end"),
                      std::size_t(piece)};
        frames::Input input([&](char *b, std::size_t n) { return stream.read(b, n); });
        std::vector<std::pair<char, std::string>> got;
        char type = 0;
        frames::Reader fields(nullptr, 0);
        while (input.next(type, fields)) {
            const std::string_view payload = fields.bytes();
            QCOMPARE(fields.u32(), 7u);
            QVERIFY(fields.atEnd());
            got.emplace_back(type, std::string(payload));
        }
        QCOMPARE(got.size(), std::size_t(3));
        QCOMPARE(got[0], std::make_pair(char(frames::Columns), std::string("a")));
        QCOMPARE(got[1].first, char(frames::Rows));
        QCOMPARE(got[1].second, big);
        QCOMPARE(got[2], std::make_pair(char(frames::Done), std::string("end")));
    }

    void cutOrOversized_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("mostRead");
        const std::string whole = frame(frames::Rows, "payload");
        QTest::newRow("cut in the header") << QByteArray::fromStdString(whole.substr(0, 3)) << 3;
        QTest::newRow("cut in the fields") << QByteArray::fromStdString(whole.substr(0, whole.size() - 1))
                                           << int(whole.size());
        std::string huge = whole;
        const std::uint32_t length = frames::MaxFrame + 1;
        std::memcpy(huge.data() + 1, &length, 4);
        // Refused from its header, before the bytes it announces.
        QTest::newRow("longer than any frame") << QByteArray::fromStdString(huge + std::string(1000, 'x')) << 6;
    }
    void cutOrOversized()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, mostRead);
        Stream stream{bytes.toStdString(), 2};
        frames::Input input([&](char *b, std::size_t n) { return stream.read(b, n); });
        char type = 0;
        frames::Reader fields(nullptr, 0);
        QVERIFY_THROWS_EXCEPTION(frames::Malformed, input.next(type, fields));
        QVERIFY(stream.at <= std::size_t(mostRead));
    }

    void endBetweenFrames()
    {
        Stream stream{frame(frames::Done, ""), 4};
        frames::Input input([&](char *b, std::size_t n) { return stream.read(b, n); });
        char type = 0;
        frames::Reader fields(nullptr, 0);
        QVERIFY(input.next(type, fields));
        QVERIFY(!input.next(type, fields));
    }

    void reusedStorageLeavesNothingBehind()
    {
        frames::Writer first(frames::Rows);
        first.reserve(1 << 20);
        first.raw(std::string(1 << 20, 'x').data(), 1 << 20);
        first.finish();
        frames::Writer second(frames::Done, first.release());
        second.u32(1);
        frames::Writer fresh(frames::Done);
        fresh.u32(1);
        QCOMPARE(second.finish(), fresh.finish());
    }
};

QTEST_GUILESS_MAIN(TestReaderFrames)
#include "tst_readerframes.moc"
