#include "ScanFilThd.h"

#include "Exceptions.h"
#include "FileRecord.h"
#include "LineCompare.h"
#include "PathUtil.h"
#include "ScanPlan.h"
#include "TextFile.h"
#include "WorkFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::vector<std::string> UpperSortedCopy(const std::vector<std::string>* list)
{
    std::vector<std::string> out;
    if (!list)
        return out;
    out.reserve(list->size());
    for (const auto& s : *list)
        out.push_back(UpperAscii(s));
    std::sort(out.begin(), out.end(), TLineLess());
    return out;
}

// Looks a text up in a list sorted by the line comparison, without regard to
// letter case.
bool ListHas(const std::vector<std::string>& list, std::string_view text)
{
    if (list.empty())
        return false;
    auto it = std::lower_bound(list.begin(), list.end(), text,
                               [](const std::string& a, std::string_view b) { return CompareTextNoCase(a, b) < 0; });
    return it != list.end() && SameTextNoCase(*it, text);
}

// True when the folder is the root of a mounted volume.
bool IsVolumeRoot(const std::string& folder)
{
    struct stat self {}, parent {};
    if (::stat(folder.c_str(), &self) != 0 || ::stat(JoinPath(folder, "..").c_str(), &parent) != 0)
        return false;
    return self.st_dev != parent.st_dev || self.st_ino == parent.st_ino;
}

}  // namespace

TScanFilThd::TScanFilThd(std::string workBase, TProgressEvent onProgress, TStatusEvent onStatus,
                         const std::vector<std::string>& startFolders, bool sameName, bool sameSize,
                         bool sameDate, const std::vector<std::string>* excludedFolders,
                         const std::vector<std::string>* excludedNames, const std::vector<std::string>* excludedExts)
    : TSharedThd(std::move(workBase), std::move(onProgress), std::move(onStatus)),
      ExcludedFolders(UpperSortedCopy(excludedFolders)),
      ExcludedNames(UpperSortedCopy(excludedNames)),
      ExcludedExts(UpperSortedCopy(excludedExts)),
      StartFolders(startFolders),
      SameName(sameName),
      SameSize(sameSize),
      SameDate(sameDate)
{
    RunList.reserve(kRunLength);
    if (const char* home = std::getenv("HOME"); home && *home)
        homeDupeFolder_ = JoinPath(CleanAbsolutePath(home), "Dupe$$$$");
}

void TScanFilThd::DoWork()
{
    for (const auto& folder : StartFolders) {
        ScanFolder(-1, folder.c_str(), folder, 0);
        if (Terminated())
            return;  // the records not yet written are dropped
    }
    if (!RunList.empty())
        SaveRun();
}

bool TScanFilThd::FolderWanted(const std::string& path) const { return !ListHas(ExcludedFolders, UpperAscii(path)); }

bool TScanFilThd::FileWanted(std::string_view name) const
{
    if (ListHas(ExcludedNames, name))
        return false;
    size_t dot = name.rfind('.');
    std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
    return !ListHas(ExcludedExts, ext);
}

// The move-to folder DUPE$$$$ and the folder Recycled at the root of a volume,
// and Dupe$$$$ at the top of the home folder, are never walked.
bool TScanFilThd::IsReservedFolder(const std::string& path) const
{
    std::string_view name = BaseName(path);
    bool dupe = SameTextNoCase(name, "DUPE$$$$");
    if (!dupe && !SameTextNoCase(name, "Recycled"))
        return false;
    if (dupe && !homeDupeFolder_.empty() && SameTextNoCase(path, homeDupeFolder_))
        return true;
    return IsVolumeRoot(std::string(DirName(path)));
}

void TScanFilThd::ScanFolder(int parentFd, const char* name, const std::string& path, dev_t device)
{
    if (!FolderWanted(path) || IsReservedFolder(path))
        return;
    int fd = parentFd < 0 ? ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : ::openat(parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0 && ::fstat(fd, &st) != 0) {
        ::close(fd);
        fd = -1;
    }
    if (fd >= 0) {
        if (parentFd < 0)
            device = st.st_dev;
        if (st.st_dev != device || !visited_.insert(TDirId{st.st_dev, st.st_ino}).second) {
            ::close(fd);  // another file system, or a folder already walked
            return;
        }
    }
    StatusText = path;
    ReportStatus();
    if (fd < 0)
        return;  // a folder that cannot be listed is skipped silently
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    struct DirCloser {
        DIR* d;
        ~DirCloser() { ::closedir(d); }
    } closer{dir};

    while (dirent* e = ::readdir(dir)) {
        if (Terminated())
            return;
        const char* entry = e->d_name;
        unsigned char type = e->d_type;
        struct stat est {};
        if (type == DT_UNKNOWN) {
            if (::fstatat(fd, entry, &est, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            type = S_ISDIR(est.st_mode) ? DT_DIR : S_ISREG(est.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        if (type == DT_DIR) {
            if (entry[0] == '.')
                continue;  // ".", ".." and hidden folders
            ScanFolder(fd, entry, JoinPath(path, entry), device);
        } else if (type == DT_REG) {
            // Links, FIFOs, sockets and devices are never recorded or opened.
            if (!FileWanted(entry))
                continue;
            if (est.st_mode == 0 && ::fstatat(fd, entry, &est, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!S_ISREG(est.st_mode) || est.st_dev != device)
                continue;
            AddRecord(entry, path, est);
        }
    }
}

void TScanFilThd::AddRecord(std::string_view name, const std::string& folder, const struct stat& st)
{
    std::string record;
    AppendRecord(record, name, folder, uint64_t(st.st_size), PackDosDateTime(st.st_mtime), SameSize, SameDate);
    RunList.push_back(std::move(record));
    if (RunList.size() > size_t(kRunLength - 1)) {
        SaveRun();
        RunList.clear();
        ++RunNumber;
    }
    ++ProgressCount;
    if (ProgressCount % 32 == 0)
        ReportProgress();
}

void TScanFilThd::SaveRun()
{
    // The total order keeps every record, so the number of runs written always
    // follows from the file count.
    std::sort(RunList.begin(), RunList.end(), TLineLess());
    std::string name = RunFileName(WorkBase, RunNumber);
    TTextWriter out;
    if (!out.Create(name))
        RaiseCreateError(name);
    for (const auto& line : RunList)
        out.WriteLine(line);
    out.Close();
}
