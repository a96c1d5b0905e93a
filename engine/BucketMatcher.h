#pragma once
// Splits a bucket of files (equal signatures) into sets of files with
// identical contents. The files of a bucket are read side by side, block by
// block, and the bucket is split wherever their blocks differ, so no byte of
// a file is read twice and a set of n identical files costs one pass over
// each of them, not n - 1 pairwise comparisons. Every set it reports has been
// compared byte for byte; a hash only ever tells files apart.
#include <cstddef>
#include <cstdint>
#include "platform/LongPath.h"

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

class TUnreadableLog;

struct TMatchEntry {
    std::string Path;
    uint64_t Size = 0;  // the length recorded by the scan; the file must still have it
    // The identity seen when the signature was read, if it was looked at: a
    // file replaced since then is not the same file any more, and entries of
    // one identity are names of one file.
    bool Identified = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    // With the identity, the file's change stamp (see ChangeStamp) from
    // before its first block was read: a file whose stamp moves before its
    // last read is done is no longer one version of it, and equals nothing.
    uint64_t Stamp = 0;
    // The first min(Size, 4096) bytes as read with the signature, or null
    // when they were not kept.
    const unsigned char* Head = nullptr;
    // The identity the walk recorded, when it recorded one: a file read
    // whole, never looked at, is told from other names of it by this one
    // instead of a look at each name after the comparison.
    bool Walked = false;
    uint64_t WalkDevice = 0;
    uint64_t WalkInode = 0;
};

class TBucketMatcher {
public:
    // stop is polled before every block read from all files of a class and
    // before and within every file read on its own. Files that cannot be
    // opened or read, or changed since the scan, go to unreadable (if not
    // null). sharers: threads that take file handles from the process's
    // budget alongside this one, so that each can hold a class open.
    explicit TBucketMatcher(std::function<bool()> stop, TUnreadableLog* unreadable = nullptr, unsigned sharers = 1);
    ~TBucketMatcher();
    TBucketMatcher(const TBucketMatcher&) = delete;
    TBucketMatcher& operator=(const TBucketMatcher&) = delete;

    // entries in their sorted order. Fills sets with every set of two or more
    // identical files: indices ascending within a set, sets ordered by their
    // first index. Names of one file (same device and inode) are one file: a
    // set lists only its first name, and one file is never a set.
    // Returns false, with sets empty, when stopped.
    bool Match(const std::vector<TMatchEntry>& entries, std::vector<std::vector<size_t>>& sets);

    // The folder handles the matcher opens files with, kept from one match
    // to the next; others reading the same files may use them too.
    TFolderHandles& Folders() { return folders_; }
    // The entries of the files the last match lost (each file by its first name).
    const std::vector<size_t>& LostEntries() const { return lost_; }

private:
    struct TUnit;
    struct TClass;
    bool Step(TClass& c);
    bool SplitHeads(TClass& c);
    bool SplitSmall(TClass& c);
    bool Lockstep(TClass& c);
    // Reads the next stretch of every file of a class one file after another
    // and moves offset past it, or, when some file differs there, leaves
    // offset and sets smallUntil to the stretch's end. False when stopped.
    bool ReadStretch(std::vector<uint32_t>& alive, uint64_t& offset, uint64_t size, uint64_t& smallUntil);
    bool SplitByHash(TClass& c);
    bool SplitAgainstFirst(TClass& c);
    bool ApartOneByOne(TClass& c);
    bool TakeHandles(int n);
    bool OpenUnit(uint32_t u, bool keepHandle = false);
    // The open file's length and times are still those it had before its
    // first read: every byte read from it comes from one version of it.
    bool Unchanged(uint32_t u) const;
    // Why a read of the open file ended before its length (see EarlyEndError).
    int EarlyEnd(uint32_t u) const;
    void CloseUnit(uint32_t u, bool keepHandle = false);
    void CloseAll();
    void Lost(uint32_t u, int err);
    void DropLaterNames(std::vector<uint32_t>& units);
    void Final(std::vector<uint32_t> units);
    void Push(std::vector<uint32_t> units, uint64_t offset, bool hashed);
    // Groups units by equal blocks (block k of length len at data(k)); groups
    // and the units within them keep the order of units.
    template <class TData>
    std::vector<std::vector<uint32_t>> SplitBy(const std::vector<uint32_t>& units, size_t len, TData data);

    std::function<bool()> stop_;
    TUnreadableLog* unreadable_;
    unsigned sharers_;
    size_t maxOpen_ = 2;
    const std::vector<TMatchEntry>* entries_ = nullptr;
    std::vector<TUnit> units_;
    std::vector<uint32_t> entryUnit_;
    std::vector<TClass> stack_;
    std::vector<std::vector<uint32_t>> finals_;
    std::vector<unsigned char> buffer_;
    std::vector<size_t> lost_;
    TFolderHandles folders_;
};
