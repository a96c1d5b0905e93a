/*
 * Makes and removes the temporary folders that tests work in, with small helpers for file
 * contents, shell commands and environment variables. A tree's constructor creates a uniquely
 * named root, and its other methods build their paths below that root. One tree is created during
 * static initialization to hold the process's cache home, so programs started later inherit that
 * setting.
 */
#include "tests/TestTree.h"

#include <cstdio>
#include <memory>
#include <cstdlib>
#include <fcntl.h>
#include <ftw.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace {
// Runs under FTW_DEPTH, so a folder arrives after its contents and can be removed once they are
// gone.
int RemoveEntry(const char* path, const struct stat*, int, struct FTW*)
{
    ::chmod(path, 0700);
    (void)::remove(path);  // what cannot be removed stays; the walk goes on
    return 0;
}

// Everything a stream gives until its end.
std::string ReadToEnd(FILE* f)
{
    std::string out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}
}  // namespace

namespace {
// A scan with contents compared keeps a cache under XDG_CACHE_HOME, and so do
// the programs the tests start: each test process gets a cache home of its
// own, removed when it ends, so no test touches the user's cache.
struct TPrivateCacheHome {
    std::unique_ptr<TTestTree> Home;
    TPrivateCacheHome()
    {
        Home = std::make_unique<TTestTree>();
        ::setenv("XDG_CACHE_HOME", Home->Path("cache").c_str(), 1);
    }
};
TPrivateCacheHome g_cacheHome;
}  // namespace

TTestTree::TTestTree()
{
    // An empty TMPDIR counts as unset and gives "/tmp" too.
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/pairsift-test-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated copy; root_
    // then takes the finished name.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!::mkdtemp(buf.data()))
        throw std::runtime_error("mkdtemp failed");
    root_ = buf.data();
}

TTestTree::~TTestTree()
{
    // Make unreadable folders removable first, then remove depth first.
    ::nftw(
        root_.c_str(),
        [](const char* p, const struct stat* st, int, struct FTW*) {
            // With FTW_PHYS, st describes a link itself, so a link to a folder is not taken for a
            // folder here.
            if (S_ISDIR(st->st_mode))
                ::chmod(p, 0700);
            return 0;
        },
        64, FTW_PHYS);
    ::nftw(root_.c_str(), RemoveEntry, 64, FTW_DEPTH | FTW_PHYS);
    // nftw cannot reach below PATH_MAX; rm works relative to each folder.
    struct stat st {};
    if (::lstat(root_.c_str(), &st) == 0)
        RunShell("rm -rf -- '" + root_ + "'");
}

std::string TTestTree::Path(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }

std::string TTestTree::Folder(const std::string& rel)
{
    std::string path = Path(rel);
    // Makes each level in turn: for "vol/a" first root/vol, then root/vol/a. A level that already
    // exists only makes its mkdir fail, which is ignored; an empty rel skips the loop and returns
    // the root.
    for (size_t i = root_.size() + 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0755);
    return path;
}

std::string TTestTree::File(const std::string& rel, const std::string& contents)
{
    size_t slash = rel.rfind('/');
    if (slash != std::string::npos)
        Folder(rel.substr(0, slash));
    std::string path = Path(rel);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot create " + path);
    size_t done = 0;
    // write may accept fewer bytes than asked, so each round continues from done.
    while (done < contents.size()) {
        ssize_t n = ::write(fd, contents.data() + done, contents.size() - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    ::close(fd);
    return path;
}

void TTestTree::SetTime(const std::string& rel, time_t mtime)
{
    struct utimbuf t {
        mtime, mtime
    };
    ::utime(Path(rel).c_str(), &t);
}

std::string ReadWholeFile(const std::string& path)
{
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string out = ReadToEnd(f);
    std::fclose(f);
    return out;
}

std::vector<std::string> CrLfLines(const std::string& text)
{
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        // A last line without CR LF is kept: "a\r\nb" gives "a" and "b", while "a\r\n" gives just
        // "a".
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

TScopedEnv::TScopedEnv(const char* name, const char* value) : name_(name)
{
    // The value is copied before the variable changes, since getenv's pointer may not survive
    // that. had_ tells a variable that was unset from one set to an empty string.
    if (const char* old = std::getenv(name)) {
        had_ = true;
        old_ = old;
    }
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
}

TScopedEnv::~TScopedEnv()
{
    if (had_)
        ::setenv(name_, old_.c_str(), 1);
    else
        ::unsetenv(name_);
}

std::string RunShell(const std::string& command, int* status)
{
    FILE* p = ::popen(("timeout 30 " + command + " 2>&1").c_str(), "r");
    // status keeps the caller's value here, so callers start it at a nonzero one.
    if (!p)
        return {};
    std::string out = ReadToEnd(p);
    int rc = ::pclose(p);
    if (status)
        *status = rc;
    return out;
}
