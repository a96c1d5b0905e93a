/*
 * Gives window tests a make-believe machine: a mount table, a sysfs tree and a home folder inside
 * the test's own tree. Dialog hooks record what the program asks and answer from the fixture's
 * fields. SetUp installs all of this, and TearDown restores the system paths and clears the hooks,
 * several of which hold a pointer to the fixture.
 */
#include "tests/WindowsFixture.h"

#include "app/WinPlatform.h"
#include "dialogs/DeleteConfirm.h"
#include "dialogs/UserPrompts.h"
#include "platform/AppFiles.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"

#include "platform/QtDispatcher.h"

#include <QApplication>
#include <fstream>

namespace {
QApplication* EnsureApplication()
{
    // QApplication keeps referring to argc and argv, so they are static like the application
    // itself, which is created once and shared by later tests.
    static int argc = 1;
    static char name[] = "pairsift-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    static TQtDispatcher* dispatcher = [] {
        auto* d = new TQtDispatcher;
        SetMainThreadDispatcher(d);
        return d;
    }();
    (void)dispatcher;
    return app;
}
}  // namespace

void TWindowsTest::SetUp()
{
    EnsureApplication();
    SetExecutablePathForTesting(tree.Path("pairsift"));
    volA = tree.Folder("vol/a");
    volB = tree.Folder("vol/b");
    volUsb = tree.Folder("vol/usb");
    home = tree.Folder("vol/b/home/ann");
    tree.Folder("vol/a/work/old");
    // The folder names match the device numbers in the mount table below: 8:33 is volUsb and reads
    // 1, 8:1 is volA and reads 0. volB's 8:2 gets no entry.
    tree.File("sys/dev/block/8:33/removable", "1\n");
    tree.File("sys/dev/block/8:1/removable", "0\n");
    const std::string mountInfo =
        "21 1 0:20 / /proc rw - proc proc rw\n"
        "22 1 8:1 / " +
        volA +
        " rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "23 1 8:2 / " +
        volB +
        " rw,relatime - ext4 /dev/sda2 rw\n"
        "24 1 8:33 / " +
        volUsb +
        " rw - vfat /dev/sdc1 rw\n"
        "25 1 0:30 / " +
        tree.Path("run") + " rw - tmpfs tmpfs rw\n";
    tree.File("mountinfo", mountInfo);
    SetMountInfoPathForTesting(tree.Path("mountinfo"));
    SetSysRootForTesting(tree.Path("sys"));
    SetHomeFolderForTesting(home);
    SetWinPlatformForTesting(-1);
    // The hooks read the fixture's fields when called, so a test can change an answer after SetUp.
    SetMessageSinkForTesting([this](const QString& text) { messages << text; });
    SetFolderPickerForTesting([this](const QString& start) {
        pickerStarts << start;
        return pickedFolder;
    });
    SetColorPickerForTesting([](QColor&) { return false; });
    SetSaveFilePickerForTesting([this](const QString& start, const QStringList&, QString& filter) {
        saveStarts << start;
        // An empty saveFilter leaves the caller's filter as it was.
        if (!saveFilter.isEmpty())
            filter = saveFilter;
        return savePath;
    });
    SetConfirmForTesting([this](const QString& text) {
        questions << text;
        return confirmAnswer;
    });
}

void TWindowsTest::TearDown()
{
    SetMountInfoPathForTesting("/proc/self/mountinfo");
    SetSysRootForTesting("/sys");
    SetHomeFolderForTesting("");
    SetWinPlatformForTesting(-1);
    SetMessageSinkForTesting(nullptr);
    SetFolderPickerForTesting(nullptr);
    SetColorPickerForTesting(nullptr);
    SetSaveFilePickerForTesting(nullptr);
    SetConfirmForTesting(nullptr);
    // SetUp installs no such hook; clearing it here keeps one set by a test from reaching the
    // next.
    SetDeleteConfirmForTesting(nullptr);
    SetExecutablePathForTesting("");
}

// A missing settings file reads as empty text.
std::string TWindowsTest::IniText() const { return ReadWholeFile(IniPath()); }

void TWindowsTest::WriteIni(const std::string& text)
{
    std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
    out << text;
}
