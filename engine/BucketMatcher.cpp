#include "BucketMatcher.h"

#include "FileSignature.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files of one class are held open while it is read side by side; a larger
// class is first told apart file by file so open files stay bounded.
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

// Nothing is left to read once the expected length has been read.
bool AtEnd(int fd, uint64_t size)
{
    unsigned char probe;
    ssize_t n;
    do
        n = ::pread(fd, &probe, 1, off_t(size));
    while (n < 0 && errno == EINTR);
    return n == 0;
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

// Compares two open files from offset to size and checks that both end there.
bool StreamEqual(int a, int b, uint64_t offset, uint64_t size, unsigned char* bufA, unsigned char* bufB,
                 size_t block)
{
    while (offset < size) {
        size_t len = size_t(std::min<uint64_t>(block, size - offset));
        if (!ReadExactly(a, bufA, len, offset) || !ReadExactly(b, bufB, len, offset))
            return false;
        if (std::memcmp(bufA, bufB, len) != 0)
            return false;
        offset += len;
    }
    return AtEnd(a, size) && AtEnd(b, size);
}

}  // namespace

struct TBucketMatcher::TUnit {
    size_t Entry;  // the first entry that names this file
    size_t Names;  // entries that name it
    int Fd = -1;
};

struct TBucketMatcher::TClass {
    std::vector<uint32_t> Units;  // in the order of their first entries
    uint64_t Offset = 0;          // bytes before it are equal in all units
    bool Hashed = false;          // the rest of each file has been hashed
};

TBucketMatcher::TBucketMatcher(std::function<bool()> stop) : stop_(std::move(stop)) {}

TBucketMatcher::~TBucketMatcher() { CloseAll(); }

bool TBucketMatcher::Match(const std::vector<TMatchEntry>& entries, std::vector<std::vector<size_t>>& sets)
{
    sets.clear();
    entries_ = &entries;
    units_.clear();
    stack_.clear();
    finals_.clear();
    entryUnit_.assign(entries.size(), 0);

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
            uint32_t u = entryUnit_[order[k - 1]];
            entryUnit_[i] = u;
            ++units_[u].Names;
        } else {
            entryUnit_[i] = uint32_t(units_.size());
            units_.push_back(TUnit{i, 1, -1});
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
    for (size_t k = 0; k < bySize.size();) {
        size_t e = k + 1;
        uint64_t size = entries[units_[bySize[k]].Entry].Size;
        while (e < bySize.size() && entries[units_[bySize[e]].Entry].Size == size)
            ++e;
        Push(std::vector<uint32_t>(bySize.begin() + long(k), bySize.begin() + long(e)), 0, false);
        k = e;
    }

    while (!stack_.empty()) {
        TClass c = std::move(stack_.back());
        stack_.pop_back();
        if (!Step(c)) {
            CloseAll();
            stack_.clear();
            finals_.clear();
            return false;
        }
    }

    std::vector<size_t> unitSet(units_.size(), SIZE_MAX);
    for (size_t f = 0; f < finals_.size(); ++f)
        for (uint32_t u : finals_[f])
            unitSet[u] = f;
    std::vector<std::vector<size_t>> found(finals_.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (unitSet[entryUnit_[i]] != SIZE_MAX)
            found[unitSet[entryUnit_[i]]].push_back(i);
    for (auto& set : found)
        if (set.size() >= 2)
            sets.push_back(std::move(set));
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    finals_.clear();
    return true;
}

size_t TBucketMatcher::EntryCount(const std::vector<uint32_t>& units) const
{
    size_t n = 0;
    for (uint32_t u : units)
        n += units_[u].Names;
    return n;
}

void TBucketMatcher::Push(std::vector<uint32_t> units, uint64_t offset, bool hashed)
{
    if (EntryCount(units) < 2) {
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
    if (EntryCount(units) >= 2)
        finals_.push_back(std::move(units));
}

bool TBucketMatcher::OpenUnit(uint32_t u)
{
    TUnit& unit = units_[u];
    if (unit.Fd >= 0)
        return true;
    const TMatchEntry& e = (*entries_)[unit.Entry];
    int fd = OpenForCompare(e.Path);
    if (fd < 0)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != e.Size ||
        (e.Identified && (st.st_dev != e.Device || st.st_ino != e.Inode))) {
        ::close(fd);
        return false;
    }
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    unit.Fd = fd;
    return true;
}

void TBucketMatcher::CloseUnit(uint32_t u)
{
    if (units_[u].Fd >= 0) {
        ::close(units_[u].Fd);
        units_[u].Fd = -1;
    }
}

void TBucketMatcher::CloseAll()
{
    for (uint32_t u = 0; u < units_.size(); ++u)
        CloseUnit(u);
}

template <class TData>
std::vector<std::vector<uint32_t>> TBucketMatcher::SplitBy(const std::vector<uint32_t>& units, size_t len,
                                                           TData data)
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
    for (size_t k = 0; k < pos.size();) {
        size_t e = k + 1;
        while (e < pos.size() && std::memcmp(data(pos[k]), data(pos[e]), len) == 0)
            ++e;
        std::vector<uint32_t> group;
        for (size_t m = k; m < e; ++m)
            group.push_back(units[pos[m]]);
        groups.push_back(std::move(group));
        k = e;
    }
    return groups;
}

bool TBucketMatcher::Step(TClass& c)
{
    if (c.Units.size() == 1) {
        Final(std::move(c.Units));  // names of one file
        return true;
    }
    bool headsKept = c.Offset == 0;
    for (uint32_t u : c.Units)
        headsKept = headsKept && (*entries_)[units_[u].Entry].Head != nullptr;
    if (headsKept)
        return SplitHeads(c);
    if (c.Units.size() > kMaxOpen)
        return c.Hashed ? SplitAgainstFirst(c) : SplitByHash(c);
    return Lockstep(c);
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

bool TBucketMatcher::Lockstep(TClass& c)
{
    std::vector<uint32_t> alive;
    for (uint32_t u : c.Units) {
        if (OpenUnit(u))
            alive.push_back(u);
    }
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    uint64_t offset = c.Offset;
    size_t block = BlockFor(alive.size());
    if (buffer_.size() < block * alive.size())
        buffer_.resize(block * alive.size());
    for (;;) {
        if (EntryCount(alive) < 2) {
            for (uint32_t u : alive)
                CloseUnit(u);
            return true;
        }
        if (offset >= size) {
            std::vector<uint32_t> ended;
            for (uint32_t u : alive) {
                if (AtEnd(units_[u].Fd, size))
                    ended.push_back(u);
                else
                    CloseUnit(u);
            }
            Final(std::move(ended));
            return true;
        }
        if (stop_())
            return false;
        size_t len = size_t(std::min<uint64_t>(block, size - offset));
        std::vector<uint32_t> read;
        for (uint32_t u : alive) {
            if (ReadExactly(units_[u].Fd, buffer_.data() + read.size() * block, len, offset))
                read.push_back(u);
            else
                CloseUnit(u);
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
        if (stop_())
            return false;
        if (!OpenUnit(u))
            continue;
        uint64_t h = 0, offset = c.Offset;
        bool ok = true;
        while (ok && offset < size) {
            size_t len = size_t(std::min<uint64_t>(kMaxBlock, size - offset));
            ok = ReadExactly(units_[u].Fd, buffer_.data(), len, offset);
            h = HashBlock(h, buffer_.data(), len);
            offset += len;
        }
        ok = ok && AtEnd(units_[u].Fd, size);
        CloseUnit(u);
        if (ok)
            hashed.emplace_back(h, u);
    }
    std::stable_sort(hashed.begin(), hashed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t k = 0; k < hashed.size();) {
        size_t e = k + 1;
        while (e < hashed.size() && hashed[e].first == hashed[k].first)
            ++e;
        std::vector<uint32_t> group;
        for (size_t m = k; m < e; ++m)
            group.push_back(hashed[m].second);
        Push(std::move(group), c.Offset, true);
        k = e;
    }
    return true;
}

bool TBucketMatcher::SplitAgainstFirst(TClass& c)
{
    // Many files with one hash: almost surely one set. Each is compared with
    // the first file; those that differ (or the first itself, if it cannot
    // be read) are sorted out again as a smaller class.
    uint64_t size = (*entries_)[units_[c.Units[0]].Entry].Size;
    if (buffer_.size() < 2 * kMaxBlock)
        buffer_.resize(2 * kMaxBlock);
    uint32_t first = c.Units[0];
    std::vector<uint32_t> same{first}, rest;
    bool firstOk = OpenUnit(first);
    for (size_t k = 1; k < c.Units.size(); ++k) {
        uint32_t u = c.Units[k];
        if (stop_())
            return false;
        bool equal = firstOk && OpenUnit(u) &&
                     StreamEqual(units_[first].Fd, units_[u].Fd, c.Offset, size, buffer_.data(),
                                 buffer_.data() + kMaxBlock, kMaxBlock);
        CloseUnit(u);
        if (equal)
            same.push_back(u);
        else if (firstOk)
            rest.push_back(u);
    }
    CloseUnit(first);
    if (!firstOk) {
        same.clear();
        rest.assign(c.Units.begin() + 1, c.Units.end());
    }
    if (same.size() >= 2)
        Final(std::move(same));
    Push(std::move(rest), c.Offset, true);
    return true;
}

bool FilesEqual(const std::string& first, const std::string& second)
{
    int a = OpenForCompare(first);
    if (a < 0)
        return false;
    int b = OpenForCompare(second);
    if (b < 0) {
        ::close(a);
        return false;
    }
    struct stat sa {}, sb {};
    bool equal = false;
    if (::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)) {
        if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
            equal = true;
        } else if (sa.st_size == sb.st_size) {
            ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
            ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
            std::vector<unsigned char> buf(2 * kMinBlock);
            equal = StreamEqual(a, b, 0, uint64_t(sa.st_size), buf.data(), buf.data() + kMinBlock, kMinBlock);
        }
    }
    ::close(b);
    ::close(a);
    return equal;
}
