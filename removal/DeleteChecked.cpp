/*
 * Carries out a plan of checked files, testing each against the disk just before it is removed or
 * replaced, and words the question before such a run and the report after it. RunPlan is the one
 * loop: it makes the checks and hands a file that passes to an action, either the removal from
 * ExecuteDelete or ReplaceFile. ExecutePlannedDelete chooses between them and wraps the run in a
 * journal batch, begun before the first file and ended after the last. The caller's thread shares
 * the run's progress through its atomics, a done count and a cancel flag.
 */
#include "removal/DeleteChecked.h"

#include "engine/ByteCompare.h"
#include "engine/FileRecord.h"
#include "engine/UnreadableLog.h"
#include "platform/DupeFolder.h"
#include "platform/FileHandle.h"
#include "platform/FileHandleBudget.h"
#include "platform/FileReplace.h"
#include "platform/FolderSet.h"
#include "platform/FileReplace.h"
#include "platform/Volumes.h"
#include "platform/PathUtil.h"
#include "removal/DeleteJournal.h"
#include "removal/FileRemoval.h"

#include <QFile>
#include <QLocale>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>

namespace {

constexpr size_t kCompareBlock = 64 * 1024;

// Inode numbers are unique within one device only, so both must match. Two hard links to one file
// count as the same file.
bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// RunPlan acts on each outcome differently: SelfUnreadable leaves the file at once, Differ and
// KeptUnreadable go on to the next kept copy, and Stopped ends the whole run.
enum class TCompare { Equal, Differ, SelfUnreadable, KeptUnreadable, Stopped };

// Reads both files again, block by block. self and kept were looked at with
// lstat just before; what is opened must still be those files.
class TComparer {
public:
    // cancel may be null, which means the comparison cannot be cancelled; otherwise it must
    // outlive the comparer.
    explicit TComparer(const std::atomic<bool>* cancel) : cancel_(cancel) {}

    // For SelfUnreadable, an err of 0 means the file at the path is no longer the one lstat saw,
    // which RunPlan reports as kChangedSinceScan; otherwise err is the errno to show.
    TCompare Compare(const std::string& self, const struct stat& selfSt, const std::string& kept,
                     const struct stat& keptSt, int& err)
    {
        // Declared ahead of the two handles, the lease is destroyed after them, whichever return
        // is taken.
        THandleLease lease;
        if (!FileHandleBudget::Acquire(2, [this] { return cancel_ && cancel_->load(); }))
            return TCompare::Stopped;
        lease.Adopt(2);
        // O_NOFOLLOW makes the open fail when a symbolic link has taken the file's name since the
        // lstat, instead of reading the link's target.
        TFileHandle a(::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!a.IsOpen())
            return err = errno, TCompare::SelfUnreadable;
        TFileHandle b(::open(kept.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!b.IsOpen())
            return err = errno, TCompare::KeptUnreadable;
        // The path may have been given to another file between lstat and open, so the open
        // descriptors are matched with the earlier stat data. A swapped kept copy counts as
        // Differ, which lets the caller try the next one. Equal sizes also let one length serve
        // for both files below.
        struct stat sa, sb;
        if (::fstat(a.Get(), &sa) != 0 || !SameFile(sa, selfSt) || sa.st_size != selfSt.st_size)
            return err = 0, TCompare::SelfUnreadable;
        if (::fstat(b.Get(), &sb) != 0 || !SameFile(sb, keptSt) || sb.st_size != sa.st_size)
            return TCompare::Differ;
        // Allocated at the first comparison and reused for the rest of the run; a plan that does
        // not compare contents never needs them.
        if (!bufA_) {
            bufA_ = std::make_unique<unsigned char[]>(kCompareBlock);
            bufB_ = std::make_unique<unsigned char[]>(kCompareBlock);
        }
        std::function<bool()> stop = [this] { return cancel_ && cancel_->load(); };
        switch (CompareRest(a.Get(), b.Get(), 0, uint64_t(sa.st_size), bufA_.get(), bufB_.get(), kCompareBlock, &stop,
                            err)) {
        case TSame::Equal:
            return TCompare::Equal;
        case TSame::Differ:
            return TCompare::Differ;
        case TSame::FirstLost:
            return TCompare::SelfUnreadable;
        case TSame::OtherLost:
            return TCompare::KeptUnreadable;
        case TSame::Stopped:
            return TCompare::Stopped;
        }
        // An outcome the switch does not name counts as a difference, so the file stays.
        return TCompare::Differ;
    }

private:
    const std::atomic<bool>* cancel_;
    std::unique_ptr<unsigned char[]> bufA_, bufB_;
};

// Acts on one checked file that passed its checks: kept is the kept copy
// found for it (null when its whole group is checked). True when done; bytes
// then holds the space it gave back.
using TActFn = std::function<bool(const TDeleteItem& item, const struct stat& self, const std::string* kept,
                                  const struct stat* keptSt, std::string* whyNot, uint64_t* bytes)>;

// replacing decides which counter and row list a success goes to, and makes a group without kept
// copies a reason to leave the file.
TDeleteResult RunPlan(const TDeletePlan& plan, const TActFn& act, bool replacing, TDeleteProgress* progress);

}  // namespace

TDeleteResult ExecuteDelete(const TDeletePlan& plan, const TRemoveFileFn& remove, TDeleteProgress* progress)
{
    // self comes from an lstat made just before this item, so link counts are current. When two
    // checked names of one 4096-byte file are deleted for good, the first sees two links and
    // counts 0, the second sees one and counts 4096.
    return RunPlan(
        plan,
        [&remove](const TDeleteItem& item, const struct stat& self, const std::string*, const struct stat*,
                  std::string* whyNot, uint64_t* bytes) {
            if (!remove(item.Path, whyNot))
                return false;
            // The blocks go with the last name only.
            *bytes = self.st_nlink <= 1 ? uint64_t(self.st_size) : 0;
            return true;
        },
        false, progress);
}

namespace {

// The checks run from cheap to dear: protected folder, then the file's own lstat, then the kept
// copies, whose contents may have to be read in full. Items are handled in plan order, and a
// failure leaves that one file and goes on.
TDeleteResult RunPlan(const TDeletePlan& plan, const TActFn& act, bool replacing, TDeleteProgress* progress)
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
        // leave only notes the reason. A branch that ends an item early must also call tried
        // before it continues, or the done count falls behind.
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
        // lstat, so a symbolic link put in the file's place is seen as a link and fails the
        // regular-file test below.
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
        // The plan must give each item a Group below Groups.size().
        const TDeleteGroup& group = plan.Groups[item.Group];
        if (replacing && group.Kept.empty()) {
            leave(kNothingToLinkTo);
            tried();
            continue;
        }
        // With the whole group checked this starts out true, the loop below has nothing to visit,
        // and act gets a null kept copy.
        bool keptFound = group.Kept.empty();
        const std::string* keptPath = nullptr;
        struct stat keptSt {};
        bool alreadyOne = false;
        bool keptChanged = false;
        // Which file changed: a kept copy of another size did; when only the
        // bytes differ, the file whose status changed last is the one written.
        std::string changedKept;
        // Stays true only while no kept copy has changed size and each one that differs has an
        // older status change than this file. It is read only together with keptChanged.
        bool selfChanged = true;
        std::string selfUnreadable;
        bool stopped = false;
        // The first kept copy that passes is enough. With one missing, one a hard link to this
        // file and one intact, the first two are passed over and the third is used.
        for (const TKeptCopy& kept : group.Kept) {
            struct stat st;
            if (::lstat(kept.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            // Another name of the same file is no second copy, and comparing the two would prove
            // nothing. alreadyOne serves only to word the reason when a replacement finds no other
            // copy.
            if (SameFile(st, self)) {
                alreadyOne = true;
                continue;
            }
            // After a scan that did not compare contents, files of one group may differ in size,
            // so the copy is held to its own listed size alone. After a content scan it must match
            // this file's size as well.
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
                // No other kept copy can help when the checked file itself cannot be read, so the
                // search ends here.
                if (same == TCompare::SelfUnreadable) {
                    selfUnreadable = err ? std::strerror(err) : kChangedSinceScan;
                    break;
                }
                // KeptUnreadable lands here too: a copy that cannot be read does not prove that
                // the bytes survive elsewhere.
                if (same != TCompare::Equal) {
                    keptChanged = true;
                    if (changedKept.empty())
                        changedKept = kept.Path;
                    // The status time is used because a program can set the modified time back at
                    // will. Seconds decide first, then nanoseconds: 100 s 5 ns against 100 s 9 ns
                    // makes the kept copy the newer one, and an exact tie blames the kept copy as
                    // well.
                    const bool selfNewer = self.st_ctim.tv_sec != st.st_ctim.tv_sec
                                               ? self.st_ctim.tv_sec > st.st_ctim.tv_sec
                                               : self.st_ctim.tv_nsec > st.st_ctim.tv_nsec;
                    selfChanged = selfChanged && selfNewer;
                    continue;
                }
            }
            keptFound = true;
            // The path points into the plan, which outlives the run, while the stat data must be
            // copied because st ends with this pass of the loop.
            keptPath = &kept.Path;
            keptSt = st;
            break;
        }
        // A file whose comparison was cut short gets no reason and is not counted as done, since
        // nothing was decided about it.
        if (stopped) {
            result.Cancelled = true;
            break;
        }
        // The order of these tests picks the reason. A replacement that met both a hard link to
        // this file and a changed copy reports kAlreadyOneFile, and kLastCopyMissing is left for
        // when no kept copy was seen to have changed.
        if (!selfUnreadable.empty())
            leave(selfUnreadable);
        else if (replacing && !keptFound && alreadyOne)
            leave(kAlreadyOneFile);
        else if (!keptFound && keptChanged && selfChanged)
            leave(std::string(kChangedSinceScan) + ": its bytes differ from " + changedKept);
        else if (!keptFound)
            leave(keptChanged ? std::string(kKeptCopyChanged) + ": " + changedKept : std::string(kLastCopyMissing));
        else {
            // why is shared by all items, so it is cleared or a silent failure would repeat an
            // earlier file's reason.
            why.clear();
            uint64_t bytes = 0;
            if (act(item, self, keptPath, keptPath ? &keptSt : nullptr, &why, &bytes)) {
                result.BytesFreed += bytes;
                if (replacing) {
                    ++result.Replaced;
                    result.ReplacedRows.push_back(item.Row);
                } else {
                    ++result.Removed;
                    result.RemovedRows.push_back(item.Row);
                }
            } else {
                leave(why.empty() ? std::string("could not be removed") : why);
            }
        }
        tried();
    }
    return result;
}

// The replacement of mode for one checked file, recorded in the journal
// (when given) before it is made.
bool ReplaceFile(TDeleteMode mode, TDeleteJournal* journal, const TDeleteItem& item, const struct stat& self,
                 const std::string& kept, const struct stat& keptSt, std::string* whyNot, uint64_t* bytes)
{
    // Both identities are filled from the stat data the checks used, not from a fresh look, so a
    // file swapped after the checks does not match them. Times are joined into one count of
    // nanoseconds: 2 s and 5 ns become 2000000005.
    TFileIdentity expected;
    expected.Device = self.st_dev;
    expected.Inode = self.st_ino;
    expected.Size = int64_t(self.st_size);
    expected.ModifiedNs = int64_t(self.st_mtim.tv_sec) * 1000000000 + self.st_mtim.tv_nsec;
    TFileIdentity keptExpected;
    keptExpected.Device = keptSt.st_dev;
    keptExpected.Inode = keptSt.st_ino;
    keptExpected.Size = int64_t(keptSt.st_size);
    keptExpected.ModifiedNs = int64_t(keptSt.st_mtim.tv_sec) * 1000000000 + keptSt.st_mtim.tv_nsec;
    // The record comes before the replacement, so a file that cannot be recorded is not touched.
    if (journal && !journal->RecordReplace(item.Path, kept)) {
        *whyNot = std::string("the delete journal cannot be written: ") + std::strerror(errno);
        return false;
    }
    // Any mode other than dmHardLink shares extents here, so the caller must pass a replacing
    // mode.
    const TReplaceResult r = mode == dmHardLink ? ReplaceWithHardLink(item.Path, expected, kept, &keptExpected)
                                                : ShareExtentsWith(item.Path, expected, kept, &keptExpected);
    if (!r.Ok()) {
        *whyNot = r.Reason.empty() ? std::string("could not be replaced") : r.Reason;
        // The system's error text is added only when the reason does not hold it yet, so "No space
        // left on device" is not shown twice.
        if (r.Error != 0 && r.Reason.find(std::strerror(r.Error)) == std::string::npos)
            *whyNot += std::string(": ") + std::strerror(r.Error);
        return false;
    }
    // Reached only after success, so a failed replacement leaves its record without this mark.
    if (journal)
        journal->RecordDone();
    *bytes = r.Bytes;
    return true;
}

}  // namespace

TDeleteResult ExecutePlannedDelete(const TDeletePlan& plan, TDeleteMode deleteMode, const TRemoveFileFn& remove,
                                   TDeleteJournal* journal, TDeleteProgress* progress)
{
    // BeginBatch must be tried before HeldElsewhere is asked. Only a journal held elsewhere
    // refuses the whole plan; after another failure the run goes on, and ReplaceFile still leaves
    // a file that it cannot record.
    if (journal && !plan.Items.empty() && !journal->BeginBatch(deleteMode) && journal->HeldElsewhere()) {
        // Another window is deleting or restoring with this journal: nothing goes.
        TDeleteResult refused;
        refused.Checked = int(plan.Items.size());
        refused.JournalBusy = true;
        for (const TDeleteItem& item : plan.Items)
            refused.NotRemoved.push_back({item.Path, kJournalBusy});
        return refused;
    }
    TDeleteResult result;
    // A given remove function turns even a replacing mode into a plain delete, with its successes
    // counted in Removed.
    if (IsReplacingMode(deleteMode) && !remove) {
        result = RunPlan(
            plan,
            [deleteMode, journal](const TDeleteItem& item, const struct stat& self, const std::string* kept,
                                  const struct stat* keptSt, std::string* whyNot, uint64_t* bytes) {
                // RunPlan sets kept and keptSt together, so testing kept covers both dereferences.
                return kept && ReplaceFile(deleteMode, journal, item, self, *kept, *keptSt, whyNot, bytes);
            },
            true, progress);
    } else {
        result = ExecuteDelete(
            plan,
            remove ? remove
                   : [deleteMode,
                      journal](const std::string& path,
                               std::string* whyNot) { return RemoveFileByMode(deleteMode, path, whyNot, journal); },
            progress);
    }
    // A cancelled run also returns normally from RunPlan, so its batch is ended here like a
    // complete one.
    if (journal)
        journal->EndBatch();
    // A file moved to the Trash or the Dupe$$$$ folder still takes its space.
    if (deleteMode == dmTrash || deleteMode == dmDupeFolder)
        result.BytesFreed = 0;
    return result;
}

QString NotRemovedText(const std::vector<TNotRemoved>& notRemoved)
{
    QString text;
    // The path is decoded as a file name and the reason as text of the locale, since strerror
    // words its messages in the locale's encoding.
    for (const TNotRemoved& n : notRemoved)
        text += QFile::decodeName(QByteArray::fromStdString(n.Path)) + QLatin1Char('\t') +
                QString::fromLocal8Bit(n.Reason.c_str()) + QLatin1Char('\n');
    return text;
}

QString DeleteResultText(const TDeleteResult& result, TDeleteMode deleteMode)
{
    QString word = QStringLiteral("deleted");
    int done = result.Removed;
    // RunPlan counts hard links and shared extents in Replaced, so those modes must take their
    // number from there; Removed would read 0 after such a run.
    switch (deleteMode) {
    case dmPermanent:
        break;
    case dmTrash:
        word = QStringLiteral("moved to Trash");
        break;
    case dmDupeFolder:
        word = QStringLiteral("moved to /") + QLatin1String(kDupeFolderName);
        break;
    case dmHardLink:
        word = QStringLiteral("replaced with hard links");
        done = result.Replaced;
        break;
    case dmReflink:
        word = QStringLiteral("now share their copies' extents");
        done = result.Replaced;
        break;
    }
    return QStringLiteral("%1 of %2 %3").arg(done).arg(result.Checked).arg(word);
}

QString DeleteQuestion(const TCheckedSummary& summary, TDeleteMode deleteMode)
{
    // An empty text tells the caller to go ahead without asking, and with no files checked there
    // is nothing to ask about.
    if (summary.Files == 0)
        return QString();
    QLocale locale;
    QString files = summary.Files == 1 ? QStringLiteral("file") : QStringLiteral("files");
    if (IsReplacingMode(deleteMode)) {
        // Shared extents change nothing a program could see; a hard link
        // makes the names one file with the kept copy's attributes.
        if (deleteMode == dmReflink && summary.GroupsLosingAll == 0)
            return QString();
        QString text = deleteMode == dmHardLink
                           ? QStringLiteral(
                                 "Replace %1 checked %2 (%3 bytes) with hard links to a kept copy of their "
                                 "group? The replaced names take the kept copy's owner, mode and times; "
                                 "Undo gives them back their own.")
                           : QStringLiteral(
                                 "Let %1 checked %2 (%3 bytes) share the extents of a kept copy of their "
                                 "group?");
        text = text.arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
        // Unlike the delete below, a replacement spares these groups: RunPlan leaves their files
        // with kNothingToLinkTo, so the text says that they stay.
        if (summary.GroupsLosingAll > 0)
            text += QStringLiteral("\n%1 %2 every file checked and no copy to link to; their files stay.")
                        .arg(locale.toString(summary.GroupsLosingAll), summary.GroupsLosingAll == 1
                                                                           ? QStringLiteral("group has")
                                                                           : QStringLiteral("groups have"));
        return text;
    }
    // Past this point a question is asked in any case, either for a permanent delete or for a move
    // that would leave some group without a copy.
    if (deleteMode != dmPermanent && summary.GroupsLosingAll == 0)
        return QString();
    QString text;
    if (deleteMode == dmPermanent)
        text = QStringLiteral("Delete %1 checked %2 (%3 bytes) permanently? They cannot be restored.")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    else
        text = QStringLiteral("Remove %1 checked %2 (%3 bytes)?")
                   .arg(locale.toString(summary.Files), files, locale.toString(qulonglong(summary.Bytes)));
    // For a move this sentence is the very reason for asking, so it is present there; for a
    // permanent delete it is an extra warning.
    if (summary.GroupsLosingAll > 0)
        text += QStringLiteral("\n%1 %2 every file checked and would keep no copy.")
                    .arg(locale.toString(summary.GroupsLosingAll),
                         summary.GroupsLosingAll == 1 ? QStringLiteral("group has") : QStringLiteral("groups have"));
    return text;
}

// Walks the plan's files but probes only the first folder met on each device, so a thousand files
// on one volume cost one probe and give at most one line.
QString ExtentSharingRefusal(const TDeletePlan& plan)
{
    // One probe per file system: the folders of one device share the answer.
    std::vector<dev_t> asked;
    QString text;
    for (const TDeleteItem& item : plan.Items) {
        const std::string folder(DirName(item.Path));
        struct stat st;
        // An empty folder name is taken as the root, here and in the calls below. stat follows
        // links, so the device is that of the folder really reached.
        if (::stat(folder.empty() ? "/" : folder.c_str(), &st) != 0)
            continue;  // the file's own check reports it
        if (std::find(asked.begin(), asked.end(), st.st_dev) != asked.end())
            continue;
        // Noted before the probe, so a volume that refuses is not probed and listed again for its
        // next file.
        asked.push_back(st.st_dev);
        const TExtentSharingProbe probe = ProbeExtentSharing(folder.empty() ? "/" : folder);
        if (probe.CanShare)
            continue;
        // The mount point serves only to name the volume in the text; when none is found the
        // folder is named instead.
        const std::string volume = MountPointOf(folder.empty() ? "/" : folder);
        QString line = QFile::decodeName(QByteArray::fromStdString(volume.empty() ? folder : volume)) +
                       QStringLiteral(" cannot share extents");
        if (!probe.FileSystem.empty())
            line += QStringLiteral(" (%1)").arg(QString::fromStdString(probe.FileSystem));
        if (!probe.Reason.empty())
            line += QStringLiteral(": ") + QString::fromLocal8Bit(probe.Reason.c_str());
        // The line break goes between lines and not after the last, so the text stays empty
        // exactly when no probed volume refused.
        text += (text.isEmpty() ? QString() : QStringLiteral("\n")) + line;
    }
    return text;
}
