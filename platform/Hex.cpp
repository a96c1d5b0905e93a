/*
 * Reads hexadecimal text into a 64-bit number, first digit highest.
 */
#include "Hex.h"

bool ParseHex(std::string_view text, uint64_t& value)
{
    if (text.empty() || text.size() > 16)
        return false;
    value = 0;
    for (char c : text) {
        int d = HexDigitValue(c);
        if (d < 0)
            return false;
        // "1F" gives 1, then 16 + 15 = 31.
        value = value << 4 | uint64_t(d);
    }
    return true;
}
