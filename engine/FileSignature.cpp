#include "engine/FileSignature.h"

#include "engine/FileRecord.h"
#include "engine/UnreadableLog.h"
#include "platform/Exceptions.h"
#include "platform/FileHandle.h"
#include "platform/Hex.h"
#include "platform/LongPath.h"
#include "platform/ReadRing.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void FoldBytes(const unsigned char* data, size_t length, TSignature& signature)
{
    // Two 64-bit lanes cover the 16 fold bytes; XOR is bytewise, so the lanes
    // keep every byte at its own position whatever the machine's byte order.
    uint64_t lane[2];
    std::memcpy(lane, signature.Fold, sizeof lane);
    size_t i = 0;
    for (; i + kSignatureBytes <= length; i += kSignatureBytes) {
        uint64_t w[2];
        std::memcpy(w, data + i, sizeof w);
        lane[0] ^= w[0];
        lane[1] ^= w[1];
    }
    std::memcpy(signature.Fold, lane, sizeof lane);
    for (; i < length; ++i)
        signature.Fold[i % kSignatureBytes] ^= data[i];
}

std::string SignatureText(const TSignature& signature)
{
    std::string text(2 * kSignatureBytes, '0');
    for (size_t i = 0; i < kSignatureBytes; ++i) {
        text[2 * i] = kHexDigits[signature.Fold[i] >> 4];
        text[2 * i + 1] = kHexDigits[signature.Fold[i] & 15];
    }
    return text;
}

uint64_t ChangeStamp(const struct stat& st)
{
    // Folded into one word to keep the per-file lists of huge key groups
    // small; two stamps of different times are equal by chance once in 2^64.
    uint64_t h = 0;
    for (uint64_t v : {uint64_t(st.st_mtim.tv_sec), uint64_t(st.st_mtim.tv_nsec), uint64_t(st.st_ctim.tv_sec),
                       uint64_t(st.st_ctim.tv_nsec)}) {
        h = (h ^ v) * 0x9E3779B97F4A7C15ull;
        h ^= h >> 32;
    }
    return h;
}

std::string ProbeErrorText(int error)
{
    if (error == kShortError)
        return "shorter than its size";
    if (error == kChangedError)
        return kChangedSinceScan;
    return std::strerror(error);
}

int EarlyEndError(int fd, uint64_t expectedSize, const uint64_t* stamp, const TFileTime* modified)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != expectedSize)
        return kChangedError;
    if ((stamp && ChangeStamp(st) != *stamp) || (modified && FileTimeOf(st.st_mtim) != *modified))
        return kChangedError;
    return kShortError;
}
namespace {
std::atomic<uint64_t> g_filesOpened{0};
}

uint64_t ContentFilesOpened() { return g_filesOpened.load(std::memory_order_relaxed); }

int OpenForCompare(const std::string& path, TFolderHandles* folders, bool hold)
{
    g_filesOpened.fetch_add(1, std::memory_order_relaxed);
    // Non-blocking, so that a FIFO put in a file's place since the scan
    // cannot hang the open; regular files read the same either way.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    auto open = [&] { return folders ? folders->Open(path, flags, hold) : OpenLongPath(path, flags); };
    int fd = open();
    // The comparison takes its handles from the process's budget, so a
    // shortage means something outside it holds handles for a moment.
    for (int wait = 5; fd < 0 && (errno == EMFILE || errno == ENFILE); wait *= 2) {
        if (wait > 320)
            throw Exception(std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        fd = open();
    }
    return fd;
}

bool ReadExactly(int fd, unsigned char* into, size_t length, uint64_t offset)
{
    ssize_t n = PreadFull(fd, into, length, offset);
    if (n >= 0 && size_t(n) == length)
        return true;
    if (n >= 0)
        errno = 0;
    return false;
}

std::string FileSignature(const std::string& path)
{
    TSignature signature;
    unsigned char head[kSignatureBlock];
    TFileHandle file(OpenForCompare(path));
    if (!file.IsOpen())
        return SignatureText(signature);
    // Up to a block from the start, stopping early only at the file's end.
    ssize_t n = ReadFull(file.Get(), head, kSignatureBlock);
    file.Reset();
    if (n > 0)
        FoldBytes(head, size_t(n), signature);
    return SignatureText(signature);
}

TFileProbe ProbeFile(const std::string& path, uint64_t expectedSize, unsigned char* head, TFolderHandles* folders,
                     bool hold, const TFileTime* modified)
{
    TFileProbe probe;
    TFileHandle file(OpenForCompare(path, folders, hold));
    const int fd = file.Get();
    if (fd < 0) {
        // A symbolic link where the scan saw a file.
        probe.Error = errno == ELOOP ? 0 : errno;
        return probe;
    }
    if (expectedSize < kSignatureBlock + 1) {
        // One byte more than expected is asked for: a regular file returns
        // less than asked only at its end, so getting exactly the expected
        // length proves the length without a stat. Anything that is not a
        // regular file fails the positioned read or the length.
        size_t want = size_t(expectedSize), done = 0;
        bool ok = false;
        for (;;) {
            ssize_t n = PreadSome(fd, head + done, want + 1 - done, done);
            if (n < 0) {
                // A folder or a FIFO where the scan saw a file.
                probe.Error = errno == ESPIPE || errno == EISDIR ? 0 : errno;
                break;
            }
            done += size_t(n);
            if (n == 0 || done == want || done > want) {
                ok = done == want;
                if (done < want)
                    probe.Error = EarlyEndError(fd, expectedSize, nullptr, modified);
                break;
            }
        }
        if (ok) {
            probe.Readable = true;
            FoldBytes(head, want, probe.Signature);
        }
    } else {
        struct stat st {};
        if (::fstat(fd, &st) != 0) {
            probe.Error = errno;
        } else if (S_ISREG(st.st_mode) && uint64_t(st.st_size) == expectedSize) {
            const uint64_t stamp = ChangeStamp(st);
            if (ReadExactly(fd, head, kSignatureBlock, 0)) {
                probe.Readable = true;
                probe.Identified = true;
                probe.Device = st.st_dev;
                probe.Inode = st.st_ino;
                probe.Stamp = stamp;
                FoldBytes(head, kSignatureBlock, probe.Signature);
            } else {
                probe.Error = errno != 0 ? errno : EarlyEndError(fd, expectedSize, &stamp, modified);
            }
        }
    }
    return probe;
}

bool TakeRingProbe(const TRingRead& read, uint64_t expectedSize, TFileProbe& probe)
{
    probe = TFileProbe();
    if (read.Result == TRingRead::kNotRun)
        return false;
    g_filesOpened.fetch_add(1, std::memory_order_relaxed);
    if (read.Result < 0) {
        const int err = int(-read.Result);
        // Shortages, interruptions and what a kernel's ring may refuse say
        // nothing about the file; the plain calls wait them out, raise them
        // or give the file's own answer.
        if (err == EMFILE || err == ENFILE || err == ENOMEM || err == EAGAIN || err == EINTR || err == ECANCELED ||
            err == EINVAL || err == EOPNOTSUPP || err == EBADF)
            return false;
        if (read.OpenFailed)
            probe.Error = err == ELOOP ? 0 : err;  // a symbolic link where the scan saw a file
        else
            probe.Error = err == ESPIPE || err == EISDIR ? 0 : err;  // a folder or a FIFO
        return true;
    }
    const uint64_t got = uint64_t(read.Result);
    if (got < expectedSize)
        return false;  // shorter now, or a read that stopped early: looked at again
    if (got == expectedSize) {
        probe.Readable = true;
        FoldBytes(read.Into, size_t(got), probe.Signature);
    }
    return true;  // one byte more than expected: the file grew since the scan
}
