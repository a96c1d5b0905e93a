#include "removal/DeleteChecked.h"

#include "engine/ByteCompare.h"
#include "engine/FileRecord.h"
#include "engine/UnreadableLog.h"
#include "platform/DupeFolder.h"
#include "platform/FileHandle.h"
#include "platform/FileHandleBudget.h"
#include "platform/FolderSet.h"
#include "platform/FileReplace.h"
#include "platform/PathUtil.h"
#include "removal/DeleteJournal.h"
#include "removal/FileRemoval.h"

#include <QFile>
#include <QLocale>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr size_t kCompareBlock = 64 * 1024;

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

enum class TCompare { Equal, Differ, SelfUnreadable, KeptUnreadable, Stopped };

// Reads both files again, block by block. self and kept were looked at with
// lstat just before; what is opened must still be those files.
class TComparer {
public:
    explicit TComparer(const std::atomic<bool>* cancel) : cancel_(cancel) {}

    TCompare Compare(const std::string& self, const struct stat& selfSt, const std::string& kept,
                     const struct stat& keptSt, int& err)
    {
        THandleLease lease;
        if (!FileHandleBudget::Acquire(2, [this] { return cancel_ && cancel_->load(); }))
            return TCompare::Stopped;
        lease.Adopt(2);
        TFileHandle a(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!a.IsOpen())
            return err = errno, TCompare::SelfUnreadable;
        TFileHandle b(::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!b.IsOpen())
            return err = errno, TCompare::KeptUnreadable;
        struct stat sa, sb;
        if (::fstat(a.Get(), &sa) != 0 || !SameFile(sa, selfSt) || sa.st_size != selfSt.st_size)
            return err = 0, TCompare::SelfUnreadable;
        if (::fstat(b.Get(), &sb) != 0 || !SameFile(sb, keptSt) || sb.st_size != sa.st_size)
            return TCompare::Differ;
        if (!bufA_) {
            bufA_ = std::make_unique<unsigned char[]>(kCompareBlock);
            bufB_ = std::make_unique<unsigned char[]>(kCompareBlock);
        }
        std::function<bool()> stop = [this] { return cancel_ && cancel_->load(); };
        switch (CompareRest(a.Get(), b.Get(), 0, uint64_t(sa.st_size), bufA_.get(), bufB_.get(), kCompareBlock, &stop,
                            err)) {
        case TSame::Equal: return TCompare::Equal;
        case TSame::Differ: return TCompare::Differ;
        case TSame::FirstLost: return TCompare::SelfUnreadable;
        case TSame::OtherLost: return TCompare::KeptUnreadable;
        case TSame::Stopped: return TCompare::Stopped;
        }
        return TCompare::Differ;
    }

private:
    const std::atomic<bool>* cancel_;
    std::unique_ptr<unsigned char[]> bufA_, bufB_;
};

}  // namespace

TDeleteResult ExecuteDelete(const TDeletePlan& plan, const TRemoveFileFn& remove, TDeleteProgress* progress)
{
    TDeleteResult result;
    result.Checked = int(plan.Items.size());
    TComparer comparer(progress ? &progress->Cancel : nullptr);
    TFolderSet protectedFolders(plan.Protected);
    std::string why;
    for (const TDeleteItem& item : plan.Items) {
        if (progress && progress->Cancel.load()) {
            result.Cancelled = true;
            break;
        }
        auto leave = [&](std::string reason) { result.NotRemoved.push_back({item.Path, std::move(reason)}); };
        auto tried = [&] {
            if (progress)
                progress->Done.fetch_add(1);
        };
        // The grid never checks such a file; this also catches one that a
        // link or mount made since the scan puts in a protected folder.
        if (protectedFolders.Holds(std::string(DirName(item.Path)))) {
            leave(kInProtectedFolder);
            tried();
            continue;
        }
        struct stat self;
        if (::lstat(item.Path.c_str(), &self) != 0) {
            leave(std::strerror(errno));
            tried();
            continue;
        }
        // A rewrite a second after the scan, or less, must show: the packed
        // date counts in steps of two seconds.
        bool sameTime = item.ModifiedKnown ? FileTimeOf(self.st_mtim) == item.Modified
                                           : PackDosDateTime(self.st_mtime) == item.Date;
        if (!S_ISREG(self.st_mode) || uint64_t(self.st_size) != item.Size || !sameTime) {
            leave(kChangedSinceScan);
            tried();
            continue;
        }
        const TDeleteGroup& group = plan.Groups[item.Group];
        bool keptFound = group.Kept.empty();
        bool keptChanged = false;
        // Which file changed: a kept copy of another size did; when only the
        // bytes differ, the file whose status changed last is the one written.
        std::string changedKept;
        bool selfChanged = true;
        std::string selfUnreadable;
        bool stopped = false;
        for (const TKeptCopy& kept : group.Kept) {
            struct stat st;
            if (::lstat(kept.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || SameFile(st, self))
                continue;
            if (uint64_t(st.st_size) != kept.Size ||
                (plan.CompareContents && uint64_t(st.st_size) != uint64_t(self.st_size))) {
                keptChanged = true;
                changedKept = kept.Path;
                selfChanged = false;
                continue;
            }
            if (plan.CompareContents) {
                int err = 0;
                TCompare same = comparer.Compare(item.Path, self, kept.Path, st, err);
                if (same == TCompare::Stopped) {
                    stopped = true;
                    break;
                }
                if (same == TCompare::SelfUnreadable) {
                    selfUnreadable = err ? std::strerror(err) : kChangedSinceScan;
                    break;
                }
                if (same != TCompare::Equal) {
                    keptChanged = true;
                    if (changedKept.empty())
                        changedKept = kept.Path;
                    const bool selfNewer = self.st_ctim.tv_sec != st.st_ctim.tv_sec
                                               ? self.st_ctim.tv_sec > st.st_ctim.tv_sec
                                               : self.st_ctim.tv_nsec > st.st_ctim.tv_nsec;
                    selfChanged = selfChanged && selfNewer;
                    continue;
                }
            }
            keptFound = true;
            break;
        }
        if (stopped) {
            result.Cancelled = true;
            break;
        }
        if (!selfUnreadable.empty())
            leave(selfUnreadable);
        else if (!keptFound && keptChanged && selfChanged)
            leave(std::string(kChangedSinceScan) + ": its bytes differ from " + changedKept);
        else if (!keptFound)
            leave(keptChanged ? std::string(kKeptCopyChanged) + ": " + changedKept : std::string(kLastCopyMissing));
        else {
            why.clear();
            if (remove(item.Path, &why)) {
                ++result.Removed;
                result.RemovedRows.push_back(item.Row);
            } else {
                leave(why.empty() ? std::string("could not be removed") : why);
            }
        }
        tried();
    }
    return result;
}

TDeleteResult ExecutePlannedDelete(const TDeletePlan& plan, TDeleteMode deleteMode, const TRemoveFileFn& remove,
                                   TDeleteJournal* journal, TDeleteProgress* progress)
{
    if (journal && !plan.Items.empty() && !journal->BeginBatch(deleteMode) && journal->HeldElsewhere()) {
        // Another window is deleting or restoring with this journal: nothing goes.
        TDeleteResult refused;
        refused.Checked = int(plan.Items.size());
        refused.JournalBusy = true;
        for (const TDeleteItem& item : plan.Items)
            refused.NotRemoved.push_back({item.Path, kJournalBusy});
        return refused;
    }
    if (deleteMode == dmHardLink || deleteMode == dmReflink) {
        TDeleteResult left;
        left.Checked = int(plan.Items.size());
        for (const TDeleteItem& item : plan.Items)
            left.NotRemoved.push_back({item.Path, "not built yet"});
        if (journal)
            journal->EndBatch();
        return left;
    }
    TDeleteResult result = ExecuteDelete(
        plan,
        remove ? remove : [deleteMode, journal](const std::string& path, std::string* whyNot) {
            return RemoveFileByMode(deleteMode, path, whyNot, journal);
        },
        progress);
    if (journal)
        journal->EndBatch();
    return result;
}

QString NotRemovedText(const std::vector<TNotRemoved>& notRemoved)
{
    QString text;
    for (const TNotRemoved& n : notRemoved)
        text += QFile::decodeName(QByteArray::fromStdString(n.Path)) + QLatin1Char('\t') +
                QString::fromLocal8Bit(n.Reason.c_str()) + QLatin1Char('\n');
    return text;
}

QString DeleteResultText(const TDeleteResult& result, TDeleteMode deleteMode)
{
    QString word = QStringLiteral("deleted");
    switch (deleteMode) {
    case dmPermanent: break;
    case dmTrash: word = QStringLiteral("moved to Trash"); break;
    case dmDupeFolder: word = QStringLiteral("moved to /") + QLatin1String(kDupeFolderName); break;
    case dmHardLink: word = QStringLiteral("replaced with hard links"); break;
    case dmReflink: word = QStringLiteral("replaced with reflinks"); break;
    }
    if (deleteMode == dmHardLink || deleteMode == dmReflink)
        return QStringLiteral("%1 of %2 %3").arg(result.Replaced).arg(result.Checked).arg(word);
    return QStringLiteral("%1 of %2 %3").arg(result.Removed).arg(result.Checked).arg(word);
}

QString DeleteQuestion(const TCheckedSummary& summary, TDeleteMode deleteMode)
{
    const bool replacing = deleteMode == dmHardLink || deleteMode == dmReflink;
    if (summary.Files == 0 || (deleteMode != dmPermanent && !replacing && summary.GroupsLosingAll == 0))
        return QString();
    QLocale locale;
    QString files = summary.Files == 1 ? QStringLiteral("file") : QStringLiteral("files");
    QString text;
    if (replacing)
        text = QStringLiteral("Replace %1 checked %2 (%3 bytes) with %4?")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)),
                        deleteMode == dmHardLink ? QStringLiteral("hard links to a kept copy")
                                                 : QStringLiteral("reflinks to a kept copy"));
    else if (deleteMode == dmPermanent)
        text = QStringLiteral("Delete %1 checked %2 (%3 bytes) permanently? They cannot be restored.")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    else
        text = QStringLiteral("Remove %1 checked %2 (%3 bytes)?")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    if (summary.GroupsLosingAll > 0)
        text += QStringLiteral("\n%1 %2 every file checked and would keep no copy.")
                    .arg(locale.toString(summary.GroupsLosingAll),
                         summary.GroupsLosingAll == 1 ? QStringLiteral("group has") : QStringLiteral("groups have"));
    return text;
}

QString ExtentSharingRefusal(const TDeletePlan& plan)
{
    // One probe per folder is enough: a folder lies on one volume.
    std::map<std::string, TExtentSharingProbe> probes;
    for (const TDeleteItem& item : plan.Items) {
        const std::string folder(DirName(item.Path));
        if (probes.count(folder) == 0)
            probes.emplace(folder, ProbeExtentSharing(folder));
    }
    QString text;
    for (const auto& [folder, probe] : probes)
        if (!probe.CanShare)
            text += QStringLiteral("%1 (%2): %3\n")
                        .arg(QFile::decodeName(QByteArray::fromStdString(folder)),
                             QString::fromStdString(probe.FileSystem.empty() ? std::string("?") : probe.FileSystem),
                             QString::fromLocal8Bit(probe.Reason.c_str()));
    if (text.isEmpty())
        return text;
    return QStringLiteral("These folders lie where extents cannot be shared; nothing was replaced:\n") + text;
}
