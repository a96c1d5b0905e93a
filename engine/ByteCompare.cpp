/*
 * Compares two files by reading both at the same offsets, block by block, up to the first
 * difference. The check by path opens both files, decides what it can from identity and size, and
 * leaves the rest to the loop over descriptors, which ends by probing each file past the expected
 * length. That loop leaves both descriptors open for its caller to close.
 */
#include "engine/ByteCompare.h"

#include "engine/FileSignature.h"
#include "platform/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kBlock = size_t(16) << 10;

}  // namespace

bool AtEnd(int fd, uint64_t size, int& err)
{
    unsigned char probe;
    // One byte is asked for at offset size: 0 means the end, 1 means the file has grown and leaves
    // err at 0.
    ssize_t n = PreadSome(fd, &probe, 1, size);
    err = n < 0 ? errno : 0;
    return n == 0;
}

TSame CompareRest(int a, int b, uint64_t offset, uint64_t size, unsigned char* bufA, unsigned char* bufB, size_t block,
                  const std::function<bool()>* stop, int& err)
{
    for (uint64_t start = offset; offset < size;) {
        if (offset != start && stop && (*stop)())
            return TSame::Stopped;
        // With 16384-byte blocks, 40000 bytes are read as 16384, 16384 and 7232.
        size_t len = size_t(std::min<uint64_t>(block, size - offset));
        if (!ReadExactly(a, bufA, len, offset)) {
            err = errno;
            return TSame::FirstLost;
        }
        if (!ReadExactly(b, bufB, len, offset)) {
            err = errno;
            return TSame::OtherLost;
        }
        if (std::memcmp(bufA, bufB, len) != 0)
            return TSame::Differ;
        offset += len;
    }
    // Equal blocks prove only the first size bytes; a file that grew meanwhile must not count as
    // equal.
    if (!AtEnd(a, size, err))
        return TSame::FirstLost;
    if (!AtEnd(b, size, err))
        return TSame::OtherLost;
    return TSame::Equal;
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
    struct stat sa {
    }, sb{};
    bool equal = false;
    if (::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode)) {
        if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
            equal = true;
        } else if (sa.st_size == sb.st_size) {
            ::posix_fadvise(a, 0, 0, POSIX_FADV_SEQUENTIAL);
            ::posix_fadvise(b, 0, 0, POSIX_FADV_SEQUENTIAL);
            std::vector<unsigned char> buf(2 * kBlock);
            int err = 0;
            // A read failure also comes out as not equal, and its err is dropped.
            equal = CompareRest(a, b, 0, uint64_t(sa.st_size), buf.data(), buf.data() + kBlock, kBlock, nullptr, err) ==
                    TSame::Equal;
        }
    }
    ::close(b);
    ::close(a);
    return equal;
}
