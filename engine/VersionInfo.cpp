#include "engine/VersionInfo.h"

#include "platform/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The largest version block there can be: its root node's length is 16 bits.
constexpr uint32_t MaxVersionBlock = 0xFFFF;
constexpr uint32_t ResourceTypeVersion = 16;
constexpr uint32_t VersionResourceId = 1;
constexpr uint32_t SubdirectoryFlag = 0x80000000u;

bool Fits(uint64_t offset, uint64_t length, uint64_t size) { return offset <= size && length <= size - offset; }

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bytes of a file or of a buffer. A read either delivers every byte asked
// for or fails; it never reaches outside the source.
class TByteSource {
public:
    explicit TByteSource(uint64_t size) : size_(size) {}
    virtual ~TByteSource() = default;
    uint64_t Size() const { return size_; }
    bool Read(uint64_t offset, void* buf, size_t length) const
    {
        return Fits(offset, length, size_) && DoRead(offset, buf, length);
    }

private:
    virtual bool DoRead(uint64_t offset, void* buf, size_t length) const = 0;
    uint64_t size_;
};

class TBufferSource : public TByteSource {
public:
    TBufferSource(const uint8_t* data, size_t size) : TByteSource(size), data_(data) {}

private:
    bool DoRead(uint64_t offset, void* buf, size_t length) const override
    {
        if (length)
            std::memcpy(buf, data_ + offset, length);
        return true;
    }
    const uint8_t* data_;
};

class TFileSource : public TByteSource {
public:
    TFileSource(int fd, uint64_t size) : TByteSource(size), fd_(fd) {}

private:
    bool DoRead(uint64_t offset, void* buf, size_t length) const override
    {
        // Short only when the file shrank under us.
        ssize_t n = PreadFull(fd_, buf, length, offset);
        return n >= 0 && size_t(n) == length;
    }
    int fd_;
};

struct TSection {
    uint32_t VirtualAddress;
    uint32_t Extent;  // bytes of the section that are present in the file
    uint32_t RawPointer;
};

// The headers of a PE image and the way from relative virtual addresses to
// file offsets. Resource data is only read where it lies wholly inside one
// section's bytes in the file.
class TPeImage {
public:
    explicit TPeImage(const TByteSource& source) : source_(source) {}

    bool Open();
    bool FindVersionResource(uint32_t& rva, uint32_t& size) const;
    bool ReadRva(uint64_t rva, size_t length, std::vector<uint8_t>& out) const;

private:
    bool ReadRva(uint64_t rva, void* buf, size_t length) const;
    bool MapRva(uint64_t rva, uint64_t length, uint64_t& offset) const;
    bool ReadDirectory(uint32_t dirOffset, std::vector<uint8_t>& entries) const;
    // Both give the offset (flag removed) that the chosen entry of the
    // directory at dirOffset points to: a subdirectory for an id, a data entry
    // for a language.
    // anyId: take the first subdirectory when none has the id.
    bool FindById(uint32_t dirOffset, uint32_t id, bool anyId, uint32_t& target) const;
    bool FindLanguage(uint32_t dirOffset, uint32_t& target) const;

    const TByteSource& source_;
    std::vector<TSection> sections_;
    uint32_t resourceRva_ = 0;
};

bool TPeImage::Open()
{
    uint8_t dos[64];
    if (!source_.Read(0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    const uint64_t peOffset = U32(dos + 0x3C);
    uint8_t pe[24];
    // A 16-bit program (NE) or a DOS program has no "PE" header here.
    if (!source_.Read(peOffset, pe, sizeof pe) || std::memcmp(pe, "PE\0\0", 4) != 0)
        return false;
    const uint16_t sectionCount = U16(pe + 6);
    const uint16_t optionalSize = U16(pe + 20);
    const uint64_t optionalOffset = peOffset + sizeof pe;

    uint8_t opt[136];
    if (optionalSize < 2 || !source_.Read(optionalOffset, opt, 2))
        return false;
    size_t countAt, directoriesAt;
    switch (U16(opt)) {
    case 0x10B:
        countAt = 92;
        directoriesAt = 96;
        break;  // 32-bit
    case 0x20B:
        countAt = 108;
        directoriesAt = 112;
        break;  // 64-bit
    default:
        return false;
    }
    // The resource table is the third data directory.
    const size_t needed = directoriesAt + 3 * 8;
    if (optionalSize < needed || !source_.Read(optionalOffset, opt, needed))
        return false;
    if (U32(opt + countAt) < 3)
        return false;
    resourceRva_ = U32(opt + directoriesAt + 16);
    if (resourceRva_ == 0)
        return false;

    const uint64_t tableOffset = optionalOffset + optionalSize;
    const uint64_t tableSize = uint64_t(sectionCount) * 40;
    if (sectionCount == 0 || !Fits(tableOffset, tableSize, source_.Size()))
        return false;
    std::vector<uint8_t> table(tableSize);
    if (!source_.Read(tableOffset, table.data(), table.size()))
        return false;
    sections_.reserve(sectionCount);
    for (size_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = table.data() + i * 40;
        const uint32_t virtualSize = U32(s + 8);
        const uint32_t rawSize = U32(s + 16);
        // Bytes past the section's size in memory are not part of it, even
        // where the file holds them as padding.
        const uint32_t extent = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
        sections_.push_back({U32(s + 12), extent, U32(s + 20)});
    }
    return true;
}

bool TPeImage::MapRva(uint64_t rva, uint64_t length, uint64_t& offset) const
{
    for (const TSection& s : sections_) {
        if (rva < s.VirtualAddress || rva - s.VirtualAddress >= s.Extent)
            continue;
        const uint64_t within = rva - s.VirtualAddress;
        if (length > s.Extent - within)
            return false;
        offset = uint64_t(s.RawPointer) + within;
        return Fits(offset, length, source_.Size());
    }
    return false;
}

bool TPeImage::ReadRva(uint64_t rva, void* buf, size_t length) const
{
    uint64_t offset;
    return MapRva(rva, length, offset) && source_.Read(offset, buf, length);
}

bool TPeImage::ReadRva(uint64_t rva, size_t length, std::vector<uint8_t>& out) const
{
    uint64_t offset;
    // Checked before allocating, so a length taken from the file never makes
    // a buffer larger than the file.
    if (!MapRva(rva, length, offset))
        return false;
    out.resize(length);
    return source_.Read(offset, out.data(), length);
}

bool TPeImage::ReadDirectory(uint32_t dirOffset, std::vector<uint8_t>& entries) const
{
    const uint64_t rva = uint64_t(resourceRva_) + dirOffset;
    uint8_t header[16];
    if (!ReadRva(rva, header, sizeof header))
        return false;
    const size_t count = size_t(U16(header + 12)) + U16(header + 14);
    return ReadRva(rva + sizeof header, count * 8, entries);
}

bool TPeImage::FindById(uint32_t dirOffset, uint32_t id, bool anyId, uint32_t& target) const
{
    std::vector<uint8_t> entries;
    if (!ReadDirectory(dirOffset, entries))
        return false;
    bool found = false;
    for (size_t i = 0; i + 8 <= entries.size(); i += 8) {
        const uint32_t offset = U32(entries.data() + i + 4);
        if (!(offset & SubdirectoryFlag))
            continue;
        // A named entry has the flag set in its name field, so it never
        // equals a numeric id.
        if (U32(entries.data() + i) == id) {
            target = offset & ~SubdirectoryFlag;
            return true;
        }
        if (anyId && !found) {
            target = offset & ~SubdirectoryFlag;
            found = true;
        }
    }
    return found;
}

bool TPeImage::FindLanguage(uint32_t dirOffset, uint32_t& target) const
{
    std::vector<uint8_t> entries;
    if (!ReadDirectory(dirOffset, entries))
        return false;
    // Neutral first, then U.S. English, then whatever comes first.
    int best = -1;
    int bestRank = 3;
    for (size_t i = 0; i + 8 <= entries.size(); i += 8) {
        const uint32_t language = U32(entries.data() + i);
        const uint32_t offset = U32(entries.data() + i + 4);
        if (offset & SubdirectoryFlag)
            continue;
        const int rank = language == 0 ? 0 : language == 0x409 ? 1 : 2;
        if (rank < bestRank) {
            bestRank = rank;
            best = int(i);
        }
    }
    if (best < 0)
        return false;
    target = U32(entries.data() + best + 4);
    return true;
}

bool TPeImage::FindVersionResource(uint32_t& rva, uint32_t& size) const
{
    // The tree is exactly three levels deep (type, name, language) and is
    // walked exactly that far, so offsets that point back up cannot loop.
    // The version resource is normally number 1; some programs number it
    // otherwise and are still meant to show a version.
    uint32_t names, languages, dataEntry;
    if (!FindById(0, ResourceTypeVersion, false, names) || !FindById(names, VersionResourceId, true, languages) ||
        !FindLanguage(languages, dataEntry))
        return false;
    uint8_t entry[16];
    if (!ReadRva(uint64_t(resourceRva_) + dataEntry, entry, sizeof entry))
        return false;
    rva = U32(entry);
    size = U32(entry + 4);
    return true;
}

// One node of a version block: a 16-bit length, a value length, a type, a
// zero-terminated UTF-16 key, the value and then the children, each of the
// last three starting on a 4-byte boundary.
struct TVersionNode {
    size_t Begin = 0;
    size_t End = 0;
    size_t KeyBegin = 0;
    size_t KeyEnd = 0;  // at the terminating zero
    size_t ValueBegin = 0;
    size_t ChildrenBegin = 0;
    uint16_t Length = 0;
    uint16_t ValueLength = 0;
};

size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

bool ParseNode(const std::vector<uint8_t>& block, size_t at, size_t limit, TVersionNode& node)
{
    if (at > limit || limit - at < 6)
        return false;
    const uint8_t* p = block.data() + at;
    node.Begin = at;
    node.Length = U16(p);
    node.ValueLength = U16(p + 2);
    const uint16_t type = U16(p + 4);
    if (node.Length < 6)
        return false;
    node.End = std::min(at + node.Length, limit);
    node.KeyBegin = at + 6;
    size_t k = node.KeyBegin;
    while (k + 2 <= node.End && U16(block.data() + k) != 0)
        k += 2;
    if (k + 2 > node.End)
        return false;
    node.KeyEnd = k;
    node.ValueBegin = Align4(k + 2);
    // Text values count UTF-16 units, binary ones bytes.
    const size_t valueBytes = type == 1 ? size_t(node.ValueLength) * 2 : node.ValueLength;
    node.ChildrenBegin = Align4(node.ValueBegin + valueBytes);
    return true;
}

bool KeyIs(const std::vector<uint8_t>& block, const TVersionNode& node, const char* key)
{
    size_t k = node.KeyBegin;
    for (; *key; ++key, k += 2) {
        if (k >= node.KeyEnd)
            return false;
        const uint16_t c = U16(block.data() + k);
        auto lower = [](uint16_t ch) { return ch >= 'A' && ch <= 'Z' ? uint16_t(ch + 32) : ch; };
        if (lower(c) != lower(uint8_t(*key)))
            return false;
    }
    return k == node.KeyEnd;
}

bool FindChild(const std::vector<uint8_t>& block, const TVersionNode& parent, const char* key, TVersionNode& child)
{
    // Each child is at least 6 bytes long, so the walk moves forward and ends.
    size_t at = parent.ChildrenBegin;
    while (at < parent.End) {
        if (!ParseNode(block, at, parent.End, child))
            return false;
        if (KeyIs(block, child, key))
            return true;
        at = Align4(at + child.Length);
    }
    return false;
}

void AppendUtf8(std::string& out, uint32_t c)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | c >> 6);
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | c >> 12);
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | c >> 18);
        out += char(0x80 | (c >> 12 & 0x3F));
        out += char(0x80 | (c >> 6 & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// The zero-terminated UTF-16LE text at [begin, end) in UTF-8; a lone
// surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint8_t>& block, size_t begin, size_t end)
{
    std::string out;
    for (size_t i = begin; i + 2 <= end;) {
        uint32_t c = U16(block.data() + i);
        i += 2;
        if (c == 0)
            break;
        if (c >= 0xD800 && c < 0xDC00 && i + 2 <= end) {
            const uint16_t low = U16(block.data() + i);
            if (low >= 0xDC00 && low < 0xE000) {
                c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        AppendUtf8(out, c);
    }
    return out;
}

std::string ReadVersionText(const TByteSource& source)
{
    TPeImage image(source);
    uint32_t rva, size;
    if (!image.Open() || !image.FindVersionResource(rva, size))
        return std::string();
    std::vector<uint8_t> block;
    if (!image.ReadRva(rva, std::min(size, MaxVersionBlock), block))
        return std::string();

    TVersionNode root, fileInfo, table, value;
    if (!ParseNode(block, 0, block.size(), root) || !FindChild(block, root, "StringFileInfo", fileInfo) ||
        !FindChild(block, fileInfo, "040904E4", table) || !FindChild(block, table, "FileVersion", value))
        return std::string();
    // The reported length counts the terminating zero: a usable version has
    // at least 7 characters, as 1.0.0.0 has.
    if (value.ValueLength < 8)
        return std::string();
    return Utf16ToUtf8(block, value.ValueBegin, value.End);
}

}  // namespace

std::string GetVersionTextFromBuffer(const uint8_t* data, size_t size)
{
    return ReadVersionText(TBufferSource(data, data ? size : 0));
}

std::string GetVersionText(const std::string& path)
{
    // Non-blocking, so that a FIFO or device given an .EXE name cannot stall
    // the thread; only regular files are read.
    TFileHandle file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat st;
    if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0)
        return std::string();
    return ReadVersionText(TFileSource(file.Get(), uint64_t(st.st_size)));
}
