#include "platform/LineCompare.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

TEST(LineCompare, OrdersWithoutRegardToCaseThenByBytes)
{
    struct Case {
        const char* a;
        const char* b;
        int sign;
    } cases[] = {
        {"abc", "ABD", -1},
        {"ABC", "abc", -1},  // equal without case: the bytes decide, uppercase first
        {"abc", "abc", 0},
        {"AB?x", "ABC?x", -1},  // '?' sorts before letters, so AB? stands before ABC?
        {"", "a", -1},
        {"\xC3\xA4", "\xC3\x84", 1},  // ä vs Ä: same without case, bytes decide
        {"K", "\xE2\x84\xAA", -1},    // K and the Kelvin sign fold to k; bytes decide
        {"\xFF", "\xC3\xBF", 1},      // a byte that is not UTF-8 equals only itself
        {"a\xFF", "a\xFE", 1},
        {"_", "a", -1},
        // After a long common beginning: a letter's case, a sequence differing
        // in its last byte, and one cut short, which is an undecodable byte
        // (above the code points of its lead's range), not a shorter line.
        {"00000000000012AB?folder/one/Readme", "00000000000012AB?folder/one/readmf", -1},
        {"00000000000012AB?folder/one/\xC3\xA4x", "00000000000012AB?folder/one/\xC3\x84x", 1},
        {"00000000000012AB?folder/one/\xC3\xA4"
         "a",
         "00000000000012AB?folder/one/\xC3\x84"
         "b",
         -1},
        {"00000000000012AB?folder/one/\xE2\x82", "00000000000012AB?folder/one/\xE2\x82\xAC", 1},
        {"00000000000012AB?folder/one/\xE2\x82\xAC"
         "a",
         "00000000000012AB?folder/one/\xE2\x82\xAC", 1},
    };
    for (const auto& c : cases) {
        int r = CompareLines(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
        int back = CompareLines(c.b, c.a);
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST(LineCompare, TextEqualityIgnoresCaseOnly)
{
    EXPECT_TRUE(SameTextNoCase("readme.txt", "README.TXT"));
    EXPECT_TRUE(SameTextNoCase("\xC3\xA4", "\xC3\x84"));
    EXPECT_TRUE(SameTextNoCase("K", "\xE2\x84\xAA"));
    EXPECT_FALSE(SameTextNoCase("AB", "ABC"));
    EXPECT_FALSE(SameTextNoCase("\xE4", "\xC3\xA4"));  // Latin-1 byte vs UTF-8 ä
}

TEST(LineCompare, SortKeepsCaseInsensitivePrefixesTogether)
{
    std::vector<std::string> lines = {"readme.txt?/b*", "README.TXT?/a*", "readme.txtx?/c*", "Readme.Txt?/c*",
                                      "readme.tx?/d*"};
    std::sort(lines.begin(), lines.end(), TLineLess());
    // Every line whose name is readme.txt (any case) is adjacent.
    std::vector<int> isKey;
    for (auto& l : lines)
        isKey.push_back(SameTextNoCase(l.substr(0, 11), "readme.txt?"));
    auto first = std::find(isKey.begin(), isKey.end(), 1);
    auto last = std::find(isKey.rbegin(), isKey.rend(), 1).base();
    EXPECT_EQ(std::count(first, last, 1), 3);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end(), TLineLess()));
}

TEST(LineCompare, UpperAsciiLeavesOtherBytes) { EXPECT_EQ(UpperAscii("a.tmp\xC3\xA4z"), "A.TMP\xC3\xA4Z"); }
