#pragma once
// Rows handed on as they are read, a block at a time, instead of being held
// for the whole result: for a reader that uses every row once (the headless
// export). The block is a column store of at most ColumnStore::BlockRows
// rows; it is emptied and filled again after each call.
class ColumnStore;

class RowSink
{
public:
    virtual ~RowSink() = default;
    // The query ran and its fields are bound; no row read yet.
    virtual void begin() {}
    // The next rows, in order. May throw; the read then ends with it.
    virtual void rows(const ColumnStore &block) = 0;
    // Every row was handed on.
    virtual void end() {}
};
