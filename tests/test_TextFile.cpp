/*
 * Writes lines with TTextWriter, closes the file and reads them back with TTextReader, comparing
 * the raw bytes as well as the text. Two further tests provoke failures, with a path that does not
 * exist and with a full device, and compare the text that EInOutError carries.
 */
#include "platform/Exceptions.h"
#include "platform/TextFile.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

TEST(TextFile, WritesCrLfAndReadsBackLinesOfAnyLength)
{
    TTestTree tree;
    std::string path = tree.Path("lines.txt");
    std::string longLine(700000, 'x');  // longer than the buffers
    {
        TTextWriter out;
        ASSERT_TRUE(out.Create(path));
        out.WriteLine("first");
        out.WriteLine(longLine);
        out.WriteLine("last");
        out.Close();
    }
    // Seven characters are the five of "first" plus CR and LF, so this sees the line ending that
    // ReadLine strips.
    EXPECT_EQ(ReadWholeFile(path).substr(0, 7), "first\r\n");
    TTextReader in;
    in.Open(path);
    std::string_view line;
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "first");
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, longLine);
    ASSERT_TRUE(in.ReadLine(line));
    EXPECT_EQ(line, "last");
    EXPECT_FALSE(in.ReadLine(line));
}

TEST(TextFile, ErrorsCarryThePlatformMessage)
{
    TTextReader in;
    try {
        in.Open("/nonexistent/pairsift/file");
        FAIL();
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "File not found");
    }
    EXPECT_EQ(IoErrorMessage(EACCES), "File access denied");
    EXPECT_EQ(IoErrorMessage(EPERM), "File access denied");
    EXPECT_EQ(IoErrorMessage(ENOSPC), "Disk full");
    EXPECT_EQ(IoErrorMessage(EIO), "I/O error 5");
}

TEST(TextFile, WriteToAFullDeviceRaisesDiskFull)
{
    TTextWriter out;
    if (!out.Create("/dev/full"))
        GTEST_SKIP() << "/dev/full not available";
    // The error may surface in a WriteLine or in the Close that ends the output, so both are
    // inside the try.
    try {
        for (int i = 0; i < 100000; ++i)
            out.WriteLine("0123456789012345678901234567890123456789");
        out.Close();
        FAIL() << "no error";
    } catch (const EInOutError& e) {
        EXPECT_STREQ(e.what(), "Disk full");
    }
}
