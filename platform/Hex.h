#pragma once
// Hexadecimal digits as the work files and signatures write them (upper case,
// fixed width) and as they are read back (either case).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

inline constexpr char kHexDigits[] = "0123456789ABCDEF";

// The value of one digit of either case, or -1.
inline int HexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Appends value as exactly digits digits, upper case, zero-padded.
inline void AppendHex(std::string& out, uint64_t value, size_t digits)
{
    size_t at = out.size();
    out.resize(at + digits);
    for (size_t i = digits; i-- > 0;) {
        out[at + i] = kHexDigits[value & 15];
        value >>= 4;
    }
}

// Digits only, at least one and no more than fit 64 bits (leading zeros
// count); false leaves value unspecified. Inline: the content stage parses
// a size for every file it reads.
inline bool ParseHex(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0)
            return false;
        value = value << 4 | uint64_t(d);
    }
    return true;
}
