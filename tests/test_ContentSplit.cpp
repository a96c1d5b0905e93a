// Splitting key groups by contents: which files form a set, the order and
// numbers of the sets, files that cannot be read or changed since the scan,
// names of one file, and stopping part way.
#include "BucketMatcher.h"
#include "ContentSplitter.h"
#include "DupesThd.h"
#include "FileRecord.h"
#include "FileSignature.h"
#include "LineCompare.h"
#include "TestTree.h"
#include "TextFile.h"
#include "WorkFiles.h"
#include "WorkerHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::string Bytes(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345;
        c = char(x >> 24);
    }
    return s;
}

// Changes two bytes 16 apart by the same value: the XOR fold stays the same.
std::string SameFold(std::string s, size_t at)
{
    s[at] = char(s[at] ^ 0x5A);
    s[at + 16] = char(s[at + 16] ^ 0x5A);
    return s;
}

using TGroups = std::vector<std::vector<std::string>>;  // names, in emitted order

class ContentSplit : public ::testing::Test {
protected:
    TTestTree tree;
    std::vector<std::string> records;

    // A file in folder "f" and its record, of the file's length unless told.
    void Add(const std::string& name, const std::string& data, int64_t recordedSize = -1)
    {
        tree.File("f/" + name, data);
        Record(name, recordedSize < 0 ? data.size() : uint64_t(recordedSize));
    }
    void Record(const std::string& name, uint64_t size)
    {
        records.push_back(MakeRecord(name, tree.Path("f"), size, 0, true, false));
    }

    // Runs the grouping stage with sizes and contents compared; onFile is
    // called in the main thread with each file handed over.
    TGroups Run(std::function<void(TDupesThd*, int32_t group)> onFile = {})
    {
        std::sort(records.begin(), records.end(), TLineLess());
        std::string base = tree.Path("DUPE$$$$");
        TTextWriter out;
        EXPECT_TRUE(out.Create(RunFileName(base, 0)));
        for (const auto& r : records)
            out.WriteLine(r);
        out.Close();
        TGroups groups;
        TDupesThd* worker = nullptr;
        worker = new TDupesThd(base, nullptr, nullptr, false, true, false, true,
                               [&](const std::string& name, const std::string& folder, const std::string& sizeHex,
                                   const std::string&, int32_t group) {
                                   EXPECT_EQ(folder, tree.Path("f"));
                                   EXPECT_EQ(sizeHex.size(), kSizeDigits);
                                   if (size_t(group) == groups.size() + 1)
                                       groups.emplace_back();
                                   EXPECT_EQ(size_t(group), groups.size()) << "group numbers run on by one";
                                   groups.back().push_back(name);
                                   if (onFile)
                                       onFile(worker, group);
                               });
        TWorkerResult r = RunWorker(worker);
        EXPECT_EQ(r.ErrorCode, 0) << r.ErrorMessage;
        return groups;
    }
};

TEST_F(ContentSplit, IdenticalFilesFormOneSetWhateverTheirLength)
{
    // Lengths below, at and above one block, and spanning many blocks.
    for (size_t len : {size_t(1), size_t(4095), size_t(4096), size_t(4097), size_t(300000)}) {
        SCOPED_TRACE(len);
        records.clear();
        std::string data = Bytes(len, unsigned(len));
        std::string other = data;
        other[len / 2] = char(other[len / 2] + 1);
        Add("c" + std::to_string(len), data);
        Add("a" + std::to_string(len), data);
        Add("d" + std::to_string(len), other);
        Add("b" + std::to_string(len), data);
        std::string n = std::to_string(len);
        EXPECT_EQ(Run(), (TGroups{{"a" + n, "b" + n, "c" + n}}));
    }
}

TEST_F(ContentSplit, EqualFirstBlockOrEqualSignatureIsNotEnough)
{
    std::string data = Bytes(10000, 1);
    std::string tail = data;
    tail.back() = char(tail.back() ^ 1);
    Add("a", data);
    Add("b", tail);  // equal first 4096 bytes, differs in its last byte
    Add("c", SameFold(data, 100));  // other first block, same signature
    Add("d", data);
    std::string small = Bytes(200, 2);
    Add("s1", small);
    Add("s2", SameFold(small, 3));
    ASSERT_EQ(FileSignature(tree.Path("f/a")), FileSignature(tree.Path("f/c")));
    ASSERT_EQ(FileSignature(tree.Path("f/s1")), FileSignature(tree.Path("f/s2")));
    EXPECT_EQ(Run(), (TGroups{{"a", "d"}}));
}

TEST_F(ContentSplit, SetsComeBucketBySignatureThenByFirstFile)
{
    // Two buckets: the lower signature's set goes first though its files sort last.
    std::string high(64, '\0'), low(64, '\0');
    high[0] = char(0xF0);
    low[0] = 0x01;
    Add("a1", high);
    Add("a2", high);
    Add("z1", low);
    Add("z2", low);
    // One bucket holding two sets: ordered by each set's first file.
    std::string p = Bytes(5000, 7), q = SameFold(p, 10);
    Add("m3", p);
    Add("m1", q);
    Add("m4", p);
    Add("m2", q);
    ASSERT_EQ(FileSignature(tree.Path("f/m3")), FileSignature(tree.Path("f/m1")));
    EXPECT_EQ(Run(), (TGroups{{"z1", "z2"}, {"a1", "a2"}, {"m1", "m2"}, {"m3", "m4"}}));
}

TEST_F(ContentSplit, EmptyFilesAreEqualAndUnreadableFilesNeverJoin)
{
    Add("e1", "");
    Add("e2", "");
    Record("e0-gone", 0);  // listed by the scan, removed since
    std::string zeros(48, '\0');  // folds to the all-zero signature
    Add("z1", zeros);
    Record("z0-gone", 48);
    Add("z2", zeros);
    Record("y-gone", 48);
    Record("y-gone2", 48);  // two unreadable files are not equal either
    EXPECT_EQ(Run(), (TGroups{{"e1", "e2"}, {"z1", "z2"}}));
}

TEST_F(ContentSplit, FilesWhoseLengthChangedSinceTheScanEqualNothing)
{
    for (size_t len : {size_t(100), size_t(9000)}) {
        SCOPED_TRACE(len);
        records.clear();
        std::string data = Bytes(len, 3), n = std::to_string(len);
        Add("a" + n, data);
        Add("b" + n, data + "more", int64_t(len));   // grew
        Add("c" + n, data.substr(0, len - 1), int64_t(len));  // shrank
        Add("d" + n, data + "more", int64_t(len));   // grew alike: still not the scanned files
        Add("e" + n, data + "more", int64_t(len));
        EXPECT_EQ(Run(), TGroups{});
        Add("f" + n, data);
        EXPECT_EQ(Run(), (TGroups{{"a" + n, "f" + n}}));
    }
}

TEST_F(ContentSplit, NamesOfOneFileAreOneFilesData)
{
    std::string data = Bytes(20000, 4);
    Add("a", data);
    ASSERT_EQ(::link(tree.Path("f/a").c_str(), tree.Path("f/b").c_str()), 0);
    Record("b", data.size());
    Add("c", Bytes(20000, 5));
    ASSERT_EQ(::link(tree.Path("f/c").c_str(), tree.Path("f/d").c_str()), 0);
    Record("d", 20000);
    Add("e", data);
    EXPECT_EQ(Run(), (TGroups{{"a", "b", "e"}, {"c", "d"}}));
}

TEST_F(ContentSplit, AFileListedTwiceIsNotItsOwnDuplicate)
{
    Add("a", Bytes(5000, 6));
    Record("a", 5000);  // overlapping start folders
    Add("b", Bytes(100, 6));
    EXPECT_EQ(Run(), TGroups{});
}

TEST_F(ContentSplit, BucketsLargerThanTheOpenFileBoundStillSplitExactly)
{
    // 300 copies of one file and 3 of another sharing its first 4096 bytes.
    std::string p = Bytes(9000, 8), q = p;
    q[8000] = char(q[8000] ^ 1);
    TGroups expected(2);
    for (int i = 0; i < 3; ++i) {
        Add("a" + std::to_string(i), q);
        expected[0].push_back("a" + std::to_string(i));
    }
    for (int i = 100; i < 400; ++i) {
        Add("b" + std::to_string(i), p);
        expected[1].push_back("b" + std::to_string(i));
    }
    Add("c", SameFold(q, 5000));
    EXPECT_EQ(Run(), expected);
}

TEST_F(ContentSplit, StoppingEndsTheKeyGroupAndKeepsWhatWasEmitted)
{
    // Two buckets in one key group, and a second key group.
    std::string low(64, '\0'), high(64, '\0');
    low[0] = 1;
    high[0] = 2;
    Add("a", high);
    Add("b", high);
    Add("c", low);
    Add("d", low);
    Add("x", Bytes(100, 9));
    Add("y", Bytes(100, 9));
    // Stopped while the first set is handed over: the set is handed over
    // whole; nothing after it comes.
    EXPECT_EQ(Run([](TDupesThd* w, int32_t) { w->Terminate(); }), (TGroups{{"c", "d"}}));
    EXPECT_EQ(Run([](TDupesThd* w, int32_t g) {
                  if (g == 2)
                      w->Terminate();
              }),
              (TGroups{{"c", "d"}, {"a", "b"}}));
}

TEST(ContentSplitter, StopPolledBeforeSignaturesAndComparisons)
{
    TTestTree tree;
    std::vector<std::string> records;
    std::string data = Bytes(600000, 10);
    for (const char* name : {"a", "b", "c"}) {
        tree.File(name, data);
        records.push_back(MakeRecord(name, tree.Root(), data.size(), 0, true, false));
    }
    std::sort(records.begin(), records.end(), TLineLess());
    TContentSets sets;
    // Stop seen at the k-th poll: the first three come before the signatures,
    // later ones during the comparison of the bucket.
    for (int k : {1, 2, 3, 4, 5}) {
        int polls = 0;
        TContentSplitter splitter(true, false, [&] { return ++polls >= k; });
        EXPECT_FALSE(splitter.Split(records, sets)) << k;
        EXPECT_EQ(polls, k);
    }
    TContentSplitter splitter(true, false, [] { return false; });
    ASSERT_TRUE(splitter.Split(records, sets));
    EXPECT_EQ(sets.Buckets, (std::vector<std::vector<std::vector<size_t>>>{{{0, 1, 2}}}));
}

TEST(FileSignature, FoldsTheFirstBlockOntoSixteenBytes)
{
    TTestTree tree;
    std::string data;
    for (int i = 0; i < 32; ++i)
        data.push_back(char(i));
    EXPECT_EQ(FileSignature(tree.File("a", data)), "10101010101010101010101010101010");
    std::string longer(5000, '\0');
    longer[4095] = char(0xAB);  // last byte of the block: index 15
    longer[4096] = char(0xCD);  // beyond the block: not folded
    EXPECT_EQ(FileSignature(tree.File("b", longer)), std::string(30, '0') + "AB");
    EXPECT_EQ(FileSignature(tree.File("c", "")), std::string(32, '0'));
    EXPECT_EQ(FileSignature(tree.Path("missing")), std::string(32, '0'));
}

TEST(FilesEqual, ComparesEveryByteAndTheLength)
{
    TTestTree tree;
    std::string data = Bytes(70000, 11), other = data;
    other[69999] = char(other[69999] ^ 1);
    std::string a = tree.File("a", data), b = tree.File("b", data), c = tree.File("c", other);
    std::string d = tree.File("d", data + "x"), e = tree.File("e", ""), f = tree.File("f", "");
    EXPECT_TRUE(FilesEqual(a, b));
    EXPECT_FALSE(FilesEqual(a, c));
    EXPECT_FALSE(FilesEqual(a, d));
    EXPECT_FALSE(FilesEqual(d, a));
    EXPECT_TRUE(FilesEqual(e, f));
    EXPECT_FALSE(FilesEqual(a, tree.Path("missing")));
    EXPECT_FALSE(FilesEqual(tree.Path("missing"), tree.Path("missing")));
    EXPECT_TRUE(FilesEqual(a, a));
}

}  // namespace
