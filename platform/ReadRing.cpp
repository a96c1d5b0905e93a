#include "platform/ReadRing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>

#ifdef PAIRSIFT_HAVE_LIBURING
#include <liburing.h>
#endif

namespace {
std::atomic<bool> gEnabled{true};
}

void TReadRing::SetEnabledForTesting(bool on) { gEnabled = on; }

#ifdef PAIRSIFT_HAVE_LIBURING

struct TReadRing::TRing {
    io_uring Ring;
};

TReadRing::TReadRing(unsigned depth) : depth_(depth < 1 ? 1 : depth)
{
    if (!gEnabled)
        return;
    auto r = std::make_unique<TRing>();
    // Three entries a file: open, read, close.
    if (io_uring_queue_init(3 * depth_, &r->Ring, 0) != 0)
        return;  // no io_uring here (old kernel, turned off, or not allowed)
    bool ok = false;
    if (io_uring_probe* probe = io_uring_get_probe_ring(&r->Ring)) {
        ok = io_uring_opcode_supported(probe, IORING_OP_OPENAT) && io_uring_opcode_supported(probe, IORING_OP_READ) &&
             io_uring_opcode_supported(probe, IORING_OP_CLOSE);
        io_uring_free_probe(probe);
    }
    // Files are opened into the ring's own table, so a chain needs no
    // descriptor from the process and its close needs no answer first.
    if (!ok || io_uring_register_files_sparse(&r->Ring, depth_) != 0) {
        io_uring_queue_exit(&r->Ring);
        return;
    }
    ring_ = std::move(r);
}

TReadRing::~TReadRing()
{
    if (ring_)
        io_uring_queue_exit(&ring_->Ring);
}

void TReadRing::Run(TRingRead* items, size_t count)
{
    if (!ring_)
        return;
    io_uring* ring = &ring_->Ring;
    // A file in the ring's own table is never inherited, so O_CLOEXEC is
    // refused there (EINVAL) and not needed.
    const int flags = O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK;
    for (size_t from = 0; from < count; from += depth_) {
        const size_t n = std::min<size_t>(depth_, count - from);
        size_t queued = 0;
        for (size_t k = 0; k < n; ++k) {
            TRingRead& item = items[from + k];
            item.Result = TRingRead::kNotRun;
            item.OpenFailed = false;
            io_uring_sqe* open = io_uring_get_sqe(ring);
            io_uring_sqe* read = open ? io_uring_get_sqe(ring) : nullptr;
            io_uring_sqe* close = read ? io_uring_get_sqe(ring) : nullptr;
            if (!close)
                break;  // cannot happen with three entries a file; the rest stay not run
            // A failed open cancels its read and close; the close follows the
            // read whatever the read gave (a short read is the normal end here).
            io_uring_prep_openat_direct(open, item.Dir, item.Name, flags, 0, unsigned(k));
            open->flags |= IOSQE_IO_LINK;
            io_uring_sqe_set_data64(open, (uint64_t(from + k) << 2) | 0);
            io_uring_prep_read(read, int(k), item.Into, item.Ask, 0);
            read->flags |= IOSQE_FIXED_FILE | IOSQE_IO_HARDLINK;
            io_uring_sqe_set_data64(read, (uint64_t(from + k) << 2) | 1);
            io_uring_prep_close_direct(close, unsigned(k));
            io_uring_sqe_set_data64(close, (uint64_t(from + k) << 2) | 2);
            queued += 3;
        }
        int submitted;
        do
            submitted = io_uring_submit_and_wait(ring, unsigned(queued));
        while (submitted == -EINTR);
        if (submitted < 0) {
            // Nothing can be known of this batch: its files are read the plain way.
            for (size_t k = 0; k < n; ++k)
                items[from + k].Result = TRingRead::kNotRun;
            io_uring_queue_exit(ring);
            ring_.reset();
            return;
        }
        // Every entry submitted answers, cancelled ones too.
        size_t seen = 0;
        while (seen < size_t(submitted)) {
            io_uring_cqe* cqe = nullptr;
            int err;
            do
                err = io_uring_wait_cqe(ring, &cqe);
            while (err == -EINTR);
            if (err < 0)
                break;
            uint64_t data = io_uring_cqe_get_data64(cqe);
            int res = cqe->res;
            io_uring_cqe_seen(ring, cqe);
            ++seen;
            TRingRead& item = items[data >> 2];
            switch (data & 3) {
            case 0:
                if (res < 0) {
                    item.Result = res;
                    item.OpenFailed = true;
                }
                break;
            case 1:
                if (!item.OpenFailed)
                    item.Result = res;
                break;
            default:
                break;  // a failed close leaves the slot to be replaced by the next open
            }
        }
        if (seen < size_t(submitted)) {
            for (size_t k = 0; k < n; ++k)
                items[from + k].Result = TRingRead::kNotRun;
            io_uring_queue_exit(ring);
            ring_.reset();
            return;
        }
    }
}

#else

struct TReadRing::TRing {};
TReadRing::TReadRing(unsigned depth) : depth_(depth) {}
TReadRing::~TReadRing() = default;
void TReadRing::Run(TRingRead*, size_t) {}

#endif
