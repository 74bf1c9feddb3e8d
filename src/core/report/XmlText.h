#pragma once
// Text for an XML 1.0 document in UTF-8: which characters XML can carry,
// and the escapes that make every parser give a text back unchanged. The
// bytes go into a buffer that gathers them before they go to the file.
#include <QByteArray>
#include <QStringView>
#include <algorithm>
#include <cstring>
#include <memory>

// Bytes on their way to a file: one block, grown only for an oversized
// text, refilled after every flush.
class ByteBuffer
{
public:
    explicit ByteBuffer(qsizetype capacity = 128 * 1024)
        : capacity_(capacity), data_(std::make_unique_for_overwrite<char[]>(std::size_t(capacity_)))
    {
    }

    // Room for n more bytes; returns where they go.
    char *room(qsizetype n)
    {
        if (size_ + n > capacity_) {
            const qsizetype capacity = std::max(capacity_ * 2, size_ + n);
            auto grown = std::make_unique_for_overwrite<char[]>(std::size_t(capacity));
            std::memcpy(grown.get(), data_.get(), std::size_t(size_));
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void commit(char *end) { size_ = end - data_.get(); }

    void append(const char *bytes, qsizetype n)
    {
        std::memcpy(room(n), bytes, std::size_t(n));
        size_ += n;
    }
    template <std::size_t N> void append(const char (&literal)[N]) { append(literal, qsizetype(N - 1)); }
    void append(const QByteArray &bytes) { append(bytes.constData(), bytes.size()); }
    void append(char c) { append(&c, 1); }

    const char *data() const { return data_.get(); }
    qsizetype size() const { return size_; }
    void clear() { size_ = 0; }

private:
    qsizetype capacity_;
    qsizetype size_ = 0;
    std::unique_ptr<char[]> data_;
};

// Whether XML 1.0 can carry the code point (production Char).
bool isXmlChar(char32_t c);

// Appends text as UTF-8 with the escapes that make every parser give it back
// unchanged: markup characters as entities, a carriage return as a character
// reference (a literal one is read as a line feed), and in an attribute also
// tab and line feed (a literal one is read as a blank). Returns the index of
// the first character XML cannot carry, or -1 when all went in.
qsizetype appendXmlEscaped(ByteBuffer &out, QStringView text, bool attribute);

// Element text from well-formed UTF-8 (as the row store holds it), in one
// pass: the same bytes appendXmlEscaped writes for the same text. Returns
// the byte offset of the first character XML cannot carry, or -1. The bytes
// appended are as many as the text's only when no escape was needed.
qsizetype appendXmlEscapedUtf8(ByteBuffer &out, const char *s, qsizetype n);
