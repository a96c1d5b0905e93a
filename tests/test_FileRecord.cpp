/*
 * Pins down the text record that stands for one file: an optional size key, an optional date key,
 * the name, the folder, and a tail with the exact time and, where it is not a key, the size. The
 * round-trip tests build a record with MakeRecord, may add AppendIdentity and then
 * AppendChangeTime, and read it back with the same size and date flags, since the readers are told
 * the layout by those flags. Others check the DOS date packing and the escaping by themselves. TZ
 * belongs to the whole process, so the tests that switch zones set UTC again before they end.
 */
#include "engine/FileRecord.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <gtest/gtest.h>

namespace {
// Puts the process in UTC from construction on. It has no destructor, so the zone stays in force
// after the object is gone.
struct TUtcZone {
    TUtcZone()
    {
        setenv("TZ", "UTC", 1);
        tzset();
    }
};
// Turns a UTC calendar time into seconds since 1970. struct tm counts years from 1900 and months
// from 0, hence the two subtractions, and timegm ignores TZ, so the result holds whatever zone a
// test has set.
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
    // 2001-02-03 04:05:06.000000789 UTC: 0x3A7B8372 seconds, 0x1D3DC1B9 two-second steps.
    const TFileTime modified{0x3A7B8372, 789};
    // A key that is switched on goes in front of the name as 16 hex digits. The size, 1234 or 4D2,
    // stands either there or after the '*', while the modified time follows the '*' in every
    // layout: 16 digits of seconds, then 8 of nanoseconds, 789 being 315. The date key is the step
    // count plus 2 to the 63rd, so step 1D3DC1B9 appears as 800000001D3DC1B9.
    struct Case {
        bool size, date;
        const char* record;
    } cases[] = {
        {true, true, "00000000000004D2800000001D3DC1B9README.TXT?/docs*000000003A7B837200000315"},
        {true, false, "00000000000004D2README.TXT?/docs*000000003A7B837200000315"},
        {false, true, "800000001D3DC1B9README.TXT?/docs*00000000000004D2000000003A7B837200000315"},
        {false, false, "README.TXT?/docs*00000000000004D2000000003A7B837200000315"},
    };
    for (const auto& c : cases) {
        std::string rec = MakeRecord("README.TXT", "/docs", 1234, modified, c.size, c.date);
        EXPECT_EQ(rec, c.record);
        TRecordFields f = SplitRecord(rec, c.size, c.date);
        EXPECT_EQ(f.Name, "README.TXT");
        EXPECT_EQ(f.Folder, "/docs");
        EXPECT_EQ(f.SizeHex, "00000000000004D2");
        EXPECT_EQ(f.TimeHex, "000000003A7B837200000315");
        TFileTime back;
        ASSERT_TRUE(ParseFileTime(f.TimeHex, back));
        EXPECT_EQ(back, modified);
        EXPECT_EQ(RecordPath(rec, c.size, c.date), "/docs/README.TXT");
    }
}

TEST(FileRecord, SizesBeyond32BitsKeepEveryDigit)
{
    // 5,000,000,000 and 705,032,704 agree in their low 32 bits.
    EXPECT_EQ(MakeRecord("a", "/", 5000000000ull, TFileTime{}, true, false).substr(0, 16), "000000012A05F200");
    // 5,000,000,000 is 12A05F200 in hex. Cut to 32 bits it would be 2A05F200, which is
    // 705,032,704, and files of different sizes would get the same size key.
    EXPECT_NE(MakeRecord("a", "/", 5000000000ull, TFileTime{}, true, false),
              MakeRecord("a", "/", 705032704ull, TFileTime{}, true, false));
}

TEST(FileRecord, TimesRoundTripAtTheFileSystemsResolution)
{
    // Seconds are signed and nanoseconds count forward from them, so {-1, 999999999} is one
    // nanosecond before 1970. The INT64 limits check that 16 digits carry the full range.
    for (TFileTime t : {TFileTime{0, 0}, TFileTime{-1, 999999999}, TFileTime{INT64_MIN, 0},
                        TFileTime{INT64_MAX, 999999999}, TFileTime{1700000000, 1}}) {
        // Starts from values that occur in none of the cases, so a parse that leaves back unset
        // shows up.
        TFileTime back{42, 42};
        ASSERT_TRUE(ParseFileTime(FileTimeHex(t), back));
        EXPECT_EQ(back, t);
    }
    TFileTime t;
    EXPECT_FALSE(ParseFileTime("000000003A7B83723B9ACA00", t));  // a second's worth of nanoseconds
    // Only the seconds are there, 16 digits where 24 are needed. The next text has the right
    // length but ends in a G, which is no hex digit.
    EXPECT_FALSE(ParseFileTime("000000003A7B8372", t));
    EXPECT_FALSE(ParseFileTime("000000003A7B83720000031G", t));
}

// The date criterion: two times are the same date exactly when they fall in
// one 2-second step, whatever the year and the time zone.
TEST(FileRecord, TheDateKeyTellsApartEveryTwoSecondsAndNothingLess)
{
    TUtcZone utc;
    const time_t dstEnd = Utc(2023, 11, 5, 6, 30, 0);  // 01:30 EST in New York; an hour earlier, 01:30 EDT
    const struct {
        const char* what;
        int64_t a, b;
        bool same;
    } cases[] = {
        {"the same second", 1700000000, 1700000000, true},
        {"one second apart in one step", 1700000000, 1700000001, true},
        {"one second apart across steps", 1700000001, 1700000002, false},
        {"two seconds apart", 1700000000, 1700000002, false},
        {"1970-01-01 and two seconds later", 0, 2, false},
        {"1970-01-01 and 1975", 0, Utc(1975, 6, 1, 12, 0, 0), false},
        {"1979 and 1980-01-01", Utc(1979, 12, 31, 23, 59, 58), Utc(1980, 1, 1, 0, 0, 0), false},
        {"before 1970, one step", -2, -1, true},
        {"before 1970, across 1970", -1, 0, false},
        {"1900 and 1901", Utc(1900, 1, 1, 0, 0, 0), Utc(1901, 1, 1, 0, 0, 0), false},
        {"2107-12-31 23:59:58 and 2108", Utc(2107, 12, 31, 23, 59, 58), Utc(2108, 1, 1, 0, 0, 0), false},
        {"2200 and two seconds later", Utc(2200, 6, 1, 0, 0, 0), Utc(2200, 6, 1, 0, 0, 2), false},
        {"the repeated daylight-saving hour", int64_t(dstEnd) - 3600, int64_t(dstEnd), false},
        {"far ends of the range", INT64_MIN, INT64_MAX, false},
    };
    // POSIX rule strings carry their own offsets and changeover dates, so the outcome does not
    // depend on an installed time zone database.
    const char* zones[] = {"UTC", "EST5EDT,M3.2.0,M11.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> keys;
        for (const char* zone : zones) {
            setenv("TZ", zone, 1);
            tzset();
            std::string a = MakeRecord("x", "/", 1, TFileTime{c.a, 0}, true, true);
            // The second time gets the largest nanosecond part, which the key must ignore:
            // 1700000001.999999999 is still in step 850000000, as 1700000000 is.
            std::string b = MakeRecord("x", "/", 1, TFileTime{c.b, 999999999}, true, true);
            // With both flags the prefix is 32 digits, size and then date. Both sizes are 1, so
            // only the date half can differ.
            std::string keyA = a.substr(0, NameStart(true, true)), keyB = b.substr(0, NameStart(true, true));
            EXPECT_EQ(keyA == keyB, c.same) << zone;
            // Sorting the records sorts the times.
            if (!c.same) {
                // Steps before 1970 are negative, and the added 2 to the 63rd keeps them in order
                // as text: step -1 gives 7FFFFFFFFFFFFFFF, just below 8000000000000000 for step 0.
                EXPECT_EQ(keyA < keyB, c.a < c.b) << zone;
            }
            keys.push_back(keyA);
        }
        EXPECT_TRUE(std::all_of(keys.begin(), keys.end(), [&](const std::string& k) { return k == keys[0]; }))
            << "the key depends on the time zone";
    }
    // The loop ends on the last zone of the list, which would otherwise stay in force for the
    // tests that follow.
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(FileRecord, TheShownDateIsLocalAndClampedToTheDosRange)
{
    TUtcZone utc;
    // The high half is the date, with the year since 1980 in 7 bits, the month in 4 and the day in
    // 5; the low half has the hour in 5 bits, the minute in 6 and the two-second count in 5. Here
    // 21, 2 and 3 give 2A43, and 4, 5 and 6 / 2 = 3 give 20A3.
    EXPECT_EQ(PackDosDateTime(Utc(2001, 2, 3, 4, 5, 6)), 0x2A4320A3u);
    EXPECT_EQ(PackDosDateTime(Utc(1970, 1, 1, 0, 0, 0)), 0x00210000u);  // 1980-01-01 00:00:00
    EXPECT_EQ(PackDosDateTime(Utc(2200, 6, 1, 0, 0, 0)), 0xFF9FBF7Du);  // 2107-12-31 23:59:58
    // Seconds are stored halved, so 59 becomes 29 and comes back as 58.
    struct tm t = UnpackDosDateTime(PackDosDateTime(Utc(2024, 12, 31, 23, 59, 59)));
    EXPECT_EQ(t.tm_year + 1900, 2024);
    EXPECT_EQ(t.tm_mday, 31);
    EXPECT_EQ(t.tm_sec, 58);
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    EXPECT_EQ(PackDosDateTime(Utc(2001, 2, 3, 4, 5, 6)), 0x2A4328A3u);  // 05:05:06 in Berlin
    setenv("TZ", "UTC", 1);
    tzset();
}

TEST(FileRecord, NamesWithSeparatorsAndOddBytesRoundTrip)
{
    // "%3F" already looks like an escape: its percent sign must itself be escaped, or the name
    // would come back as a question mark. The FF FE name is not valid UTF-8 and must pass through
    // as bytes.
    const std::string names[] = {"what?.txt", "star*", "100%",        "line\nfeed",
                                 "cr\rname",  "%3F",   "\xFF\xFEraw", "\xC3\xA4rger"};
    for (const auto& name : names) {
        std::string folder = "/dir?*%/" + name;
        std::string rec = MakeRecord(name, folder, 7, TFileTime{0x21, 0}, true, false);
        AppendIdentity(rec, 0x803, 12);
        EXPECT_EQ(rec.find('\n'), std::string::npos);
        EXPECT_EQ(rec.find('\r'), std::string::npos);
        // The one '?' ends the name and the one '*' ends the folder. Another one left unescaped
        // could make SplitRecord cut in the wrong place.
        EXPECT_EQ(std::count(rec.begin(), rec.end(), '?'), 1);
        EXPECT_EQ(std::count(rec.begin(), rec.end(), '*'), 1);
        TRecordFields f = SplitRecord(rec, true, false);
        EXPECT_EQ(f.Name, name);
        EXPECT_EQ(f.Folder, folder);
        // Device and inode are written in hex without leading zeros, so inode 12 reads C.
        EXPECT_EQ(f.Identity, "803:C");
        EXPECT_EQ(RecordPath(rec, true, false), folder + "/" + name);
    }
}

TEST(FileRecord, EscapesOnlyTheMarkersAndLeavesMalformedEscapesAsTheyAre)
{
    EXPECT_EQ(EscapeRecordText("a%b?c*d\ne\rf"), "a%25b%3Fc%2Ad%0Ae%0Df");
    EXPECT_EQ(EscapeRecordText(std::string(5000, 'x') + "?"), std::string(5000, 'x') + "%3F");
    struct {
        const char* Text;
        const char* Plain;
    } const cases[] = {
        {"%", "%"},
        {"%4", "%4"},
        {"%zz", "%zz"},
        {"ab%", "ab%"},
        {"%3", "%3"},
        {"%3F", "?"},
        {"%3f%2a", "?*"},
        {"%%3F", "%?"},
        {"x%4g%41", "x%4gA"},
        {"%250", "%0"},
        {"no escapes", "no escapes"},
    };
    // A percent sign without two hex digits after it stays, and reading goes on at the very next
    // character: in "%%3F" the first sign is kept and the second starts an escape. Decoded output
    // is not read again, so "%250" gives "%0".
    for (const auto& c : cases)
        EXPECT_EQ(UnescapeRecordText(c.Text), c.Plain) << c.Text;
    // A record that is not whole names no file.
    EXPECT_EQ(RecordPath("no markers", true, false), "/");
}

TEST(FileRecord, IdentityRoundTripsInEveryLayoutAndLeavesTheRestAlone)
{
    const std::string name = "odd*name?", folder = "/dir*/x";
    for (bool size : {true, false}) {
        for (bool date : {true, false}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " date " << date);
            std::string plain = MakeRecord(name, folder, 0x1234, TFileTime{0x21, 5}, size, date);
            std::string linked = plain, small = plain;
            AppendIdentity(linked, 0x803, 0xFFFFFFFFFFFFFFFEull);
            // Zeros are an identity too, written 0:0, and must stay distinct from a record that
            // has none.
            AppendIdentity(small, 0, 0);
            // What is compared and sorted on comes before the identity.
            EXPECT_EQ(linked.compare(0, plain.size(), plain), 0);
            TRecordFields a = SplitRecord(plain, size, date), b = SplitRecord(linked, size, date);
            EXPECT_EQ(a.Identity, "");
            EXPECT_EQ(b.Identity, "803:FFFFFFFFFFFFFFFE");
            EXPECT_EQ(RecordIdentity(linked, size, date), b.Identity);
            EXPECT_EQ(RecordIdentity(small, size, date), "0:0");
            EXPECT_EQ(RecordIdentity(plain, size, date), "");
            for (const TRecordFields* f : {&a, &b}) {
                EXPECT_EQ(f->Name, name);
                EXPECT_EQ(f->Folder, folder);
                EXPECT_EQ(f->SizeHex, "0000000000001234");
                EXPECT_EQ(f->TimeHex, "000000000000002100000005");
            }
            // A tail too short for the fixed fields is malformed.
            EXPECT_EQ(SplitRecord(plain.substr(0, plain.size() - 1), size, date).Name, "");
            // One digit less leaves 23 of the time's 24, and RecordIdentity must notice that as
            // SplitRecord does.
            EXPECT_EQ(RecordIdentity(plain.substr(0, plain.size() - 1), size, date), "");
        }
    }
}

TEST(FileRecord, TheChangeTimeFollowsTheIdentityAndIsNoPartOfIt)
{
    // Name and folder hold '*', '+' and '=' on purpose: none of them may be taken for a mark of
    // the record's tail.
    const std::string name = "odd*na+me=", folder = "/dir*/x=+";
    const TFileTime modified{0x21, 5};
    struct TCase {
        const char* what;
        TFileTime changed;
    };
    const TCase cases[] = {{"changed when written", modified},
                           {"changed later", TFileTime{0x6000000000ll, 999999999}},
                           {"changed a nanosecond apart", TFileTime{0x21, 6}}};
    for (bool size : {true, false}) {
        for (bool date : {true, false}) {
            for (const TCase& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << ", size " << size << " date " << date);
                std::string plain = MakeRecord(name, folder, 0x1234, modified, size, date);
                std::string rec = plain;
                AppendIdentity(rec, 0x803, 0xABC);
                // Remembers where the identity ends, so that the record can be cut back to its
                // state before the change time.
                const size_t identityEnd = rec.size();
                AppendChangeTime(rec, c.changed, modified);
                // Two names of one file are told by their identity alone,
                // whenever each was looked at.
                EXPECT_EQ(RecordIdentity(rec, size, date), "803:ABC");
                EXPECT_EQ(SplitRecord(rec, size, date).Identity, "803:ABC");
                EXPECT_EQ(SplitRecord(rec, size, date).Name, name);
                EXPECT_EQ(SplitRecord(rec, size, date).Folder, folder);

                TRecordStamp st;
                ASSERT_TRUE(ParseRecordStamp(rec, size, date, st));
                EXPECT_EQ(st.Size, 0x1234u);
                EXPECT_EQ(st.Modified, modified);
                EXPECT_TRUE(st.HasIdentity);
                EXPECT_EQ(st.Device, 0x803u);
                EXPECT_EQ(st.Inode, 0xABCu);
                EXPECT_TRUE(st.HasChanged);
                EXPECT_EQ(st.Changed, c.changed);

                // Without the change time, or without any identity, the
                // record says so rather than guess.
                ASSERT_TRUE(ParseRecordStamp(rec.substr(0, identityEnd), size, date, st));
                EXPECT_TRUE(st.HasIdentity);
                // st still holds the results of the full record, so ParseRecordStamp has to clear
                // this flag and not merely leave it alone.
                EXPECT_FALSE(st.HasChanged);
                ASSERT_TRUE(ParseRecordStamp(plain, size, date, st));
                EXPECT_FALSE(st.HasIdentity);
                EXPECT_FALSE(st.HasChanged);
                EXPECT_EQ(st.Size, 0x1234u);
                // A damaged change time is no change time at all.
                if (rec.back() != '=') {
                    EXPECT_FALSE(ParseRecordStamp(rec.substr(0, rec.size() - 1), size, date, st));
                    std::string bad = rec;
                    // The length stays right here and only one digit is wrong, so a check of the
                    // length alone would not catch it.
                    bad[bad.size() - 3] = 'x';
                    EXPECT_FALSE(ParseRecordStamp(bad, size, date, st));
                }
                EXPECT_FALSE(ParseRecordStamp(rec + "=", size, date, st));
            }
        }
    }
}
