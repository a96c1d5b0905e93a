#pragma once
// The one line comparison of the engine: it orders run files, merges them and
// tests keys. Lines are compared code point by code point after Unicode simple
// case folding of their UTF-8; a byte that is not valid UTF-8 compares as itself
// (above every code point of its lead's range, below nothing it could equal).
// Lines equal so are ordered by their raw bytes, so the order is total: two
// distinct lines never compare equal and no record is ever dropped, while lines
// sharing a case-insensitive prefix still stand together.
#include <string>
#include <string_view>

// Negative, zero or positive as a sorts before, equal to or after b.
int CompareLines(std::string_view a, std::string_view b);

// The case-insensitive part alone, without the byte tie-break: "readme.txt" and
// "README.TXT" are the same text here. Used for key equality and list lookups.
int CompareTextNoCase(std::string_view a, std::string_view b);
inline bool SameTextNoCase(std::string_view a, std::string_view b) { return CompareTextNoCase(a, b) == 0; }

struct TLineLess {
    bool operator()(std::string_view a, std::string_view b) const { return CompareLines(a, b) < 0; }
};

// Uppercases ASCII letters a-z only; other bytes are kept.
std::string UpperAscii(std::string_view s);
