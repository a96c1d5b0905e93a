#include "FileSignature.h"

#include "Exceptions.h"
#include "LongPath.h"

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
    static const char kHex[] = "0123456789ABCDEF";
    std::string text(2 * kSignatureBytes, '0');
    for (size_t i = 0; i < kSignatureBytes; ++i) {
        text[2 * i] = kHex[signature.Fold[i] >> 4];
        text[2 * i + 1] = kHex[signature.Fold[i] & 15];
    }
    return text;
}

int OpenForCompare(const std::string& path)
{
    // Non-blocking, so that a FIFO put in a file's place since the scan
    // cannot hang the open; regular files read the same either way.
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = OpenLongPath(path, flags);
    // The comparison takes its handles from the process's budget, so a
    // shortage means something outside it holds handles for a moment.
    for (int wait = 5; fd < 0 && (errno == EMFILE || errno == ENFILE); wait *= 2) {
        if (wait > 320)
            throw Exception(std::strerror(errno));
        std::this_thread::sleep_for(std::chrono::milliseconds(wait));
        fd = OpenLongPath(path, flags);
    }
    return fd;
}

bool ReadExactly(int fd, unsigned char* into, size_t length, uint64_t offset)
{
    size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, into + done, length - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = 0;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

namespace {
// Reads up to 4096 bytes from the start, stopping early only at the file's end.
ssize_t ReadHead(int fd, unsigned char* head)
{
    size_t done = 0;
    while (done < kSignatureBlock) {
        ssize_t n = ::read(fd, head + done, kSignatureBlock - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += size_t(n);
    }
    return ssize_t(done);
}
}  // namespace

std::string FileSignature(const std::string& path)
{
    TSignature signature;
    unsigned char head[kSignatureBlock];
    int fd = OpenForCompare(path);
    if (fd < 0)
        return SignatureText(signature);
    ssize_t n = ReadHead(fd, head);
    ::close(fd);
    if (n > 0)
        FoldBytes(head, size_t(n), signature);
    return SignatureText(signature);
}

TFileProbe ProbeFile(const std::string& path, uint64_t expectedSize, unsigned char* head)
{
    TFileProbe probe;
    int fd = OpenForCompare(path);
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
            ssize_t n = ::pread(fd, head + done, want + 1 - done, off_t(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                // A folder or a FIFO where the scan saw a file.
                probe.Error = errno == ESPIPE || errno == EISDIR ? 0 : errno;
                break;
            }
            done += size_t(n);
            if (n == 0 || done == want || done > want) {
                ok = done == want;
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
            if (ReadExactly(fd, head, kSignatureBlock, 0)) {
                probe.Readable = true;
                probe.Identified = true;
                probe.Device = st.st_dev;
                probe.Inode = st.st_ino;
                FoldBytes(head, kSignatureBlock, probe.Signature);
            } else {
                probe.Error = errno;
            }
        }
    }
    ::close(fd);
    return probe;
}
