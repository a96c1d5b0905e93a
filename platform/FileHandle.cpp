/*
 * Closes descriptors once and repeats interrupted or partial transfers. ReadFull and PreadFull
 * share one loop, FillFrom, over the single-call readers ReadSome and PreadSome, while WriteFull
 * has its own.
 */
#include "platform/FileHandle.h"

#include <cerrno>
#include <unistd.h>

void TFileHandle::Reset(int fd) noexcept
{
    // Being handed the descriptor already held must not close it, or the object would keep a dead
    // number.
    if (fd_ >= 0 && fd_ != fd) {
        int saved = errno;
        ::close(fd_);
        errno = saved;
    }
    fd_ = fd;
}

int TFileHandle::Close() noexcept
{
    if (fd_ < 0)
        return 0;
    // Ownership goes before the close, so the destructor cannot close the number again after it
    // has been reused.
    int fd = Release();
    return ::close(fd) != 0 && errno != EINTR ? errno : 0;
}

ssize_t ReadSome(int fd, void* into, size_t length)
{
    ssize_t n;
    do
        n = ::read(fd, into, length);
    while (n < 0 && errno == EINTR);
    return n;
}

ssize_t PreadSome(int fd, void* into, size_t length, uint64_t offset)
{
    ssize_t n;
    do
        n = ::pread(fd, into, length, off_t(offset));
    while (n < 0 && errno == EINTR);
    return n;
}

namespace {
// Calls readAt(into, length, done) until length bytes are in or it reports
// the end (0) or an error (-1).
template <class TReadAt>
ssize_t FillFrom(void* into, size_t length, TReadAt readAt)
{
    auto* out = static_cast<unsigned char*>(into);
    size_t done = 0;
    while (done < length) {
        ssize_t n = readAt(out + done, length - done, done);
        // An error discards the count of bytes already read, though they are in the buffer.
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}
}  // namespace

ssize_t ReadFull(int fd, void* into, size_t length)
{
    // The count done is ignored here, since read moves the file position itself.
    return FillFrom(into, length, [fd](void* at, size_t n, size_t) { return ReadSome(fd, at, n); });
}

ssize_t PreadFull(int fd, void* into, size_t length, uint64_t offset)
{
    // From offset 100, after a partial read of 30 bytes, the next read starts at 130.
    return FillFrom(into, length,
                    [fd, offset](void* at, size_t n, size_t done) { return PreadSome(fd, at, n, offset + done); });
}

bool WriteFull(int fd, const void* data, size_t length)
{
    auto* in = static_cast<const unsigned char*>(data);
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::write(fd, in + done, length - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += size_t(n);
    }
    return true;
}
