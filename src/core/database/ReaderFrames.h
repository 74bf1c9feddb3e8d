#pragma once
// The messages between the program and its SQL Server reader: frames of a
// type byte and a length, then the fields, each a fixed-size integer or a
// text with its length. Both ends check every length against what is left
// of the frame, and the frame's length against MaxFrame: a reader that
// answers nonsense costs a message, never a crash or unbounded memory.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace frames
{

// The largest frame either side sends: a block of rows (4096 rows of a
// few KB at most each) stays far below it.
constexpr std::uint32_t MaxFrame = 256u << 20;

enum Type : char {
    // program -> reader
    Login = 'L',       // ODBC connection string, login time-out in seconds
    ColumnTypes = 'T', // table name
    Query = 'Q',       // SQL text, parameters
    Fetch = 'F',       // query name, the fields and their result columns
    // reader -> program
    LoggedIn = 'O',
    Failure = 'E',     // stage, diagnostic records (SQLSTATE, number, text)
    Message = 'M',     // a finished message for the clerk
    Types = 't',       // column name, whether it holds date-times
    Columns = 'C',     // the result's columns
    Rows = 'R',        // a block of rows
    Done = 'D',        // every row was sent
};

// Parameter kinds as they travel.
enum ParameterKind : std::uint8_t { NullText = 0, Text = 1, NullDateTime = 2, DateTime = 3 };

// A malformed frame.
struct Malformed : std::runtime_error {
    Malformed() : std::runtime_error("malformed frame") {}
};

class Writer
{
public:
    // `buffer` is storage to reuse (what release() gave back before).
    explicit Writer(char type, std::string buffer = {}) : out_(std::move(buffer))
    {
        out_.clear();
        out_.push_back(type);
        out_.append(4, '\0'); // the length, filled in by finish()
    }
    // Room for n more bytes, so that the appends after it copy once.
    void reserve(std::size_t n) { out_.reserve(out_.size() + n); }
    void u8(std::uint8_t v) { out_.push_back(char(v)); }
    void u32(std::uint32_t v) { out_.append(reinterpret_cast<const char *>(&v), 4); }
    void i64(std::int64_t v) { out_.append(reinterpret_cast<const char *>(&v), 8); }
    void bytes(const char *s, std::size_t n)
    {
        u32(std::uint32_t(n));
        out_.append(s, n);
    }
    void text(const QString &s)
    {
        const QByteArray utf8 = s.toUtf8();
        bytes(utf8.constData(), std::size_t(utf8.size()));
    }
    void raw(const char *s, std::size_t n) { out_.append(s, n); }
    // The frame, its length filled in.
    const std::string &finish()
    {
        const std::uint32_t n = std::uint32_t(out_.size() - 5);
        std::memcpy(out_.data() + 1, &n, 4);
        return out_;
    }
    // The storage, for the next frame.
    std::string release() { return std::move(out_); }

private:
    std::string out_;
};

class Reader
{
public:
    Reader(const char *data, std::size_t size) : p_(data), end_(data + size) {}
    std::uint8_t u8() { return std::uint8_t(*take(1)); }
    std::uint32_t u32()
    {
        std::uint32_t v;
        std::memcpy(&v, take(4), 4);
        return v;
    }
    std::int64_t i64()
    {
        std::int64_t v;
        std::memcpy(&v, take(8), 8);
        return v;
    }
    std::string_view bytes()
    {
        const std::uint32_t n = u32();
        return {take(n), n};
    }
    QString text()
    {
        const std::string_view b = bytes();
        return QString::fromUtf8(b.data(), qsizetype(b.size()));
    }
    const char *take(std::size_t n)
    {
        if (std::size_t(end_ - p_) < n)
            throw Malformed();
        const char *at = p_;
        p_ += n;
        return at;
    }
    bool atEnd() const { return p_ == end_; }
    std::size_t left() const { return std::size_t(end_ - p_); }

private:
    const char *p_;
    const char *end_;
};

// Reads frames from a byte stream through `read` (returns 0 at its end).
class Input
{
public:
    explicit Input(std::function<std::size_t(char *, std::size_t)> read) : read_(std::move(read)) {}
    // The next frame's type and fields; false at a clean end of the stream
    // (between frames). Throws Malformed on a cut or oversized frame.
    bool next(char &type, Reader &fields);

private:
    bool fill(std::size_t n);
    std::function<std::size_t(char *, std::size_t)> read_;
    // Unread bytes are [start_, end_); the buffer's size is its capacity,
    // so that no read pays for clearing bytes it then overwrites.
    std::string buffer_;
    std::size_t start_ = 0;
    std::size_t end_ = 0;
};

} // namespace frames
