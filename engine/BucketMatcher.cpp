#include "engine/BucketMatcher.h"

#include "engine/ByteCompare.h"
#include "engine/FileSignature.h"
#include "engine/UnreadableLog.h"
#include "platform/EqualRuns.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/FileHandleBudget.h"
#include "platform/LongPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files of one class are held open while it is read side by side; a larger
// class, or one whose handles cannot all be had at once, is first told apart
// file by file so open files stay bounded.
constexpr size_t kMaxOpen = 256;
// Read buffers of one class together; the block per file shrinks as the
// class grows, so memory never depends on the files' sizes or number.
constexpr size_t kBufferBudget = size_t(1) << 20;
constexpr size_t kMinBlock = size_t(16) << 10;
constexpr size_t kMaxBlock = size_t(128) << 10;

size_t BlockFor(size_t files)
{
    size_t block = kBufferBudget / std::max<size_t>(files, 1);
    block &= ~size_t(4095);
    return std::clamp(block, kMinBlock, kMaxBlock);
}

uint64_t HashBlock(uint64_t h, const unsigned char* data, size_t len)
{
    // Only ever used to tell files apart, so it needs to be fast and to
    // spread well, not to resist attack: a collision costs a comparison.
    const uint64_t k1 = 0x9E3779B97F4A7C15ull, k2 = 0xC2B2AE3D27D4EB4Full;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t w;
        std::memcpy(&w, data + i, 8);
        h = ((h ^ (w * k1)) << 31 | (h ^ (w * k1)) >> 33) * k2;
    }
    for (; i < len; ++i)
        h = (h ^ data[i]) * k1;
    return h ^ (h >> 29);
}

}  // namespace

struct TBucketMatcher::TUnit {
    size_t Entry;  // the first entry that names this file
    int Fd = -1;   // an open file holds one handle of the budget
    // The change stamp from before the file's first read: the signature
    // read's, or else the first open's.
    bool Stamped = false;
    uint64_t Stamp = 0;
};

struct TBucketMatcher::TClass {
    std::vector<uint32_t> Units;  // in the order of their first entries
    uint64_t Offset = 0;          // bytes before it are equal in all units
    bool Hashed = false;          // the rest of each file has been hashed
};

TBucketMatcher::TBucketMatcher(std::function<bool()> stop, TUnreadableLog* unreadable, unsigned sharers)
    : stop_(std::move(stop)), unreadable_(unreadable), sharers_(std::max(sharers, 1u)), folders_(sharers_)
{
}

TBucketMatcher::~TBucketMatcher() { CloseAll(); }

bool TBucketMatcher::Match(const std::vector<TMatchEntry>& entries, std::vector<std::vector<size_t>>& sets)
{
    sets.clear();
    entries_ = &entries;
    units_.clear();
    stack_.clear();
    finals_.clear();
    lost_.clear();
    entryUnit_.assign(entries.size(), 0);
    // However the matching ends, no file stays open and no handle taken.
    struct TCloser {
        TBucketMatcher* m;
        ~TCloser() { m->CloseAll(); }
    } closer{this};
    // Every helper can hold a class open at the same time.
    maxOpen_ = std::clamp<size_t>(size_t(FileHandleBudget::Total()) / sharers_, 2, kMaxOpen);

    // Names of one file (hard links, bind mounts) become one unit.
    std::vector<size_t> order(entries.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const TMatchEntry &x = entries[a], &y = entries[b];
        if (x.Identified != y.Identified)
            return x.Identified < y.Identified;
        if (x.Device != y.Device)
            return x.Device < y.Device;
        if (x.Inode != y.Inode)
            return x.Inode < y.Inode;
        return a < b;
    });
    for (size_t k = 0; k < order.size(); ++k) {
        size_t i = order[k];
        const TMatchEntry& prev = entries[order[k > 0 ? k - 1 : 0]];
        if (k > 0 && entries[i].Identified && prev.Identified && prev.Device == entries[i].Device &&
            prev.Inode == entries[i].Inode && prev.Size == entries[i].Size) {
            entryUnit_[i] = entryUnit_[order[k - 1]];
        } else {
            entryUnit_[i] = uint32_t(units_.size());
            units_.push_back(TUnit{i, -1, entries[i].Identified, entries[i].Stamp});
        }
    }

    // Files of different lengths are never equal; with sizes in the key
    // a bucket holds a single length.
    std::vector<uint32_t> bySize(units_.size());
    for (uint32_t u = 0; u < bySize.size(); ++u)
        bySize[u] = u;
    std::sort(bySize.begin(), bySize.end(), [&](uint32_t a, uint32_t b) {
        uint64_t sa = entries[units_[a].Entry].Size, sb = entries[units_[b].Entry].Size;
        return sa != sb ? sa < sb : units_[a].Entry < units_[b].Entry;
    });
    auto sizeOf = [&](uint32_t u) { return entries[units_[u].Entry].Size; };
    ForEachEqualRun(
        bySize.begin(), bySize.end(), [&](uint32_t a, uint32_t b) { return sizeOf(a) == sizeOf(b); },
        [&](auto first, auto last) { Push(std::vector<uint32_t>(first, last), 0, false); });

    while (!stack_.empty()) {
        TClass c = std::move(stack_.back());
        stack_.pop_back();
        if (!Step(c)) {
            stack_.clear();
            finals_.clear();
            return false;
        }
    }

    for (auto& units : finals_) {
        DropLaterNames(units);
        if (units.size() < 2)
            continue;
        std::vector<size_t> set;
        for (uint32_t u : units)
            set.push_back(units_[u].Entry);
        std::sort(set.begin(), set.end());
        sets.push_back(std::move(set));
    }
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    finals_.clear();
    return true;
}

void TBucketMatcher::DropLaterNames(std::vector<uint32_t>& units)
{
    // Files longer than a block were identified when their signature was
    // read, and names of one were made one unit then. Shorter ones are read
    // whole without a look at their identity; those found equal are told
    // apart by the identity the walk recorded, or else looked at now, so
    // that a file linked under a second name counts once. A name linked to
    // another file only after the walk may then stay in a set beside it:
    // the check before a removal refuses to take a file whose only other
    // copy is itself, and on a large tree of small copies the look costs
    // as much as the walk's own.
    if (units.empty() || (*entries_)[units_[units[0]].Entry].Identified)
        return;
    struct TName {
        dev_t Device;
        ino_t Inode;
        size_t Entry;
        uint32_t Unit;
    };
    std::vector<TName> known;
    std::vector<uint32_t> kept;
    for (uint32_t u : units) {
        const TMatchEntry& e = (*entries_)[units_[u].Entry];
        if (e.Walked) {
            known.push_back(TName{dev_t(e.WalkDevice), ino_t(e.WalkInode), units_[u].Entry, u});
            continue;
        }
        struct stat st {};
        // Copies tend to share folders with other copies: the folder is held.
        if (folders_.Stat(e.Path, &st, true) == 0)
            known.push_back(TName{st.st_dev, st.st_ino, units_[u].Entry, u});
        else
            kept.push_back(u);  // read equal a moment ago; gone or not, it was a file of its own
    }
    std::sort(known.begin(), known.end(), [](const TName& a, const TName& b) {
        if (a.Device != b.Device)
            return a.Device < b.Device;
        return a.Inode != b.Inode ? a.Inode < b.Inode : a.Entry < b.Entry;
    });
    for (size_t k = 0; k < known.size(); ++k)
        if (k == 0 || known[k].Device != known[k - 1].Device || known[k].Inode != known[k - 1].Inode)
            kept.push_back(known[k].Unit);
    units = std::move(kept);
}

void TBucketMatcher::Push(std::vector<uint32_t> units, uint64_t offset, bool hashed)
{
    if (units.size() < 2) {
        for (uint32_t u : units)
            CloseUnit(u);
        return;
    }
    stack_.push_back(TClass{std::move(units), offset, hashed});
}

void TBucketMatcher::Final(std::vector<uint32_t> units)
{
    for (uint32_t u : units)
        CloseUnit(u);
    if (units.size() >= 2)
        finals_.push_back(std::move(units));
}

bool TBucketMatcher::TakeHandles(int n)
{
    // A budget too small for one comparison can never be waited out.
    if (n > FileHandleBudget::Total())
        throw Exception(std::strerror(EMFILE));
    if (FileHandleBudget::TryAcquire(n))
        return true;
    // No folder handle is held while waiting, so that helpers waiting for
    // handles never hold what the others wait for.
    folders_.Clear();
    return FileHandleBudget::Acquire(n, stop_);
}

void TBucketMatcher::Lost(uint32_t u, int err)
{
    lost_.push_back(units_[u].Entry);
    if (!unreadable_)
        return;
    // A symbolic link where the scan saw a file.
    unreadable_->Add((*entries_)[units_[u].Entry].Path, ProbeErrorText(err == ELOOP ? kChangedError : err), false);
}

bool TBucketMatcher::Unchanged(uint32_t u) const
{
    const TUnit& unit = units_[u];
    struct stat st {};
    return ::fstat(unit.Fd, &st) == 0 && S_ISREG(st.st_mode) && uint64_t(st.st_size) == (*entries_)[unit.Entry].Size &&
           (!unit.Stamped || ChangeStamp(st) == unit.Stamp);
}

int TBucketMatcher::EarlyEnd(uint32_t u) const
{
    const TUnit& unit = units_[u];
    return EarlyEndError(unit.Fd, (*entries_)[unit.Entry].Size, unit.Stamped ? &unit.Stamp : nullptr, nullptr);
}

bool TBucketMatcher::OpenUnit(uint32_t u, bool keepHandle)
{
    // The caller holds a handle of the budget for this file; it is given
    // back if the file cannot be opened, unless the caller keeps it.
    TUnit& unit = units_[u];
    if (unit.Fd >= 0)
        return true;
    const TMatchEntry& e = (*entries_)[unit.Entry];
    int fd = OpenForCompare(e.Path, &folders_);
    int err = errno;
    struct stat st {};
    if (fd >= 0) {
        if (::fstat(fd, &st) != 0)
            err = errno;
        else if (!S_ISREG(st.st_mode) || uint64_t(st.st_size) != e.Size ||
                 (e.Identified && (st.st_dev != e.Device || st.st_ino != e.Inode)) ||
                 (unit.Stamped && ChangeStamp(st) != unit.Stamp))
            err = kChangedError;
        else {
            if (!unit.Stamped) {
                unit.Stamp = ChangeStamp(st);
                unit.Stamped = true;
            }
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
            unit.Fd = fd;
            return true;
        }
        ::close(fd);
    }
    if (!keepHandle)
        FileHandleBudget::Release(1);
    Lost(u, err);
    return false;
}

void TBucketMatcher::CloseUnit(uint32_t u, bool keepHandle)
{
    if (units_[u].Fd >= 0) {
        ::close(units_[u].Fd);
        units_[u].Fd = -1;
        if (!keepHandle)
            FileHandleBudget::Release(1);
    }
}

void TBucketMatcher::CloseAll()
{
    for (uint32_t u = 0; u < units_.size(); ++u)
        CloseUnit(u);
}

template <class TData>
std::vector<std::vector<uint32_t>> TBucketMatcher::SplitBy(const std::vector<uint32_t>& units, size_t len, TData data)
{
    std::vector<std::vector<uint32_t>> groups;
    // The usual case, all blocks equal, costs one comparison per file.
    bool allEqual = true;
    for (size_t k = 1; k < units.size() && allEqual; ++k)
        allEqual = std::memcmp(data(0), data(k), len) == 0;
    if (allEqual) {
        groups.push_back(units);
        return groups;
    }
    std::vector<size_t> pos(units.size());
    for (size_t k = 0; k < pos.size(); ++k)
        pos[k] = k;
    std::sort(pos.begin(), pos.end(), [&](size_t a, size_t b) {
        int c = std::memcmp(data(a), data(b), len);
        return c != 0 ? c < 0 : a < b;
    });
    ForEachEqualRun(
        pos.begin(), pos.end(), [&](size_t a, size_t b) { return std::memcmp(data(a), data(b), len) == 0; },
        [&](auto first, auto last) {
            std::vector<uint32_t> group;
            for (auto m = first; m != last; ++m)
                group.push_back(units[*m]);
            groups.push_back(std::move(group));
        });
    return groups;
}

bool TBucketMatcher::Step(TClass& c)
{
    bool headsKept = c.Offset == 0;
    for (uint32_t u : c.Units)
        headsKept = headsKept && (*entries_)[units_[u].Entry].Head != nullptr;
    if (headsKept)
        return SplitHeads(c);
    if (c.Offset == 0 && (*entries_)[units_[c.Units[0]].Entry].Size <= kSignatureBlock && c.Units.size() <= kMaxOpen)
        return SplitSmall(c);
    if (c.Units.size() > maxOpen_)
        return ApartOneByOne(c);
    return Lockstep(c);
}

bool TBucketMatcher::ApartOneByOne(TClass& c)
{
    // Handles are then taken one or two at a time, so none may be held
    // meanwhile, or helpers waiting for each other's could wait for ever.
    // Files of other classes are opened again when their turn comes.
    CloseAll();
    return c.Hashed ? SplitAgainstFirst(c) : SplitByHash(c);
}

bool TBucketMatcher::SplitHeads(TClass& c)
{
    // The signature read already holds the first block, and for a file of
    // at most 4096 bytes all of it, checked then to be of the recorded length.
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    size_t len = size_t(std::min<uint64_t>(size, kSignatureBlock));
    auto groups = SplitBy(c.Units, len, [&](size_t k) { return (*entries_)[units_[c.Units[k]].Entry].Head; });
    for (auto& g : groups) {
        if (len == size)
            Final(std::move(g));
        else
            Push(std::move(g), len, false);
    }
    return true;
}

bool TBucketMatcher::SplitSmall(TClass& c)
{
    // A file of at most one block is read whole with the one read of its
    // signature and closed at once, so the class needs a single handle and
    // no look at each file's length or kind beyond that read.
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    if (!FileHandleBudget::TryAcquire(1)) {
        CloseAll();  // nothing held while waiting
        if (!TakeHandles(1))
            return false;
    }
    THandleLease lease(1);
    if (buffer_.size() < kProbeBuffer * c.Units.size())
        buffer_.resize(kProbeBuffer * c.Units.size());
    std::vector<uint32_t> read;
    for (uint32_t u : c.Units) {
        if (stop_())
            return false;
        TFileProbe probe = ProbeFile((*entries_)[units_[u].Entry].Path, size,
                                     buffer_.data() + read.size() * kProbeBuffer, &folders_);
        if (probe.Readable)
            read.push_back(u);
        else
            Lost(u, probe.Error);
    }
    auto groups = SplitBy(read, size_t(size), [&](size_t k) { return buffer_.data() + k * kProbeBuffer; });
    for (auto& g : groups)
        Final(std::move(g));
    return true;
}

bool TBucketMatcher::Lockstep(TClass& c)
{
    // All handles the class lacks are taken at once or not at all; waiting
    // for them one by one while holding some could starve other helpers.
    size_t closed = 0;
    for (uint32_t u : c.Units)
        closed += units_[u].Fd < 0;
    if (closed > 0 && !FileHandleBudget::TryAcquire(int(closed)))
        return ApartOneByOne(c);
    std::vector<uint32_t> alive;
    for (uint32_t u : c.Units) {
        if (OpenUnit(u))
            alive.push_back(u);
    }
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    uint64_t offset = c.Offset;
    size_t block = BlockFor(alive.size());
    if (buffer_.size() < std::max(block * alive.size(), 2 * kMaxBlock))
        buffer_.resize(std::max(block * alive.size(), 2 * kMaxBlock));
    // Bytes before this offset are read in blocks of the class's own size:
    // a stretch where a file differed, which those blocks split.
    uint64_t smallUntil = offset;
    for (;;) {
        if (alive.size() < 2) {
            for (uint32_t u : alive)
                CloseUnit(u);
            return true;
        }
        if (offset >= size) {
            std::vector<uint32_t> ended;
            for (uint32_t u : alive) {
                int err;
                if (AtEnd(units_[u].Fd, size, err) && Unchanged(u)) {
                    ended.push_back(u);
                } else {
                    CloseUnit(u);
                    Lost(u, err);
                }
            }
            Final(std::move(ended));
            return true;
        }
        if (stop_())
            return false;
        if (block < kMaxBlock && offset >= smallUntil && size - offset > block) {
            if (!ReadStretch(alive, offset, size, smallUntil))
                return false;
            continue;
        }
        size_t len = size_t(std::min<uint64_t>(block, size - offset));
        std::vector<uint32_t> read;
        for (uint32_t u : alive) {
            if (ReadExactly(units_[u].Fd, buffer_.data() + read.size() * block, len, offset)) {
                read.push_back(u);
            } else {
                int err = errno != 0 ? errno : EarlyEnd(u);
                CloseUnit(u);
                Lost(u, err);
            }
        }
        offset += len;
        auto groups = SplitBy(read, len, [&](size_t k) { return buffer_.data() + k * block; });
        if (groups.size() == 1) {
            alive = std::move(groups[0]);
            continue;
        }
        for (auto& g : groups)
            Push(std::move(g), offset, false);
        return true;
    }
}

bool TBucketMatcher::ReadStretch(std::vector<uint32_t>& alive, uint64_t& offset, uint64_t size, uint64_t& smallUntil)
{
    // A class of many files mostly reads equal blocks. Held side by side in
    // blocks that shrink with the class, each file's bytes would leave the
    // processor's cache before they are compared, and each read would fetch
    // little. Instead each file's next stretch is read into one buffer and
    // compared at once with the first file's, which stays in the cache. A
    // stretch where some file differs is read again in the class's own
    // blocks, which split it: no file is read more than twice there, and
    // the sets found are those of the blocks alone.
    const size_t len = size_t(std::min<uint64_t>(kMaxBlock, size - offset));
    unsigned char* first = buffer_.data();
    unsigned char* next = buffer_.data() + kMaxBlock;
    bool haveFirst = false, differ = false, stopped = false;
    size_t read = 0;
    for (uint32_t u : alive) {
        // A stretch of hundreds of files is many blocks' worth of reading.
        if (++read % 8 == 0 && stop_()) {
            stopped = true;
            break;
        }
        unsigned char* into = haveFirst ? next : first;
        if (!ReadExactly(units_[u].Fd, into, len, offset)) {
            int err = errno != 0 ? errno : EarlyEnd(u);
            CloseUnit(u);
            Lost(u, err);
            continue;
        }
        if (haveFirst && std::memcmp(first, next, len) != 0) {
            differ = true;
            break;
        }
        haveFirst = true;
    }
    alive.erase(std::remove_if(alive.begin(), alive.end(), [&](uint32_t u) { return units_[u].Fd < 0; }), alive.end());
    if (stopped)
        return false;
    if (differ)
        smallUntil = offset + len;
    else
        offset += len;
    return true;
}

bool TBucketMatcher::SplitByHash(TClass& c)
{
    // Too many files to hold open at once: read each on its own to its end
    // and part them by a hash of what is left. Files with different hashes
    // differ; files with equal hashes are compared byte for byte afterwards.
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    if (buffer_.size() < kMaxBlock)
        buffer_.resize(kMaxBlock);
    std::vector<std::pair<uint64_t, uint32_t>> hashed;
    for (uint32_t u : c.Units) {
        if (stop_() || !TakeHandles(1))
            return false;
        if (!OpenUnit(u))
            continue;
        uint64_t h = 0, offset = c.Offset;
        int err = 0;
        bool ok = true;
        while (ok && offset < size) {
            if (offset != c.Offset && stop_())
                return false;
            size_t len = size_t(std::min<uint64_t>(kMaxBlock, size - offset));
            ok = ReadExactly(units_[u].Fd, buffer_.data(), len, offset);
            if (!ok)
                err = errno != 0 ? errno : EarlyEnd(u);
            h = HashBlock(h, buffer_.data(), len);
            offset += len;
        }
        ok = ok && AtEnd(units_[u].Fd, size, err) && Unchanged(u);
        CloseUnit(u);
        if (ok)
            hashed.emplace_back(h, u);
        else
            Lost(u, err);
    }
    std::stable_sort(hashed.begin(), hashed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    ForEachEqualRun(
        hashed.begin(), hashed.end(), [](const auto& a, const auto& b) { return a.first == b.first; },
        [&](auto first, auto last) {
            std::vector<uint32_t> group;
            for (auto m = first; m != last; ++m)
                group.push_back(m->second);
            Push(std::move(group), c.Offset, true);
        });
    return true;
}

bool TBucketMatcher::SplitAgainstFirst(TClass& c)
{
    // Many files with one hash: almost surely one set. Each is compared with
    // the first file; those that differ are sorted out again as a smaller
    // class, and so are all if the first itself cannot be read.
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    if (buffer_.size() < 2 * kMaxBlock)
        buffer_.resize(2 * kMaxBlock);
    // One handle for the first file and one for the file compared with it,
    // taken together; the second is kept from file to file.
    if (!TakeHandles(2))
        return false;
    THandleLease other(1);
    uint32_t first = c.Units[0];
    std::vector<uint32_t> same{first}, rest;
    if (!OpenUnit(first)) {
        Push(std::vector<uint32_t>(c.Units.begin() + 1, c.Units.end()), c.Offset, true);
        return true;
    }
    for (size_t k = 1; k < c.Units.size(); ++k) {
        uint32_t u = c.Units[k];
        if (stop_())
            return false;
        if (!OpenUnit(u, true))
            continue;
        int err = 0;
        TSame r = CompareRest(units_[first].Fd, units_[u].Fd, c.Offset, size, buffer_.data(),
                              buffer_.data() + kMaxBlock, kMaxBlock, &stop_, err);
        if (err == 0 && (r == TSame::FirstLost || r == TSame::OtherLost))
            err = EarlyEnd(r == TSame::FirstLost ? first : u);
        if (r == TSame::Equal && !Unchanged(u))
            r = TSame::OtherLost;  // err is 0: changed
        CloseUnit(u, true);
        switch (r) {
        case TSame::Equal:
            same.push_back(u);
            break;
        case TSame::Differ:
            rest.push_back(u);
            break;
        case TSame::OtherLost:
            Lost(u, err);
            break;
        case TSame::Stopped:
            return false;
        case TSame::FirstLost:
            // What was found equal to it is sorted out again with the rest.
            CloseUnit(first);
            Lost(first, err);
            rest.insert(rest.end(), same.begin() + 1, same.end());
            rest.insert(rest.end(), c.Units.begin() + long(k), c.Units.end());
            std::sort(rest.begin(), rest.end(),
                      [&](uint32_t a, uint32_t b) { return units_[a].Entry < units_[b].Entry; });
            Push(std::move(rest), c.Offset, true);
            return true;
        }
    }
    // The first file was read once for every file compared with it: all of
    // those reads must have seen one version of it.
    if (!Unchanged(first)) {
        CloseUnit(first);
        Lost(first, kChangedError);
        rest.insert(rest.end(), same.begin() + 1, same.end());
        std::sort(rest.begin(), rest.end(), [&](uint32_t a, uint32_t b) { return units_[a].Entry < units_[b].Entry; });
        Push(std::move(rest), c.Offset, true);
        return true;
    }
    CloseUnit(first);
    Final(std::move(same));
    Push(std::move(rest), c.Offset, true);
    return true;
}
