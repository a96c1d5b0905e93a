#include "platform/Trash.h"

#include "platform/FileHandle.h"
#include "platform/FileOps.h"
#include "platform/PathUtil.h"
#include "platform/Volumes.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// info/ holds "<name>.trashinfo", which must fit in one name of the file system.
constexpr size_t kInfoSuffixLen = sizeof(".trashinfo") - 1;
constexpr size_t kMaxTrashName = NAME_MAX - kInfoSuffixLen;
// Enough tries for any real collision run; a trash that still collides after
// this is treated as broken rather than searched forever.
constexpr int kMaxNameTries = 10000;

TTrashResult Failure(int error, const char* reason)
{
    TTrashResult r;
    r.Error = error;
    r.Reason = reason;
    return r;
}

// Cuts text to at most len bytes without splitting a UTF-8 sequence, so a
// shortened name stays readable where the original was.
std::string CutBytes(const std::string& text, size_t len)
{
    if (text.size() <= len)
        return text;
    while (len > 0 && (static_cast<unsigned char>(text[len]) & 0xC0) == 0x80)
        --len;
    return text.substr(0, len);
}

// The n-th candidate name in the trash for base: the name itself, then
// "stem.2.ext", "stem.3.ext", ... so the extension still tells the type.
std::string CandidateName(const std::string& base, int n)
{
    std::string stem = base, ext;
    size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot > 0) {
        stem = base.substr(0, dot);
        ext = base.substr(dot);
    }
    std::string counter = n > 1 ? "." + std::to_string(n) : std::string();
    if (ext.size() + counter.size() + 1 > kMaxTrashName) {
        stem = base;
        ext.clear();
    }
    stem = CutBytes(stem, kMaxTrashName - counter.size() - ext.size());
    return stem + counter + ext;
}

std::string DeletionDateNow()
{
    time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char text[32];
    size_t n = ::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return std::string(text, n);
}

// A folder that must be a real folder (never a symbolic link) of this user,
// created private when missing.
bool EnsurePrivateFolder(const std::string& folder, int& error)
{
    struct stat st;
    if (::lstat(folder.c_str(), &st) != 0) {
        if (errno != ENOENT || (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) ||
            ::lstat(folder.c_str(), &st) != 0) {
            error = errno;
            return false;
        }
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        error = S_ISDIR(st.st_mode) ? EPERM : ENOTDIR;
        return false;
    }
    return true;
}

// The device of path, or of the nearest folder above it that exists: a home
// trash not yet made will live there.
bool DeviceOfNearest(std::string path, dev_t& device)
{
    for (;;) {
        struct stat st;
        if (::stat(path.c_str(), &st) == 0) {
            device = st.st_dev;
            return true;
        }
        std::string parent(DirName(path));
        if (parent == path || parent.empty())
            return false;
        path = parent;
    }
}

// Writes the .trashinfo under a name no other trashing can take at the same
// time (O_EXCL), then renames the file into files/ under that name. The
// .trashinfo comes first so a file in files/ is never without one.
TTrashResult TrashInto(const std::string& path, const std::string& trashFolder, const std::string& infoPath,
                       const TTrashBeforeMove& beforeMove)
{
    int error = 0;
    if (!EnsurePrivateFolder(trashFolder + "/files", error) || !EnsurePrivateFolder(trashFolder + "/info", error))
        return Failure(error, "cannot make the trash's files and info folders");
    std::string base(BaseName(path));
    std::string contents = "[Trash Info]\nPath=" + PercentEncodePath(infoPath) + "\nDeletionDate=" + DeletionDateNow() +
                           "\n";
    for (int n = 1; n <= kMaxNameTries; ++n) {
        std::string name = CandidateName(base, n);
        std::string info = trashFolder + "/info/" + name + ".trashinfo";
        int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Failure(errno, "cannot create the .trashinfo file");
        }
        TFileHandle handle(fd);
        int writeError = WriteFull(fd, contents.data(), contents.size()) ? 0 : errno;
        int closeError = handle.Close();
        if (writeError != 0 || closeError != 0) {
            ::unlink(info.c_str());
            return Failure(writeError ? writeError : closeError, "cannot write the .trashinfo file");
        }
        TTrashResult r;
        r.TrashFolder = trashFolder;
        r.Name = name;
        r.InfoPath = info;
        r.OriginalPath = path;
        if (beforeMove && !beforeMove(r)) {
            ::unlink(info.c_str());
            return Failure(ECANCELED, "the move could not be recorded");
        }
        int err = RenameNoReplace(path, r.TrashedPath());
        if (err == 0) {
            r.Ok = true;
            return r;
        }
        ::unlink(info.c_str());
        if (err == EEXIST)
            continue;
        return Failure(err,
                       err == EXDEV ? "the trash is on another file system" : "cannot move the file into the trash");
    }
    return Failure(EEXIST, "no free name in the trash");
}

std::string Absolute(const std::string& path)
{
    if (!path.empty() && path[0] == '/')
        return path;
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd))
        return std::string();
    return JoinPath(cwd, path);
}

}  // namespace

std::string PercentEncodePath(const std::string& bytes)
{
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
                    c == '-' || c == '_' || c == '.' || c == '!' || c == '~' || c == '*' || c == '\'' || c == '(' ||
                    c == ')';
        if (keep) {
            out += ch;
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string HomeTrashFolder()
{
    // A relative XDG_DATA_HOME is invalid and must be ignored; honouring it
    // scattered trash into whatever folder the program was started from.
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/')
        return JoinPath(WithoutTrailingSlash(std::string(data)), "Trash");
    return HomeFolder() + "/.local/share/Trash";
}

TTrashResult MoveToVolumeTrash(const std::string& path, const std::string& topdir, const TTrashBeforeMove& beforeMove)
{
    std::string top = WithoutTrailingSlash(topdir);
    if (top.empty())
        top = "/";
    if (!PathBelowFolder(path, top))
        return Failure(EINVAL, "the file is not below its volume's top folder");
    std::string relative = path.substr(top == "/" ? 1 : top.size() + 1);
    std::string uid = std::to_string(::geteuid());
    std::string root = top == "/" ? std::string() : top;

    // An administrator's shared .Trash is only trusted when nobody can have
    // swapped it for a link and users cannot remove each other's folders in it.
    std::string shared = root + "/.Trash";
    struct stat st;
    int error = 0;
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
        std::string mine = shared + "/" + uid;
        if (EnsurePrivateFolder(mine, error))
            return TrashInto(path, mine, relative, beforeMove);
    }
    std::string own = root + "/.Trash-" + uid;
    if (!EnsurePrivateFolder(own, error))
        return Failure(error, "the volume's trash folder is missing, a link or not the user's");
    return TrashInto(path, own, relative, beforeMove);
}

TTrashResult TrashFile(const std::string& pathIn, const TTrashBeforeMove& beforeMove)
{
    std::string path = Absolute(pathIn);
    struct stat file;
    if (path.empty() || ::lstat(path.c_str(), &file) != 0)
        return Failure(errno, "cannot look at the file");
    std::string home = HomeTrashFolder();
    dev_t homeDevice = 0;
    if (DeviceOfNearest(home, homeDevice) && homeDevice == file.st_dev) {
        // Existing parts may be links: a user may well keep ~/.local elsewhere.
        if (int error = MakeFolders(home))
            return Failure(error, "cannot make the home trash folder");
        return TrashInto(path, home, path, beforeMove);
    }
    std::string topdir = MountPointOf(path);
    if (topdir.empty())
        return Failure(ENOENT, "cannot find the file's volume");
    return MoveToVolumeTrash(path, topdir, beforeMove);
}
