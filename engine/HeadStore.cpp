#include "engine/HeadStore.h"

#include "platform/FileHandle.h"
#include "platform/FileHandleBudget.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Spilled heads are written in blocks of this size: one call per block, not
// one per file.
constexpr size_t kWriteBlock = size_t(256) << 10;
// Positions at or above this are in the scratch file.
constexpr uint64_t kSpilled = uint64_t(1) << 62;
}  // namespace

THeadStore::THeadStore(std::string folder, size_t memoryBytes) : folder_(std::move(folder)), memoryBytes_(memoryBytes)
{
}

THeadStore::~THeadStore() { CloseScratch(); }

void THeadStore::Clear()
{
    memory_.clear();
    pending_.clear();
    // The disk space of the last key group's heads is given back at once.
    if (fd_ >= 0 && written_ > 0 && ::ftruncate(fd_, 0) != 0)
        CloseScratch();
    written_ = 0;
    failed_ = false;
}

void THeadStore::CloseScratch()
{
    if (fd_ >= 0) {
        ::close(fd_);
        FileHandleBudget::Release(1);
        fd_ = -1;
    }
    pending_.clear();
    pending_.shrink_to_fit();
    written_ = 0;
}

bool THeadStore::OpenScratch()
{
    if (folder_.empty() || !FileHandleBudget::TryAcquireForSpeed())
        return false;
    // An unnamed file leaves nothing behind, whatever ends the process.
    int fd = ::open(folder_.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // File systems without unnamed files: a named one, unlinked at once.
        std::string name = folder_ + "/.pairsift-heads-XXXXXX";
        fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (fd >= 0)
            ::unlink(name.c_str());
    }
    if (fd < 0) {
        FileHandleBudget::Release(1);
        return false;
    }
    fd_ = fd;
    written_ = 0;
    return true;
}

bool THeadStore::Flush()
{
    if (pending_.empty())
        return true;
    if (::lseek(fd_, off_t(written_), SEEK_SET) < 0 || !WriteFull(fd_, pending_.data(), pending_.size())) {
        // A full disk costs speed, never a result: these heads are read again
        // from their files.
        failed_ = true;
        pending_.clear();
        return false;
    }
    written_ += pending_.size();
    pending_.clear();
    return true;
}

uint64_t THeadStore::Keep(const unsigned char* data, size_t len, bool maySpill)
{
    if (memory_.size() + len <= memoryBytes_) {
        if (memory_.capacity() == 0)
            memory_.reserve(memoryBytes_);  // pages are only touched when used
        uint64_t at = memory_.size();
        memory_.insert(memory_.end(), data, data + len);
        return at;
    }
    if (!maySpill)
        return kNone;
    if (failed_ || (fd_ < 0 && !OpenScratch())) {
        failed_ = true;
        return kNone;
    }
    if (pending_.capacity() == 0)
        pending_.reserve(kWriteBlock);
    if (pending_.size() + len > kWriteBlock && !Flush())
        return kNone;
    uint64_t at = kSpilled + written_ + pending_.size();
    pending_.insert(pending_.end(), data, data + len);
    return at;
}

const unsigned char* THeadStore::InMemory(uint64_t at) const
{
    static const unsigned char kNothing = 0;
    if (at >= kSpilled)
        return nullptr;
    return memory_.empty() ? &kNothing : memory_.data() + at;
}

bool THeadStore::Fetch(uint64_t at, size_t len, unsigned char* into) const
{
    if (at == kNone)
        return false;
    if (const unsigned char* p = InMemory(at)) {
        std::memcpy(into, p, len);
        return true;
    }
    uint64_t off = at - kSpilled;
    if (off + len <= written_) {
        ssize_t n = PreadFull(fd_, into, len, off);
        return n >= 0 && size_t(n) == len;
    }
    // Still in the write buffer; anything beyond it was lost to a failed write.
    if (off >= written_ && off - written_ + len <= pending_.size()) {
        std::memcpy(into, pending_.data() + (off - written_), len);
        return true;
    }
    return false;
}
