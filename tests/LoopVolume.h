#pragma once
#include "tests/TestTree.h"

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/statfs.h>
#include <unistd.h>

// A file system made in an image file and loop-mounted below the test's own
// folder; unmounted and its loop device detached when the object goes, also
// when the test failed.
class TLoopVolume {
public:
    TLoopVolume(TTestTree& tree, const std::string& makeCommand, const std::string& tag)
        : image_(tree.Path(tag + ".img")), mount_(tree.Folder(tag))
    {
        if (::geteuid() != 0) {
            why_ = "needs root to mount a loop device";
            return;
        }
        int status = -1;
        std::string out = RunShell("truncate -s 320M '" + image_ + "' && " + makeCommand + " '" + image_ + "'",
                                   &status);
        if (status != 0) {
            why_ = "cannot make the file system (" + makeCommand + "): " + out;
            return;
        }
        out = RunShell("mount -o loop '" + image_ + "' '" + mount_ + "'", &status);
        if (status != 0) {
            why_ = "cannot loop-mount it: " + out;
            return;
        }
        mounted_ = true;
    }
    ~TLoopVolume()
    {
        if (mounted_) {
            int status = -1;
            RunShell("umount '" + mount_ + "'", &status);
            if (status != 0)
                RunShell("umount -l '" + mount_ + "'");
        }
        // A device left attached (autoclear missed) is detached by its image.
        std::string devices = RunShell("losetup -j '" + image_ + "' 2>/dev/null | cut -d: -f1");
        size_t start = 0;
        while (start < devices.size()) {
            size_t end = devices.find('\n', start);
            std::string device = devices.substr(start, end == std::string::npos ? std::string::npos : end - start);
            if (!device.empty())
                RunShell("losetup -d '" + device + "'");
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
    }
    TLoopVolume(const TLoopVolume&) = delete;
    TLoopVolume& operator=(const TLoopVolume&) = delete;

    bool Mounted() const { return mounted_; }
    const std::string& Why() const { return why_; }
    std::string Path(const std::string& rel) const { return mount_ + "/" + rel; }
    const std::string& Root() const { return mount_; }

    // Free bytes once everything is on disk (freed extents are counted only
    // when the file system's transaction is written).
    uint64_t FreeBytes() const
    {
        int fd = ::open(mount_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::syncfs(fd);
        ::syncfs(fd);
        struct statfs fs {};
        ::fstatfs(fd, &fs);
        ::close(fd);
        return uint64_t(fs.f_bfree) * uint64_t(fs.f_bsize);
    }

private:
    std::string image_;
    std::string mount_;
    std::string why_;
    bool mounted_ = false;
};
