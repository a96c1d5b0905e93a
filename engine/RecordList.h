#pragma once
// The records of one key group. A key group can hold hundreds of thousands of
// records; one string each would cost an allocation, its header and the
// allocator's rounding per record. Here the bytes sit one after another in a
// few blocks that never move, and the list holds a view of each record, so
// reordering or leaving out records moves views, never bytes.
#include "platform/LargeArray.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TRecordList {
public:
    TRecordList() = default;
    // Copies the records, in their order.
    TRecordList(const std::vector<std::string>& records);  // NOLINT: implicit on purpose
    TRecordList(const TRecordList& other);
    TRecordList& operator=(const TRecordList& other);
    // The moved-from list is empty.
    TRecordList(TRecordList&& other) noexcept { Swap(other); }
    TRecordList& operator=(TRecordList&& other) noexcept;
    void Swap(TRecordList& other) noexcept;

    size_t size() const { return views_.size(); }
    bool empty() const { return views_.empty(); }
    std::string_view operator[](size_t i) const { return views_[i]; }

    void push_back(std::string_view record);
    // Forgets every record. The first block is kept for the next records,
    // so a list refilled group by group costs no allocation per group.
    void clear();
    // Forgets every record but keeps every block for the next ones: for a
    // list refilled again and again to about the same size, whose blocks
    // would otherwise be made, faulted in and given back each time.
    void Recycle();
    // Recycle while the blocks come to at most keepBytes, else clear: a
    // list refilled group by group keeps room for ordinary groups without
    // holding on to a huge one's.
    void Reuse(size_t keepBytes);
    // The bytes of the blocks the list holds, in use or kept for reuse.
    size_t BlockBytes() const;

    // The views, to be reordered or cut down by the caller (sorting, leaving
    // out records). Views must only ever be of this list's own records.
    using TViews = std::vector<std::string_view, TLargeAllocator<std::string_view>>;
    TViews& Views() { return views_; }
    const TViews& Views() const { return views_; }

private:
    struct TBlockFree {
        size_t Bytes;
        void operator()(char* p) const noexcept { TLargeAllocator<char>().deallocate(p, Bytes); }
    };
    TViews views_;
    std::vector<std::unique_ptr<char[], TBlockFree>> blocks_;
    size_t used_ = 0;       // blocks_[0, used_) hold records; the rest wait for reuse
    char* next_ = nullptr;  // free bytes at the end of the last block in use
    size_t left_ = 0;
    size_t blockSize_ = 0;  // of the last block made
};

// A few emptied lists kept for their blocks, so that lists filled one after
// another reuse memory already faulted in rather than each making its own.
// Not shared between threads without a lock.
class TRecordListPool {
public:
    // Keeps at most lists lists, each of at most listBytes of blocks.
    TRecordListPool(size_t lists, size_t listBytes) : lists_(lists), listBytes_(listBytes) {}
    // Takes the list, recycled, when there is room for it; else leaves it.
    void Give(TRecordList& list);
    // Swaps a kept list, if any, into list, which should be empty.
    void Take(TRecordList& list);

private:
    std::vector<TRecordList> kept_;
    size_t lists_, listBytes_;
};
