#pragma once
// Which file of a group to keep when all the others are to go: the newest,
// the oldest, the one with the shortest path, or simply the first listed.
// Shared by the window's Mark menu and the command line, so both keep the
// same file of the same group.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class TKeepRule { Newest, Oldest, ShortestPath, First };

// What a rule looks at in one file of a group.
struct TKeepCandidate {
    int64_t Time = 0;       // modified time in any unit that orders like it
    size_t PathLength = 0;  // the full path's length in bytes
};

struct TKeepChoice {
    size_t Kept = 0;   // index of the file to keep
    bool Tie = false;  // more than one file met the rule best; the first of them was kept
};

// The file the rule keeps; the first of equals wins. An empty group gives 0.
TKeepChoice ChooseKept(const std::vector<TKeepCandidate>& group, TKeepRule rule);
