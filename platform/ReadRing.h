#pragma once
// Opens, reads and closes many small files with a few system calls, through
// io_uring where the kernel offers it: each file is one chain of open, read
// and close, and a batch of chains is in flight at once. On a cold cache the
// kernel then has many reads to serve together instead of one at a time; on
// a warm one the calls per file drop from three to a fraction of one.
#include <cstddef>
#include <cstdint>
#include <memory>

struct TRingRead {
    int Dir = -1;                   // folder handle, or AT_FDCWD with an absolute Name
    const char* Name = nullptr;     // must stay valid until Run returns
    unsigned char* Into = nullptr;  // room for Ask bytes
    uint32_t Ask = 0;               // bytes asked for from offset 0
    // Out: bytes read, or -errno of the open (OpenFailed true) or of the
    // read; kNotRun when the ring could not take it (the caller reads it).
    int64_t Result = kNotRun;
    bool OpenFailed = false;
    static constexpr int64_t kNotRun = INT64_MIN;
};

class TReadRing {
public:
    // depth: files in flight at once.
    explicit TReadRing(unsigned depth = 32);
    ~TReadRing();
    TReadRing(const TReadRing&) = delete;
    TReadRing& operator=(const TReadRing&) = delete;

    // The kernel gave a ring that can open files into its own table. When
    // false, Run does nothing and every item stays kNotRun.
    bool Ready() const { return ring_ != nullptr; }
    // Opens each file read-only (never through a symbolic link as the last
    // part, never blocking on a FIFO), reads Ask bytes and closes it.
    void Run(TRingRead* items, size_t count);

    // For tests: rings made after this call are never Ready when off.
    static void SetEnabledForTesting(bool on);

private:
    struct TRing;
    std::unique_ptr<TRing> ring_;
    unsigned depth_;
};
