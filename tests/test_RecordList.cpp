// The records of a key group: bytes kept in blocks, views reordered by callers.
#include "engine/RecordList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {
std::vector<std::string> Contents(const TRecordList& list)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i)
        out.emplace_back(list[i]);
    return out;
}
}  // namespace

TEST(RecordList, EveryRecordKeepsItsBytesAcrossBlocksMovesAndRefills)
{
    // Small, empty and larger-than-any-block records, enough to fill many
    // blocks, the largest ones mapped on their own among them: no record may
    // be cut at a block's end or overwritten later.
    std::vector<std::string> records;
    for (int i = 0; i < 120000; ++i)
        records.push_back(std::string(size_t(i % 97), char('a' + i % 26)) + std::to_string(i));
    records.insert(records.begin() + 5, std::string());
    records.insert(records.begin() + 700, std::string(size_t(1) << 20, 'x'));
    records.insert(records.begin() + 701, "after the huge one");

    TRecordList list(records);
    EXPECT_EQ(Contents(list), records);

    // A copy is independent of its original.
    TRecordList copy(list);
    list.Views().resize(3);
    EXPECT_EQ(Contents(copy), records);

    // Reordering moves views only.
    auto& views = copy.Views();
    std::reverse(views.begin(), views.end());
    std::vector<std::string> reversed(records.rbegin(), records.rend());
    EXPECT_EQ(Contents(copy), reversed);

    // The moved-from list is empty and, refilled, never writes into the
    // blocks now owned by the list it was moved to.
    TRecordList moved(std::move(copy));
    copy.clear();  // NOLINT(bugprone-use-after-move): reusing a moved-from list is the point
    for (int i = 0; i < 3000; ++i)
        copy.push_back(std::string(50, 'z'));
    EXPECT_EQ(Contents(moved), reversed);
    TRecordList assigned;
    assigned.push_back("old");
    assigned = std::move(moved);
    moved.push_back("new");  // NOLINT(bugprone-use-after-move): as above
    EXPECT_EQ(Contents(assigned), reversed);
    EXPECT_EQ(Contents(moved), std::vector<std::string>{"new"});

    // Cleared and refilled, group after group, the list holds just the new records.
    for (int round = 0; round < 3; ++round) {
        assigned.clear();
        std::vector<std::string> group(size_t(1) << round * 6, "r" + std::to_string(round));
        for (const auto& r : group)
            assigned.push_back(r);
        EXPECT_EQ(Contents(assigned), group) << round;
    }
}

TEST(RecordList, RecycledBlocksAreReusedWithoutEverOverwritingALiveRecord)
{
    // Filled, recycled and refilled with records of other lengths: each
    // round holds exactly its own records, including one larger than every
    // block kept, one that fits only a later kept block, and a list that was
    // recycled and then cleared.
    TRecordList list;
    const std::vector<size_t> lengths = {3000, 7, 0, 11, 64, 200};
    for (int round = 0; round < 6; ++round) {
        std::vector<std::string> records;
        for (int i = 0; i < 2000 + 500 * round; ++i)
            records.push_back(std::string(lengths[size_t(i + round) % lengths.size()] / size_t(i % 3 + 1),
                                          char('a' + (i + round) % 26)));
        records[size_t(round) * 97] = std::string(size_t(300000) << (round % 3), 'L');
        list.Recycle();
        for (const auto& r : records)
            list.push_back(r);
        EXPECT_EQ(Contents(list), records) << round;
        if (round == 3) {
            list.clear();
            list.push_back("after clear");
            EXPECT_EQ(Contents(list), std::vector<std::string>{"after clear"});
        }
    }
    // A recycled list swapped with another keeps its records apart from it.
    TRecordList other;
    other.push_back("other");
    list.Recycle();
    list.push_back("mine");
    list.Swap(other);
    other.push_back("mine too");
    list.push_back("theirs");
    EXPECT_EQ(Contents(other), (std::vector<std::string>{"mine", "mine too"}));
    EXPECT_EQ(Contents(list), (std::vector<std::string>{"other", "theirs"}));
}
