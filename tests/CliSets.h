#pragma once
// The sets pairsift-cli prints on standard output: one path a line, and an
// empty line after each set. Output that breaks that form (a path twice in a
// set, an empty line with no set before it, a last line without its line feed,
// a last set without its empty line) fails the calling test, and the sets read
// so far are still returned.
#include <gtest/gtest.h>
#include <set>
#include <string>

using TCliSets = std::set<std::set<std::string>>;

inline TCliSets ParseCliSets(const std::string& out)
{
    TCliSets sets;
    std::set<std::string> current;
    size_t at = 0;
    while (at < out.size()) {
        size_t nl = out.find('\n', at);
        if (nl == std::string::npos) {
            ADD_FAILURE() << "the output's last line has no line feed: " << out.substr(at);
            nl = out.size();
        }
        const std::string line = out.substr(at, nl - at);
        at = nl + 1;
        if (line.empty()) {
            EXPECT_FALSE(current.empty()) << "an empty line with no set before it, at byte " << nl;
            if (!current.empty())
                sets.insert(current);
            current.clear();
        } else {
            EXPECT_TRUE(current.insert(line).second) << "listed twice in a set: " << line;
        }
    }
    EXPECT_TRUE(current.empty()) << "the last set has no empty line after it";
    if (!current.empty())
        sets.insert(current);
    return sets;
}
