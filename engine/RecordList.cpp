#include "engine/RecordList.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {
// Blocks start small, as most key groups are pairs, and double up to the
// size that is mapped in huge pages: a huge group's records then cost a page
// fault every two megabytes, and its last, partly filled block wastes little.
constexpr size_t kFirstBlock = 1024;
constexpr size_t kLargestBlock = kLargeMemory;
}  // namespace

TRecordList::TRecordList(const std::vector<std::string>& records)
{
    views_.reserve(records.size());
    for (const auto& r : records)
        push_back(r);
}

TRecordList::TRecordList(const TRecordList& other)
{
    views_.reserve(other.size());
    for (std::string_view r : other.views_)
        push_back(r);
}

TRecordList& TRecordList::operator=(const TRecordList& other)
{
    if (this != &other) {
        TRecordList copy(other);
        Swap(copy);
    }
    return *this;
}

TRecordList& TRecordList::operator=(TRecordList&& other) noexcept
{
    if (this != &other) {
        TRecordList gone(std::move(other));
        Swap(gone);
    }
    return *this;
}

void TRecordList::Swap(TRecordList& other) noexcept
{
    views_.swap(other.views_);
    blocks_.swap(other.blocks_);
    std::swap(used_, other.used_);
    std::swap(next_, other.next_);
    std::swap(left_, other.left_);
    std::swap(blockSize_, other.blockSize_);
}

void TRecordList::push_back(std::string_view record)
{
    if (record.size() > left_) {
        // What is left of the last block stays unused: records never span
        // blocks. A block kept for reuse is taken if the record fits.
        size_t k = used_;
        while (k < blocks_.size() && blocks_[k].get_deleter().Bytes < record.size())
            ++k;
        if (k == blocks_.size()) {
            blockSize_ = blocks_.empty() ? kFirstBlock : std::min(2 * blockSize_, kLargestBlock);
            size_t size = std::max(blockSize_, record.size());
            blocks_.emplace_back(TLargeAllocator<char>().allocate(size), TBlockFree{size});
        }
        std::swap(blocks_[used_], blocks_[k]);
        next_ = blocks_[used_].get();
        left_ = blocks_[used_].get_deleter().Bytes;
        ++used_;
    }
    if (!record.empty())
        std::memcpy(next_, record.data(), record.size());
    views_.emplace_back(next_, record.size());
    next_ += record.size();
    left_ -= record.size();
}

void TRecordList::clear()
{
    views_.clear();
    if (views_.capacity() > kLargestBlock / sizeof(std::string_view))
        TViews().swap(views_);  // a huge group leaves no lasting memory
    if (blocks_.empty())
        return;
    // The smallest block is kept: after a recycled list's blocks were
    // reordered, the first need not be it.
    auto smallest = std::min_element(blocks_.begin(), blocks_.end(), [](const auto& a, const auto& b) {
        return a.get_deleter().Bytes < b.get_deleter().Bytes;
    });
    std::swap(blocks_.front(), *smallest);
    blocks_.resize(1);
    blockSize_ = blocks_.front().get_deleter().Bytes;
    used_ = 1;
    next_ = blocks_.front().get();
    left_ = blockSize_;
}

size_t TRecordList::BlockBytes() const
{
    size_t bytes = 0;
    for (const auto& block : blocks_)
        bytes += block.get_deleter().Bytes;
    return bytes;
}

void TRecordList::Reuse(size_t keepBytes)
{
    if (BlockBytes() <= keepBytes)
        Recycle();
    else
        clear();
}

void TRecordList::Recycle()
{
    views_.clear();
    used_ = 0;
    next_ = nullptr;
    left_ = 0;
}

void TRecordListPool::Give(TRecordList& list)
{
    if (kept_.size() >= lists_ || list.BlockBytes() > listBytes_)
        return;
    list.Recycle();
    kept_.push_back(std::move(list));
}

void TRecordListPool::Take(TRecordList& list)
{
    if (kept_.empty())
        return;
    list.Swap(kept_.back());
    kept_.pop_back();
}
