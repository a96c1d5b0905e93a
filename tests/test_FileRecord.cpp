#include "engine/FileRecord.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {
struct TUtcZone {
    TUtcZone()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
time_t Utc(int y, int mo, int d, int h, int mi, int s)
{
    struct tm t {};
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return timegm(&t);
}
}  // namespace

TEST(FileRecord, FourLayouts)
{
    TUtcZone utc;
    uint32_t date = PackDosDateTime(Utc(2001, 2, 3, 4, 5, 6));
    ASSERT_EQ(date, 0x2A4320A3u);
    struct Case {
        bool size, date;
        const char* record;
    } cases[] = {
        {true, true, "00000000000004D22A4320A3README.TXT?/docs*"},
        {true, false, "00000000000004D2README.TXT?/docs*2A4320A3"},
        {false, true, "2A4320A3README.TXT?/docs*00000000000004D2"},
        {false, false, "README.TXT?/docs*00000000000004D22A4320A3"},
    };
    for (const auto& c : cases) {
        std::string rec = MakeRecord("README.TXT", "/docs", 1234, date, c.size, c.date);
        EXPECT_EQ(rec, c.record);
        TRecordFields f = SplitRecord(rec, c.size, c.date);
        EXPECT_EQ(f.Name, "README.TXT");
        EXPECT_EQ(f.Folder, "/docs");
        EXPECT_EQ(f.SizeHex, "00000000000004D2");
        EXPECT_EQ(f.DateHex, "2A4320A3");
        EXPECT_EQ(RecordPath(rec, c.size, c.date), "/docs/README.TXT");
    }
}

TEST(FileRecord, SizesBeyond32BitsKeepEveryDigit)
{
    // 5,000,000,000 and 705,032,704 agree in their low 32 bits.
    EXPECT_EQ(MakeRecord("a", "/", 5000000000ull, 0, true, false).substr(0, 16), "000000012A05F200");
    EXPECT_NE(MakeRecord("a", "/", 5000000000ull, 0, true, false),
              MakeRecord("a", "/", 705032704ull, 0, true, false));
}

TEST(FileRecord, DatesOutsideTheDosRangeAreClamped)
{
    TUtcZone utc;
    EXPECT_EQ(PackDosDateTime(Utc(1970, 1, 1, 0, 0, 0)), 0x00210000u);  // 1980-01-01 00:00:00
    EXPECT_EQ(PackDosDateTime(Utc(2200, 6, 1, 0, 0, 0)), 0xFF9FBF7Du);  // 2107-12-31 23:59:58
    struct tm t = UnpackDosDateTime(PackDosDateTime(Utc(2024, 12, 31, 23, 59, 59)));
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_sec, 58);
}

TEST(FileRecord, NamesWithSeparatorsAndOddBytesRoundTrip)
{
    const std::string names[] = {"what?.txt", "star*", "100%", "line\nfeed", "cr\rname", "%3F", "\xFF\xFEraw",
                                 "\xC3\xA4rger"};
    for (const auto& name : names) {
        std::string folder = "/dir?*%/" + name;
        std::string rec = MakeRecord(name, folder, 7, 0x21, true, false);
        EXPECT_EQ(rec.find('\n'), std::string::npos);
        EXPECT_EQ(rec.find('\r'), std::string::npos);
        EXPECT_EQ(std::count(rec.begin(), rec.end(), '?'), 1);
        EXPECT_EQ(std::count(rec.begin(), rec.end(), '*'), 1);
        TRecordFields f = SplitRecord(rec, true, false);
        EXPECT_EQ(f.Name, name);
        EXPECT_EQ(f.Folder, folder);
    }
}

TEST(FileRecord, IdentityRoundTripsInEveryLayoutAndLeavesTheRestAlone)
{
    const std::string name = "odd*name?", folder = "/dir*/x";
    for (bool size : {true, false}) {
        for (bool date : {true, false}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " date " << date);
            std::string plain = MakeRecord(name, folder, 0x1234, 0x21, size, date);
            std::string linked = plain;
            AppendIdentity(linked, 0x803, 0xFFFFFFFFFFFFFFFEull);
            // What is compared and sorted on comes before the identity.
            EXPECT_EQ(linked.compare(0, plain.size(), plain), 0);
            TRecordFields a = SplitRecord(plain, size, date), b = SplitRecord(linked, size, date);
            EXPECT_EQ(a.Identity, "");
            EXPECT_EQ(b.Identity, "0000000000000803FFFFFFFFFFFFFFFE");
            EXPECT_EQ(RecordIdentity(linked, size, date), b.Identity);
            EXPECT_EQ(RecordIdentity(plain, size, date), "");
            for (const TRecordFields* f : {&a, &b}) {
                EXPECT_EQ(f->Name, name);
                EXPECT_EQ(f->Folder, folder);
                EXPECT_EQ(f->SizeHex, "0000000000001234");
                EXPECT_EQ(f->DateHex, "00000021");
            }
            // A tail that is neither the fixed fields nor those and an identity is malformed.
            EXPECT_EQ(SplitRecord(linked.substr(0, linked.size() - 1), size, date).Name, "");
            EXPECT_EQ(RecordIdentity(linked.substr(0, linked.size() - 1), size, date), "");
        }
    }
}
