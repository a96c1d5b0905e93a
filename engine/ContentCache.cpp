#include "engine/ContentCache.h"

#include "engine/FileRecord.h"
#include "engine/FileSignature.h"

#include "platform/FileHandle.h"
#include "platform/FileOps.h"
#include "platform/LongPath.h"
#include "platform/PathUtil.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// One file as the cache file holds it: fixed-size, in the machine's own
// byte order (the header says which), sorted by file.
struct TContentCache::TEntry {
    uint64_t Device;
    uint64_t FsId;
    uint64_t FsType;
    uint64_t Inode;
    uint64_t Size;
    int64_t MtimeSec;
    int64_t CtimeSec;
    uint32_t MtimeNsec;
    uint32_t CtimeNsec;
    uint8_t Signature[kSignatureBytes];
    uint64_t Group;
    uint32_t Class;
    uint32_t Day;  // the day it was last seen, in days since 1970
};
static_assert(sizeof(TContentCache::TEntry) == 96, "the cache file's entries have no padding");

namespace {

constexpr char kMagic[8] = {'P', 'S', 'C', 'O', 'N', 'T', 'C', '1'};
// 2: the checksum of four lanes.
constexpr uint32_t kVersion = 2;
constexpr uint64_t kByteOrder = 0x0102030405060708ull;
// A file last seen this long ago is forgotten; so are the oldest beyond the
// count, which holds the cache file to about 200 MB.
constexpr uint32_t kMaxAgeDays = 90;
constexpr size_t kMaxEntries = size_t(1) << 21;
// A change in the same tick of the file system's clock as the look at the
// file may leave both times as they were; a file changed this recently
// before it was looked at is never kept. Two seconds cover the coarsest
// clocks of the file systems trusted.
constexpr int64_t kSettleSeconds = 2;

struct THeader {
    char Magic[8];
    uint32_t Version;
    uint32_t EntrySize;
    uint64_t ByteOrder;
    uint64_t Count;
    uint64_t NextGroup;
    uint64_t Reserved;
};
static_assert(sizeof(THeader) == 48, "the header has no padding");

std::atomic<int64_t> g_clockOffset{0};

// Guards against a torn or damaged file, not against an attacker: the file
// is private to its user, who could write anything into it anyway. Four
// independent lanes, so that checking a hundred megabytes does not wait on
// one chain of multiplications; the result does not depend on how the
// bytes were cut into pieces.
class TChecksum {
public:
    void Add(const void* data, size_t length)
    {
        if (length == 0)
            return;  // data may then be null, as an empty vector's is
        const unsigned char* p = static_cast<const unsigned char*>(data);
        length_ += length;
        if (fill_ > 0) {
            const size_t take = std::min(kBlock - fill_, length);
            std::memcpy(buffer_ + fill_, p, take);
            fill_ += take;
            p += take;
            length -= take;
            if (fill_ < kBlock)
                return;
            Mix(lanes_, buffer_);
            fill_ = 0;
        }
        for (; length >= kBlock; p += kBlock, length -= kBlock)
            Mix(lanes_, p);
        std::memcpy(buffer_, p, length);
        fill_ = length;
    }
    uint64_t Value() const
    {
        uint64_t lanes[4] = {lanes_[0], lanes_[1], lanes_[2], lanes_[3]};
        unsigned char last[kBlock] = {};
        std::memcpy(last, buffer_, fill_);
        last[fill_] = 0x80;
        Mix(lanes, last);
        uint64_t h = length_;
        for (uint64_t lane : lanes) {
            h ^= lane;
            h = (h << 27 | h >> 37) * 0x9E3779B97F4A7C15ull + 0x52DCE729;
        }
        h ^= h >> 33;
        h *= 0xFF51AFD7ED558CCDull;
        h ^= h >> 33;
        h *= 0xC4CEB9FE1A85EC53ull;
        return h ^ (h >> 33);
    }

private:
    static constexpr size_t kBlock = 32;
    static void Mix(uint64_t* lanes, const unsigned char* block)
    {
        for (int k = 0; k < 4; ++k) {
            uint64_t word;
            std::memcpy(&word, block + 8 * k, 8);
            lanes[k] ^= word * 0x9E3779B97F4A7C15ull;
            lanes[k] = (lanes[k] << 31 | lanes[k] >> 33) * 0xC2B2AE3D27D4EB4Full;
        }
    }
    uint64_t lanes_[4] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull, 0x082EFA98EC4E6C89ull};
    uint64_t length_ = 0;
    unsigned char buffer_[kBlock] = {};
    size_t fill_ = 0;
};

// File systems whose change time moves on with every change of a file's
// bytes and is set afresh when a file is made, and whose inode numbers name
// one file at a time. Others (FAT, NTFS through FUSE, network file systems,
// overlays) may report times or numbers a changed file shares with its old self.
bool TrustedFsType(uint64_t type)
{
    switch (type) {
    case 0xEF53:      // ext2, ext3, ext4
    case 0x58465342:  // XFS
    case 0x9123683E:  // Btrfs
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
    case 0xF2F52010:  // F2FS
    case 0xCA451A4E:  // bcachefs
    case 0x2FC12FC1:  // ZFS
        return true;
    default:
        return false;
    }
}

bool SameFile(const TContentCache::TEntry& e, const TFileIdentity& id)
{
    return e.Device == id.Device && e.Inode == id.Inode && e.FsId == id.FsId && e.FsType == id.FsType;
}

bool Unchanged(const TContentCache::TEntry& e, const TFileIdentity& id)
{
    return SameFile(e, id) && e.Size == id.Size && e.MtimeSec == id.MtimeSec && e.MtimeNsec == id.MtimeNsec &&
           e.CtimeSec == id.CtimeSec && e.CtimeNsec == id.CtimeNsec;
}

bool FileLess(const TContentCache::TEntry& a, const TContentCache::TEntry& b)
{
    if (a.Device != b.Device)
        return a.Device < b.Device;
    if (a.Inode != b.Inode)
        return a.Inode < b.Inode;
    if (a.FsId != b.FsId)
        return a.FsId < b.FsId;
    return a.FsType < b.FsType;
}

bool SameKey(const TContentCache::TEntry& a, const TContentCache::TEntry& b)
{
    return a.Device == b.Device && a.Inode == b.Inode && a.FsId == b.FsId && a.FsType == b.FsType;
}

TContentCache::TEntry MakeEntry(const TFileIdentity& id, const TCachedContent& c, uint32_t day)
{
    TContentCache::TEntry e{};
    e.Device = id.Device;
    e.FsId = id.FsId;
    e.FsType = id.FsType;
    e.Inode = id.Inode;
    e.Size = id.Size;
    e.MtimeSec = id.MtimeSec;
    e.MtimeNsec = id.MtimeNsec;
    e.CtimeSec = id.CtimeSec;
    e.CtimeNsec = id.CtimeNsec;
    std::memcpy(e.Signature, c.Signature.Fold, kSignatureBytes);
    e.Group = c.Group;
    e.Class = c.Class;
    e.Day = day;
    return e;
}

uint32_t Today() { return uint32_t(std::max<int64_t>(TContentCache::NowSeconds(), 0) / 86400); }

constexpr uint32_t kNoEntry = UINT32_MAX;

size_t IndexSlot(uint64_t device, uint64_t inode, size_t mask)
{
    uint64_t h = inode * 0x9E3779B97F4A7C15ull ^ device * 0xC2B2AE3D27D4EB4Full;
    h ^= h >> 29;
    return size_t(h) & mask;
}

// A handle on the cache folder when it is this user's own and nobody else
// may write to it; -1 with errno otherwise. A folder others could read is
// made private.
int OpenPrivateFolder(const std::string& folder)
{
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        ::close(fd);
        errno = EPERM;
        return -1;
    }
    if ((st.st_mode & 077) != 0)
        ::fchmod(fd, 0700);
    return fd;
}

bool ReadAll(int fd, void* into, size_t length)
{
    ssize_t n = ReadFull(fd, into, length);
    return n >= 0 && size_t(n) == length;
}

// The names a save that never finished may have left.
constexpr char kTempPrefix[] = "contents.cache.new-";
bool IsTemporaryName(const char* name) { return std::strncmp(name, kTempPrefix, sizeof kTempPrefix - 1) == 0; }

}  // namespace

namespace {
std::atomic<uint64_t> g_serials{0};
}

TContentCache::TContentCache(std::string folder) : folder_(std::move(folder)), serial_(++g_serials), today_(Today()) {}

TContentCache::~TContentCache()
{
    stopLoading_.store(true);
    WaitLoaded();
}

void TContentCache::LoadInBackground()
{
    WaitLoaded();
    loader_ = std::thread([this] { Load(); });
}

void TContentCache::WaitLoaded()
{
    if (loader_.joinable())
        loader_.join();
}

size_t TContentCache::Loaded() const { return loadedCount_; }

int64_t TContentCache::NowSeconds()
{
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return int64_t(ts.tv_sec) + g_clockOffset.load(std::memory_order_relaxed);
}

void TContentCache::SetClockOffsetForTesting(int64_t seconds) { g_clockOffset.store(seconds); }

std::string TContentCache::DefaultFolder()
{
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    if (xdg && xdg[0] == '/')
        return std::string(xdg) + "/pairsift";
    // Without a home of its own (only "/" is left) the user keeps no cache.
    const std::string home = HomeFolder();
    return home == "/" ? std::string() : home + "/.cache/pairsift";
}

bool TContentCache::Clear(const std::string& folder)
{
    TFileHandle dir(OpenPrivateFolder(folder));
    if (!dir.IsOpen())
        return errno == ENOENT;
    bool ok = true;
    if (::unlinkat(dir.Get(), kFileName, 0) != 0 && errno != ENOENT)
        ok = false;
    int err = errno;
    if (DIR* d = ::fdopendir(::dup(dir.Get()))) {
        while (const dirent* e = ::readdir(d))
            if (IsTemporaryName(e->d_name))
                ::unlinkat(dir.Get(), e->d_name, 0);
        ::closedir(d);
    }
    errno = err;
    return ok;
}

bool TContentCache::Load()
{
    loaded_ = TLargeArray<TEntry>();
    loadedCount_ = 0;
    index_ = TLargeArray<uint32_t>();
    loadedWhole_ = false;
    TFileHandle dir(OpenPrivateFolder(folder_));
    if (!dir.IsOpen())
        return false;
    TFileHandle file(::openat(dir.Get(), kFileName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!file.IsOpen() || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return false;
    THeader h{};
    if (!ReadAll(file.Get(), &h, sizeof h) || std::memcmp(h.Magic, kMagic, sizeof kMagic) != 0 ||
        h.Version != kVersion || h.EntrySize != sizeof(TEntry) || h.ByteOrder != kByteOrder || h.Count > kMaxEntries ||
        uint64_t(st.st_size) != sizeof h + h.Count * sizeof(TEntry) + sizeof(uint64_t))
        return false;
    // Checked a piece at a time while the piece just read is still in the
    // processor's cache: a million files are 96 MB.
    const size_t count = size_t(h.Count);
    TLargeArray<TEntry> entries(count);
    TChecksum sum;
    sum.Add(&h, sizeof h);
    constexpr size_t kPiece = 8192;
    for (size_t at = 0; at < count; at += kPiece) {
        if (stopLoading_.load(std::memory_order_relaxed))
            return false;
        const size_t n = std::min(kPiece, count - at);
        TEntry* piece = entries.data() + at;
        if (!ReadAll(file.Get(), piece, n * sizeof(TEntry)))
            return false;
        sum.Add(piece, n * sizeof(TEntry));
        for (size_t i = at; i < at + n; ++i)
            if ((i > 0 && !FileLess(entries[i - 1], entries[i])) || entries[i].Group >= h.NextGroup)
                return false;
    }
    uint64_t stored = 0;
    if (!ReadAll(file.Get(), &stored, sizeof stored) || sum.Value() != stored)
        return false;
    loaded_ = std::move(entries);
    loadedCount_ = count;
    nextGroup_.store(std::max<uint64_t>(h.NextGroup, 1));
    BuildIndex();
    loadedWhole_ = true;
    return true;
}

void TContentCache::BuildIndex()
{
    size_t slots = 16;
    while (slots < 2 * loadedCount_)
        slots *= 2;
    index_ = TLargeArray<uint32_t>(slots);
    std::fill(index_.data(), index_.data() + slots, kNoEntry);
    const size_t mask = slots - 1;
    for (size_t i = 0; i < loadedCount_; ++i) {
        size_t at = IndexSlot(loaded_[i].Device, loaded_[i].Inode, mask);
        while (index_[at] != kNoEntry)
            at = (at + 1) & mask;
        index_[at] = uint32_t(i);
    }
}

bool TContentCache::Save()
{
    if (folder_.empty() || MakeFolders(folder_) != 0)
        return false;
    TFileHandle dir(OpenPrivateFolder(folder_));
    if (!dir.IsOpen())
        return false;

    saved_ = false;
    std::vector<TEntry> learnt;
    std::vector<uint32_t> seen;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        learnt.swap(learnt_);
        seen.swap(seen_);
    }
    const uint32_t today = today_;
    auto fresh = [&](const TEntry& e) { return e.Day + kMaxAgeDays >= today; };
    // A scan that met only files known already, all seen today, has nothing
    // to add: the file stays as it is, and a second scan costs no write.
    if (loadedWhole_ && learnt.empty() && seen.empty() &&
        std::all_of(loaded_.data(), loaded_.data() + loadedCount_, fresh))
        return true;
    for (uint32_t e : seen)
        loaded_[e].Day = today;
    // The last word on a file is the latest one learnt.
    std::stable_sort(learnt.begin(), learnt.end(), FileLess);
    std::vector<TEntry> all;
    all.reserve(loadedCount_ + learnt.size());
    size_t a = 0, b = 0;
    while (a < loadedCount_ || b < learnt.size()) {
        if (b < learnt.size() && (b + 1 < learnt.size() && SameKey(learnt[b], learnt[b + 1]))) {
            ++b;
            continue;
        }
        if (b == learnt.size() || (a < loadedCount_ && FileLess(loaded_[a], learnt[b]))) {
            if (fresh(loaded_[a]))
                all.push_back(loaded_[a]);
            ++a;
        } else {
            if (a < loadedCount_ && SameKey(loaded_[a], learnt[b]))
                ++a;
            all.push_back(learnt[b++]);
        }
    }
    if (all.size() > kMaxEntries) {
        std::stable_sort(all.begin(), all.end(), [](const TEntry& x, const TEntry& y) { return x.Day > y.Day; });
        all.resize(kMaxEntries);
        std::sort(all.begin(), all.end(), FileLess);
    }

    THeader h{};
    std::memcpy(h.Magic, kMagic, sizeof kMagic);
    h.Version = kVersion;
    h.EntrySize = sizeof(TEntry);
    h.ByteOrder = kByteOrder;
    h.Count = all.size();
    h.NextGroup = nextGroup_.load();

    std::random_device random;
    std::string temp;
    TFileHandle file;
    for (int tries = 0; tries < 8 && !file.IsOpen(); ++tries) {
        char suffix[17];
        std::snprintf(suffix, sizeof suffix, "%08x%08x", unsigned(random()), unsigned(random()));
        temp = std::string(kTempPrefix) + suffix;
        file.Reset(::openat(dir.Get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!file.IsOpen() && errno != EEXIST)
            return false;
    }
    if (!file.IsOpen())
        return false;
    TChecksum sum;
    sum.Add(&h, sizeof h);
    sum.Add(all.data(), all.size() * sizeof(TEntry));
    const uint64_t check = sum.Value();
    // Written to a new file that replaces the old one by a rename: a reader
    // sees the old file or the new one whole, and a save cut short by a crash
    // leaves a file whose length or checksum is wrong, which is never used.
    bool ok = WriteFull(file.Get(), &h, sizeof h) && WriteFull(file.Get(), all.data(), all.size() * sizeof(TEntry)) &&
              WriteFull(file.Get(), &check, sizeof check);
    int err = ok ? 0 : errno;
    if (int closeErr = file.Close(); ok && closeErr != 0) {
        ok = false;
        err = closeErr;
    }
    if (ok && ::renameat(dir.Get(), temp.c_str(), dir.Get(), kFileName) == 0) {
        saved_ = true;
        return true;
    }
    if (ok)
        err = errno;
    ::unlinkat(dir.Get(), temp.c_str(), 0);
    errno = err;
    return false;
}

bool TContentCache::FsOf(uint64_t device, const std::function<std::string()>& path, TFsInfo& out)
{
    // Files of a key group mostly share one device: the last answer is kept
    // per thread, so the helpers do not meet at a lock for every file.
    thread_local struct {
        uint64_t Serial = 0;
        TFsInfo Info{};
    } last;
    if (last.Serial == serial_ && last.Info.Device == device) {
        out = last.Info;
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const TFsInfo& f : fs_)
            if (f.Device == device) {
                out = f;
                last.Serial = serial_;
                last.Info = f;
                return true;
            }
    }
    // Asked of the file itself, then checked to be on the device asked about,
    // so a file mounted over another's name is not taken for its folder's.
    struct statfs sf {};
    struct stat st {};
    const std::string p = path();
    TFileHandle f(OpenLongPath(p, O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!f.IsOpen() || ::fstatfs(f.Get(), &sf) != 0 || ::fstat(f.Get(), &st) != 0)
        return false;
    if (uint64_t(st.st_dev) != device)
        return false;
    uint64_t fsid = 0;
    static_assert(sizeof sf.f_fsid <= sizeof fsid, "a file system id fits 64 bits");
    std::memcpy(&fsid, &sf.f_fsid, sizeof sf.f_fsid);
    out = TFsInfo{device, fsid, uint64_t(sf.f_type), TrustedFsType(uint64_t(sf.f_type))};
    std::lock_guard<std::mutex> lock(mutex_);
    fs_.push_back(out);
    return true;
}

bool TContentCache::IdentifyAsWalked(const TRecordStamp& seen, const std::function<std::string()>& path,
                                     TFileIdentity& id, bool& trusted)
{
    trusted = false;
    if (!seen.HasChanged)
        return false;
    id.Device = seen.Device;
    id.Inode = seen.Inode;
    id.Size = seen.Size;
    id.MtimeSec = seen.Modified.Sec;
    id.MtimeNsec = seen.Modified.Nsec;
    id.CtimeSec = seen.Changed.Sec;
    id.CtimeNsec = seen.Changed.Nsec;
    id.FsId = 0;
    id.FsType = 0;
    TFsInfo fs{};
    if (!FsOf(id.Device, path, fs))
        return true;
    id.FsId = fs.FsId;
    id.FsType = fs.FsType;
    // The walk looked at the file at or after walkStarted_, so a change
    // time this old still means no change in the tick of that look.
    trusted = walkStarted_ > 0 && fs.Trusted && id.CtimeSec < walkStarted_ - kSettleSeconds;
    return true;
}

bool TContentCache::Find(const TFileIdentity& id, TCachedContent& out, uint32_t* entry) const
{
    if (index_.empty())
        return false;
    const size_t mask = index_.size() - 1;
    for (size_t at = IndexSlot(id.Device, id.Inode, mask);; at = (at + 1) & mask) {
        const uint32_t i = index_[at];
        if (i == kNoEntry)
            return false;
        const TEntry& e = loaded_[i];
        if (!SameFile(e, id))
            continue;
        if (!Unchanged(e, id))
            return false;
        std::memcpy(out.Signature.Fold, e.Signature, kSignatureBytes);
        out.Group = e.Group;
        out.Class = e.Class;
        if (entry)
            *entry = i;
        return true;
    }
}

void TContentCache::PrefetchSlot(uint64_t device, uint64_t inode) const
{
    if (!index_.empty())
        __builtin_prefetch(&index_[IndexSlot(device, inode, index_.size() - 1)]);
}

void TContentCache::PrefetchEntry(uint64_t device, uint64_t inode) const
{
    if (index_.empty())
        return;
    const uint32_t i = index_[IndexSlot(device, inode, index_.size() - 1)];
    if (i != kNoEntry) {
        const char* e = reinterpret_cast<const char*>(&loaded_[i]);
        __builtin_prefetch(e);
        __builtin_prefetch(e + sizeof(TEntry) - 1);
    }
}

bool TContentCache::SeenToday(uint32_t entry) const { return loaded_[entry].Day == today_; }

void TContentCache::Seen(std::vector<uint32_t>& entries)
{
    if (entries.empty())
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.insert(seen_.end(), entries.begin(), entries.end());
    entries.clear();
}

void TContentCache::Learn(std::vector<std::pair<TFileIdentity, TCachedContent>>& entries)
{
    const uint32_t today = today_;
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& e : entries)
        learnt_.push_back(MakeEntry(e.first, e.second, today));
    entries.clear();
}

void TContentCacheView::Begin(size_t records)
{
    // Only the state is cleared: a slot's other fields are written before
    // they are read, and a key group of a million files would otherwise
    // write a hundred megabytes first.
    state_.assign(records, 0);
    if (slots_.size() < records)
        slots_.resize(records);
    learnt_.clear();
    seen_.clear();
}

void TContentCacheView::Prefetch(const TRecordStamp& seen, int stage) const
{
    if (stage == 0)
        cache_->PrefetchSlot(seen.Device, seen.Inode);
    else
        cache_->PrefetchEntry(seen.Device, seen.Inode);
}

bool TContentCacheView::Walked(const TRecordStamp& seen) const { return seen.HasChanged && cache_->WalkStarted() > 0; }

bool TContentCacheView::LookAsWalked(size_t record, const TRecordStamp& seen, const std::function<std::string()>& path,
                                     TSignature& signature, uint64_t& device, uint64_t& inode, uint64_t& stamp)
{
    TSlot& s = slots_[record];
    bool trusted = false;
    const bool identified = cache_->IdentifyAsWalked(seen, path, s.Id, trusted);
    state_[record] = uint8_t((identified ? kIdentified : 0) | (identified && trusted ? kTrusted : 0));
    // Only a file of the length the walk saw is what the key group holds.
    if (!Is(record, kTrusted) || s.Id.Size != seen.Size || !cache_->Find(s.Id, s.Known, &s.Entry))
        return false;
    state_[record] |= uint8_t(kHit | (cache_->SeenToday(s.Entry) ? kSeenToday : 0));
    signature = s.Known.Signature;
    device = s.Id.Device;
    inode = s.Id.Inode;
    struct stat st {};
    st.st_mtim.tv_sec = s.Id.MtimeSec;
    st.st_mtim.tv_nsec = s.Id.MtimeNsec;
    st.st_ctim.tv_sec = s.Id.CtimeSec;
    st.st_ctim.tv_nsec = s.Id.CtimeNsec;
    stamp = ChangeStamp(st);
    return true;
}

bool TContentCacheView::Settle(const std::vector<size_t>& records, std::vector<std::vector<size_t>>& sets,
                               std::vector<size_t>& order, std::vector<size_t>& set) const
{
    sets.clear();
    if (records.empty())
        return false;
    // Only one comparison that saw every file of the bucket tells them all
    // apart or together.
    const uint64_t group = Is(records[0], kHit) ? slots_[records[0]].Known.Group : 0;
    if (group == 0)
        return false;
    for (size_t r : records)
        if (!Is(r, kHit) || slots_[r].Known.Group != group)
            return false;
    // Positions by class; names of one file count once, by their first name.
    // Most buckets of a second scan are one class, already in order.
    order.resize(records.size());
    for (size_t p = 0; p < order.size(); ++p)
        order[p] = p;
    auto classOf = [&](size_t p) { return slots_[records[p]].Known.Class; };
    auto byClass = [&](size_t a, size_t b) { return classOf(a) < classOf(b); };
    if (!std::is_sorted(order.begin(), order.end(), byClass))
        std::stable_sort(order.begin(), order.end(), byClass);
    auto sameFile = [&](size_t a, size_t b) {
        const TFileIdentity& x = slots_[records[a]].Id;
        const TFileIdentity& y = slots_[records[b]].Id;
        return x.Device == y.Device && x.Inode == y.Inode;
    };
    for (size_t k = 0; k < order.size();) {
        size_t end = k;
        while (end < order.size() && classOf(order[end]) == classOf(order[k]))
            ++end;
        set.assign(order.begin() + long(k), order.begin() + long(end));
        // A name of a file met before under another name is left out: by
        // comparing each with the names kept in a small class, by sorting
        // the class by file in a large one.
        if (set.size() <= 16) {
            size_t kept = 0;
            for (size_t p : set) {
                bool seen = false;
                for (size_t q = 0; q < kept && !seen; ++q)
                    seen = sameFile(set[q], p);
                if (!seen)
                    set[kept++] = p;
            }
            set.resize(kept);
        } else {
            auto byFile = [&](size_t a, size_t b) {
                const TFileIdentity& x = slots_[records[a]].Id;
                const TFileIdentity& y = slots_[records[b]].Id;
                return x.Device != y.Device ? x.Device < y.Device : x.Inode != y.Inode ? x.Inode < y.Inode : a < b;
            };
            std::sort(set.begin(), set.end(), byFile);
            set.erase(std::unique(set.begin(), set.end(), sameFile), set.end());
            std::sort(set.begin(), set.end());
        }
        if (set.size() >= 2)
            sets.push_back(set);
        k = end;
    }
    std::sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.front() < b.front(); });
    return true;
}

void TContentCacheView::Compared(const std::vector<size_t>& records, const TSignature& signature,
                                 const std::vector<std::vector<size_t>>& sets, const std::vector<size_t>& lost)
{
    std::vector<std::pair<TFileIdentity, TCachedContent>> out;
    // A file lost under one name was not compared under any.
    auto lostFile = [&](const TSlot& s) {
        for (size_t p : lost) {
            const TSlot& l = slots_[records[p]];
            if (!Is(records[p], kIdentified) || (l.Id.Device == s.Id.Device && l.Id.Inode == s.Id.Inode))
                return true;
        }
        return false;
    };
    const uint64_t group = cache_->NewGroup();
    uint32_t cls = 0;
    std::vector<uint32_t> classOf(records.size(), 0);
    for (const auto& set : sets) {
        ++cls;
        for (size_t p : set)
            classOf[p] = cls;
    }
    // Names of one file not listed in a set share its class; every other
    // file was told apart from all the rest and has a class of its own.
    for (size_t p = 0; p < records.size(); ++p) {
        const TSlot& s = slots_[records[p]];
        if (classOf[p] != 0 || !Is(records[p], kIdentified))
            continue;
        for (size_t q = 0; q < records.size() && classOf[p] == 0; ++q) {
            const TSlot& o = slots_[records[q]];
            if (classOf[q] != 0 && Is(records[q], kIdentified) && o.Id.Device == s.Id.Device &&
                o.Id.Inode == s.Id.Inode)
                classOf[p] = classOf[q];
        }
        if (classOf[p] == 0)
            classOf[p] = ++cls;
    }
    for (size_t p = 0; p < records.size(); ++p) {
        const TSlot& s = slots_[records[p]];
        state_[records[p]] |= kLearnt;  // what it had before is no longer the latest word
        if (!Is(records[p], kTrusted) || classOf[p] == 0 || lostFile(s))
            continue;
        out.emplace_back(s.Id, TCachedContent{signature, group, classOf[p]});
    }
    std::lock_guard<std::mutex> lock(mutex_);
    learnt_.insert(learnt_.end(), out.begin(), out.end());
}

void TContentCacheView::Alone(size_t record, const TSignature& signature)
{
    const TSlot& s = slots_[record];
    state_[record] |= kLearnt;
    if (!Is(record, kTrusted))
        return;
    // A file never compared keeps what it had: its signature is all that
    // is learnt from it now, and a group it was compared in still holds.
    if (Is(record, kHit)) {
        KeepAsItWas(record);
        return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    learnt_.emplace_back(s.Id, TCachedContent{signature, 0, 0});
}

void TContentCacheView::KeepAsItWas(size_t record)
{
    if (Is(record, kSeenToday))
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(slots_[record].Entry);
}

void TContentCacheView::Finish()
{
    // Files the cache settled are seen again: they are kept as they were.
    for (size_t r = 0; r < state_.size(); ++r)
        if (Is(r, kHit) && !Is(r, kLearnt))
            KeepAsItWas(r);
    cache_->Learn(learnt_);
    cache_->Seen(seen_);
    state_.clear();
}
