#pragma once
// An owned POSIX file descriptor, and reads and writes that carry on through
// signals (EINTR) and partial transfers, so callers see only "all of it",
// "the file ended" or "an error with errno".
#include <cstddef>
#include <cstdint>
#include <sys/types.h>

class TFileHandle {
public:
    TFileHandle() = default;
    explicit TFileHandle(int fd) noexcept : fd_(fd) {}
    ~TFileHandle() { Reset(); }
    TFileHandle(TFileHandle&& other) noexcept : fd_(other.Release()) {}
    TFileHandle& operator=(TFileHandle&& other) noexcept
    {
        if (this != &other)
            Reset(other.Release());
        return *this;
    }
    TFileHandle(const TFileHandle&) = delete;
    TFileHandle& operator=(const TFileHandle&) = delete;

    int Get() const noexcept { return fd_; }
    bool IsOpen() const noexcept { return fd_ >= 0; }
    // Gives up ownership without closing.
    int Release() noexcept
    {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }
    // Closes the descriptor held (its errors ignored, errno kept) and holds fd.
    void Reset(int fd = -1) noexcept;
    // Closes and reports close's errno, or 0. An EINTR counts as closed: on
    // Linux the descriptor is gone either way and must not be closed again.
    int Close() noexcept;

private:
    int fd_ = -1;
};

// Reads from the current position until length bytes are in or the file
// ends: the count read (less than length only at the end), or -1 with errno.
ssize_t ReadFull(int fd, void* into, size_t length);
// The same from offset, leaving the file position alone.
ssize_t PreadFull(int fd, void* into, size_t length, uint64_t offset);
// One read (or positioned read) as the system gives it, retried only when
// a signal interrupts it: for callers that treat a short read as the end.
ssize_t ReadSome(int fd, void* into, size_t length);
ssize_t PreadSome(int fd, void* into, size_t length, uint64_t offset);
// Writes all of data; false with errno when a write fails.
bool WriteFull(int fd, const void* data, size_t length);
