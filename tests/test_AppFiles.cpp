/*
 * Checks where the program keeps its own files: beside the executable when that folder can be
 * written, otherwise in the user's data folder. The tests set a made-up executable path, and the
 * environment where the fallback depends on it, then compare the paths computed from them. The
 * made-up path outlives a single test, so the fixture drops it after each one.
 */
#include "platform/AppFiles.h"
#include "tests/TestTree.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Follows symbolic links, and is false for a missing path as well as for a plain file.
bool IsFolder(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class AppFiles : public ::testing::Test {
protected:
    // ExecutablePathIsThisProgram expects the real path at first, so no override may leak into it
    // from an earlier test.
    void TearDown() override { SetExecutablePathForTesting(std::string()); }
};

}  // namespace

TEST_F(AppFiles, ReplaceExtensionCutsAtTheLastDotOfTheName)
{
    struct Case {
        const char* path;
        const char* expected;
    };
    // Only a dot after the last slash counts: "/opt/v1.2/pairsift" and "./pairsift" have none
    // there, so the extension is appended. "x.tar.gz" loses just ".gz".
    const Case cases[] = {
        {"/opt/pairsift", "/opt/pairsift.INI"},
        {"/opt/pairsift.exe", "/opt/pairsift.INI"},
        {"/opt/pairsift.", "/opt/pairsift.INI"},
        {"/opt/x.tar.gz", "/opt/x.tar.INI"},
        {"/opt/v1.2/pairsift", "/opt/v1.2/pairsift.INI"},
        {"pairsift", "pairsift.INI"},
        {"./pairsift", "./pairsift.INI"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplaceExtension(c.path, ".INI"), c.expected) << c.path;
}

TEST_F(AppFiles, ExecutablePathIsThisProgram)
{
    char real[PATH_MAX];
    // /proc/self/exe is a link to the running test binary; realpath gives the path it leads to.
    ASSERT_NE(::realpath("/proc/self/exe", real), nullptr);
    EXPECT_EQ(ExecutablePath(), real);
    SetExecutablePathForTesting("/opt/pairsift/pairsift");
    EXPECT_EQ(ExecutablePath(), "/opt/pairsift/pairsift");
}

TEST_F(AppFiles, FilesLiveBesideAWritableExecutable)
{
    TTestTree tree;
    SetExecutablePathForTesting(tree.File("bin/pairsift"));
    EXPECT_EQ(ProgramFilesFolder(), tree.Path("bin"));
    EXPECT_EQ(ProgramFilePath(".INI"), tree.Path("bin/pairsift.INI"));
    EXPECT_EQ(ProgramFilePath(".RTF"), tree.Path("bin/pairsift.RTF"));
    EXPECT_EQ(WorkBasePath(), tree.Path("bin/DUPE$$$$"));
}

// A folder below a regular file can be neither written nor created, even by root.
TEST_F(AppFiles, UnwritableFolderFallsBackToTheDataFolder)
{
    TTestTree tree;
    SetExecutablePathForTesting(tree.File("blocker") + "/bin/pairsift.bin");
    {
        TScopedEnv xdg("XDG_DATA_HOME", tree.Path("data").c_str());
        EXPECT_EQ(ProgramFilesFolder(), tree.Path("data/pairsift"));
        // The test never makes this folder, so asking for the path must have created it.
        EXPECT_TRUE(IsFolder(tree.Path("data/pairsift")));
        EXPECT_EQ(ProgramFilePath(".INI"), tree.Path("data/pairsift/pairsift.INI"));
        EXPECT_EQ(WorkBasePath(), tree.Path("data/pairsift/DUPE$$$$"));
    }
    {
        TScopedEnv xdg("XDG_DATA_HOME", nullptr);
        TScopedEnv home("HOME", tree.Path("home").c_str());
        EXPECT_EQ(ProgramFilesFolder(), tree.Path("home/.local/share/pairsift"));
        EXPECT_TRUE(IsFolder(tree.Path("home/.local/share/pairsift")));
    }
    {
        // A relative XDG_DATA_HOME is invalid and ignored.
        TScopedEnv xdg("XDG_DATA_HOME", "relative/data");
        TScopedEnv home("HOME", tree.Path("home2").c_str());
        EXPECT_EQ(ProgramFilesFolder(), tree.Path("home2/.local/share/pairsift"));
    }
}

TEST_F(AppFiles, AnInstalledProgramKeepsItsFilesOutOfTheSystemFolders)
{
    // Root may write to /usr/bin; an installed program must still not.
    TTestTree tree;
    TScopedEnv xdg("XDG_DATA_HOME", tree.Path("data").c_str());
    for (const char* exe : {"/usr/bin/pairsift", "/usr/local/bin/pairsift", "/bin/pairsift", "/sbin/pairsift"}) {
        SetExecutablePathForTesting(exe);
        EXPECT_EQ(ProgramFilesFolder(), tree.Path("data/pairsift")) << exe;
    }
}

TEST_F(AppFiles, ReadOnlyExecutableFolderFallsBack)
{
    // Root passes over permission bits, so for root the folder below would still be writable.
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    TTestTree tree;
    std::string bin = tree.Folder("bin");
    SetExecutablePathForTesting(tree.File("bin/pairsift"));
    // Leaves reading and entering only. The last line gives the write right back, since entries of
    // a folder without it cannot be deleted.
    ASSERT_EQ(::chmod(bin.c_str(), 0555), 0);
    TScopedEnv xdg("XDG_DATA_HOME", tree.Path("data").c_str());
    EXPECT_EQ(ProgramFilesFolder(), tree.Path("data/pairsift"));
    ::chmod(bin.c_str(), 0755);
}
