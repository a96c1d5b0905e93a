#include "platform/LineCompare.h"

#include <QChar>
#include <cstdint>
#include <cstring>

namespace {

// Decodes one code point at s[i] and advances i. A byte that does not start a
// valid, shortest-form sequence is returned as 0xDC00 + byte (a lone surrogate,
// which valid UTF-8 never yields), so it equals only the same byte.
inline char32_t Decode(const unsigned char* s, size_t n, size_t& i)
{
    unsigned c = s[i];
    auto invalid = [&] {
        ++i;
        return char32_t(0xDC00 + c);
    };
    if (c < 0x80) {
        ++i;
        return c;
    }
    int len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return invalid();
    }
    if (i + len > n)
        return invalid();
    for (int k = 1; k < len; ++k) {
        unsigned cc = s[i + k];
        if ((cc & 0xC0) != 0x80)
            return invalid();
        cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return invalid();
    i += len;
    return cp;
}

inline char32_t Fold(char32_t cp)
{
    if (cp >= 0xDC80 && cp <= 0xDCFF)
        return cp;  // an undecodable byte stays itself
    return QChar::toCaseFolded(cp);
}

inline unsigned LowerAscii(unsigned c) { return (c - 'A' < 26u) ? c + 32 : c; }

}  // namespace

int CompareTextNoCase(std::string_view a, std::string_view b)
{
    auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    auto* pb = reinterpret_cast<const unsigned char*>(b.data());
    size_t na = a.size(), nb = b.size();
    // Records of one key share long beginnings (size, folder). Bytes equal in
    // both fold alike, so the common beginning is passed over a word at a
    // time, back to just after its last ASCII byte: there a code point begins
    // in both, which a sequence cut short or differing in a later byte needs.
    size_t common = 0, shorter = na < nb ? na : nb;
    while (common + 8 <= shorter) {
        uint64_t x, y;
        std::memcpy(&x, pa + common, 8);
        std::memcpy(&y, pb + common, 8);
        if (x != y)
            break;
        common += 8;
    }
    while (common < shorter && pa[common] == pb[common])
        ++common;
    while (common > 0 && pa[common - 1] >= 0x80)
        --common;
    size_t i = common, j = common;
    while (i < na && j < nb) {
        unsigned ca = pa[i], cb = pb[j];
        if ((ca | cb) < 0x80) {
            // Both ASCII: the common case, folded without decoding.
            if (ca != cb) {
                ca = LowerAscii(ca);
                cb = LowerAscii(cb);
                if (ca != cb)
                    return ca < cb ? -1 : 1;
            }
            ++i;
            ++j;
            continue;
        }
        char32_t x = Fold(Decode(pa, na, i));
        char32_t y = Fold(Decode(pb, nb, j));
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return 0;
}

int CompareLines(std::string_view a, std::string_view b)
{
    int c = CompareTextNoCase(a, b);
    if (c != 0)
        return c;
    size_t n = a.size() < b.size() ? a.size() : b.size();
    c = std::memcmp(a.data(), b.data(), n);
    if (c != 0)
        return c < 0 ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

std::string UpperAscii(std::string_view s)
{
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 32);
    return out;
}
