// Rows from the SQL Server reader: the fetch request names each field's
// result column, kind and size; the rows come back in blocks already
// converted, and are copied into the store. Every length is checked
// against the block: a reader answering nonsense costs a message.
#include "core/database/ReaderFrames.h"
#include "core/database/ServerReader.h"
#include "core/records/RowSource.h"

#include <cstring>

namespace
{

class ServerRowSource : public RowSource
{
public:
    explicit ServerRowSource(ServerReader &reader) : reader_(reader) {}
    void read(RowWriter &out) override;
    void cancel() override { reader_.kill(); }

private:
    void block(RowWriter &out, frames::Reader &fields);
    ServerReader &reader_;
};

void ServerRowSource::read(RowWriter &out)
{
    // The request carries the query name and the field count, then for each field its name, kind
    // as one byte, size and result column.
    frames::Writer request(frames::Fetch);
    request.text(out.query());
    request.u32(std::uint32_t(out.fieldCount()));
    for (int i = 0; i < out.fieldCount(); ++i) {
        request.text(out.field(i).name);
        request.u8(std::uint8_t(out.field(i).kind));
        request.u32(std::uint32_t(out.field(i).size));
        request.u32(std::uint32_t(out.column(i)));
    }
    reader_.send(request.finish());
    // Rows frames are copied in as they arrive until Done. Any other frame type, or a Rows frame
    // that fails a check (frames::Malformed), goes to reader_.malformed().
    for (;;) {
        char type = 0;
        frames::Reader fields(nullptr, 0);
        reader_.receive(type, fields);
        if (type == frames::Done)
            return;
        if (type != frames::Rows)
            reader_.malformed();
        try {
            block(out, fields);
        } catch (const frames::Malformed &) {
            reader_.malformed();
        }
    }
}

void ServerRowSource::block(RowWriter &out, frames::Reader &fields)
{
    const std::uint32_t rows = fields.u32();
    const std::uint32_t columns = fields.u32();
    // A block holds at most one store block of rows and exactly one column per field.
    if (rows > std::uint32_t(ColumnStore::BlockRows) || columns != std::uint32_t(out.fieldCount()))
        throw frames::Malformed();
    struct Column {
        const unsigned char *nulls = nullptr;
        const char *values = nullptr; // numbers, or the texts' lengths
        const char *chars = nullptr;
        bool text = false;
    };
    // This first pass only locates and checks every column's bytes, so a bad block is refused
    // before any of its rows reach the store.
    std::vector<Column> in(columns);
    for (std::uint32_t c = 0; c < columns; ++c) {
        Column &col = in[c];
        col.text = out.field(int(c)).kind == FieldKind::Text;
        // The null bitmap has one bit per row, rounded up to whole bytes: 10 rows take 2 bytes.
        // Row r's bit is bit r%8 of byte r/8.
        col.nulls = reinterpret_cast<const unsigned char *>(fields.take((rows + 7) / 8));
        if (col.text) {
            col.values = fields.take(std::size_t(rows) * 4);
            // The lengths are summed in 64 bits, so that many large 32-bit lengths cannot wrap.
            // The total is checked against the bytes left before they are taken.
            std::uint64_t total = 0;
            for (std::uint32_t r = 0; r < rows; ++r) {
                std::uint32_t n;
                std::memcpy(&n, col.values + 4 * r, 4);
                total += n;
            }
            if (total > fields.left())
                throw frames::Malformed();
            col.chars = fields.take(std::size_t(total));
        } else {
            // Date-time and decimal cells are 8 bytes each, already in the store's units.
            col.values = fields.take(std::size_t(rows) * 8);
        }
    }
    // Bytes left over after the last column also make the block malformed.
    if (!fields.atEnd())
        throw frames::Malformed();
    for (std::uint32_t r = 0; r < rows; ++r) {
        out.beginRow();
        for (std::uint32_t c = 0; c < columns; ++c) {
            Column &col = in[c];
            const bool null = (col.nulls[r / 8] >> (r % 8)) & 1;
            if (col.text) {
                std::uint32_t n;
                std::memcpy(&n, col.values + 4 * r, 4);
                if (null)
                    out.null(int(c));
                else
                    out.utf8(int(c), col.chars, n);
                // The length of a null text row is still skipped, so the sender's layout counts it
                // too.
                col.chars += n;
            } else if (null) {
                out.null(int(c));
            } else {
                std::int64_t v;
                // memcpy is used because values inside the frame have no alignment.
                std::memcpy(&v, col.values + 8 * r, 8);
                out.number(int(c), v);
            }
        }
        out.endRow();
    }
}

} // namespace

std::unique_ptr<RowSource> serverRowSource(QueryResult &result)
{
    // Only results run by the server reader carry result.server; for the others, makeRowSource
    // tries the next source.
    if (!result.server)
        return nullptr;
    return std::make_unique<ServerRowSource>(*result.server);
}
