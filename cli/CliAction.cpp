/*
 * Turns sets of duplicate files into a delete plan, carries that plan out or only describes it,
 * and can reverse the last run. BuildCliPlan decides per set which files stay and fills the plan's
 * items and KeptOf side by side, so one index serves both. RunCliAction relies on that pairing: a
 * worker thread executes the plan, and the row numbers in its result are turned back into output
 * lines. RunCliUndo needs no plan; it meets an earlier action only through the journal file, whose
 * path both take from CliJournalPath.
 */
#include "cli/CliAction.h"

#include "engine/FileRecord.h"
#include "platform/AppFiles.h"
#include "platform/FolderSet.h"
#include "platform/PathUtil.h"
#include "removal/DeleteJournal.h"
#include "removal/UndoDelete.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <sys/stat.h>
#include <thread>

namespace {

TDeleteMode ModeOf(TCliAction action)
{
    switch (action) {
    case TCliAction::Delete:
        return dmPermanent;
    case TCliAction::Link:
        return dmHardLink;
    case TCliAction::Reflink:
        return dmReflink;
    case TCliAction::Trash:
    case TCliAction::List:
    case TCliAction::Undo:
        break;
    }
    return dmTrash;
}

// RunCliAction also derives its dry-run wording from these past forms by cutting letters off the
// end, so a new or changed verb has to be matched there.
const char* VerbOf(TCliAction action)
{
    switch (action) {
    case TCliAction::Delete:
        return "deleted";
    case TCliAction::Link:
        return "linked";
    case TCliAction::Reflink:
        return "reflinked";
    case TCliAction::Trash:
    case TCliAction::List:
    case TCliAction::Undo:
        break;
    }
    return "trashed";
}

std::string Local(const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

}  // namespace

std::string CliJournalPath(const TCliOptions& options)
{
    if (!options.JournalPath.empty())
        return options.JournalPath;
    // The window's journal, so either front end can undo the other's last action.
    return JoinPath(ProgramFilesFolder(), "pairsift.JNL");
}

TCliPlan BuildCliPlan(const std::vector<std::vector<TFoundFile>>& sets, const TCliOptions& options)
{
    TCliPlan result;
    TDeletePlan& plan = result.Plan;
    plan.CompareContents = options.Settings.Criteria.SameContents;
    for (const std::string& folder : options.KeepIn) {
        std::string resolved;
        // A folder that cannot be resolved still goes in as typed, so no keep folder is silently
        // dropped.
        plan.Protected.push_back(ResolvedPath(folder, resolved) == 0 ? resolved : folder);
    }
    TFolderSet keepIn(plan.Protected);
    std::vector<TKeepCandidate> candidates;
    std::vector<TFileTime> times;
    std::vector<bool> timeKnown;
    for (const auto& set : sets) {
        if (set.size() < 2)
            continue;
        // The time to the nanosecond where the file still has the scan's
        // size and packed date, so a rewrite since the scan still shows.
        candidates.clear();
        times.assign(set.size(), TFileTime());
        timeKnown.assign(set.size(), false);
        bool allKnown = true;
        for (size_t i = 0; i < set.size(); ++i) {
            struct stat st;
            // lstat looks at the entry itself, so a path that has since become a symbolic link is
            // not judged by its target.
            if (::lstat(set[i].Path.c_str(), &st) == 0 && uint64_t(st.st_size) == set[i].Size &&
                PackDosDateTime(st.st_mtime) == set[i].Date) {
                times[i] = FileTimeOf(st.st_mtim);
                timeKnown[i] = true;
            } else {
                allKnown = false;
            }
        }
        for (size_t i = 0; i < set.size(); ++i) {
            // All candidates of a set must use one unit. 1700000000 s and 5 ns become
            // 1700000000000000005, while a packed date has at most 32 bits; mixed, a file with a
            // known time would nearly always look newer. One unknown time therefore puts the whole
            // set on packed dates.
            const int64_t time = allKnown ? int64_t(times[i].Sec) * 1000000000 + int64_t(times[i].Nsec)
                                          : int64_t(set[i].Date);
            candidates.push_back({time, set[i].Path.size()});
        }
        std::vector<bool> kept(set.size(), false);
        bool anyKept = false;
        if (options.HasKeepRule) {
            // candidates was filled one for one from set, so the chosen index fits kept directly.
            kept[ChooseKept(candidates, options.Keep).Kept] = true;
            anyKept = true;
        }
        // Keep folders add to the rule's choice and never replace it: with --keep newest and
        // another file below a keep folder, both stay.
        for (size_t i = 0; i < set.size(); ++i)
            if (keepIn.Holds(std::string(DirName(set[i].Path)))) {
                kept[i] = true;
                anyKept = true;
            }
        if (!anyKept)
            continue;  // --keep-in alone: no file of this set is below its folders
        TDeleteGroup group;
        std::vector<size_t> checked;
        for (size_t i = 0; i < set.size(); ++i) {
            if (kept[i])
                group.Kept.push_back({set[i].Path, set[i].Size});
            else
                checked.push_back(i);
        }
        if (checked.empty())
            continue;
        // The group is pushed after its items, so its index is the size before the push.
        const size_t groupIndex = plan.Groups.size();
        for (size_t i : checked) {
            TDeleteItem item;
            // Row is the position in plan.Items across all sets. RunCliAction uses returned rows
            // as indexes into Items and KeptOf, so neither may be reordered later.
            item.Row = int(plan.Items.size());
            item.Path = set[i].Path;
            item.Size = set[i].Size;
            item.Date = set[i].Date;
            item.Group = groupIndex;
            // Decided per file, not per set; when false, Modified is only the default time.
            item.ModifiedKnown = timeKnown[i];
            item.Modified = times[i];
            plan.Items.push_back(std::move(item));
            result.KeptOf.push_back(group.Kept.front().Path);
        }
        plan.Groups.push_back(std::move(group));
    }
    return result;
}

int RunCliAction(const TCliPlan& cliPlan, const TCliOptions& options, const std::atomic<bool>& stop, std::string& out,
                 std::string& err)
{
    const TDeletePlan& plan = cliPlan.Plan;
    const TDeleteMode mode = ModeOf(options.Action);
    const bool replacing = IsReplacingMode(mode);
    // Asked before the dry-run branch, so --dry-run reports a refusal with the same exit status as
    // a real run.
    if (mode == dmReflink && !plan.Items.empty()) {
        const QString refusal = ExtentSharingRefusal(plan);
        if (!refusal.isEmpty()) {
            err += "pairsift-cli: " + Local(refusal) + "\npairsift-cli: nothing was done\n";
            return kExitRefused;
        }
    }
    auto line = [&](const char* verb, size_t index) {
        std::string text = std::string(verb) + " " + EscapeOutputPath(plan.Items[index].Path);
        if (replacing)
            text += " -> " + EscapeOutputPath(cliPlan.KeptOf[index]);
        return text + "\n";
    };
    if (options.DryRun) {
        uint64_t bytes = 0;
        std::string verb = VerbOf(options.Action);
        // Cuts the past ending: "trashed" loses two letters and gives "would-trash", "deleted"
        // loses one and gives "would-delete".
        verb = "would-" +
               verb.substr(0, verb.size() - (verb == "trashed" || verb == "linked" || verb == "reflinked" ? 2 : 1));
        for (size_t i = 0; i < plan.Items.size(); ++i) {
            out += line(verb.c_str(), i);
            bytes += plan.Items[i].Size;
        }
        err += "Dry run: " + std::to_string(plan.Items.size()) + " files (" + std::to_string(bytes) +
               " bytes) would be " + VerbOf(options.Action) + "; nothing was changed\n";
        return 0;
    }

    TDeleteJournal journal(CliJournalPath(options));
    TDeleteProgress progress;
    TDeleteResult result;
    // A signal stops the run between two files; the journal has every one made.
    std::atomic<bool> finished{false};
    // result belongs to the worker until join returns; the loop below reads only the atomic flag.
    std::thread worker([&] {
        result = ExecutePlannedDelete(plan, mode, nullptr, &journal, &progress);
        finished.store(true);
    });
    while (!finished.load()) {
        if (stop.load())
            progress.Cancel.store(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();

    const std::vector<int>& doneRows = replacing ? result.ReplacedRows : result.RemovedRows;
    for (int row : doneRows)
        out += line(VerbOf(options.Action), size_t(row));
    for (const TNotRemoved& n : result.NotRemoved)
        err += "pairsift-cli: not " + std::string(VerbOf(options.Action)) + ": " + EscapeOutputPath(n.Path) + ": " +
               n.Reason + "\n";
    const int done = replacing ? result.Replaced : result.Removed;
    // With 10 checked, 6 done and 1 not removed, 3 were never reached because the run was stopped.
    const int untried = result.Checked - done - int(result.NotRemoved.size());
    err += Local(DeleteResultText(result, mode));
    if (mode != dmTrash && mode != dmDupeFolder)
        err += "; " + std::to_string(result.BytesFreed) + " bytes freed";
    if (untried > 0)
        err += "; stopped before " + std::to_string(untried) + " files";
    err += "\n";
    if (result.JournalBusy)
        return kExitRefused;
    // A stopped run counts as incomplete too, even when no file failed.
    return done == result.Checked ? 0 : kExitSomeLeft;
}

int RunCliUndo(const TCliOptions& options, std::string& err)
{
    TDeleteJournal journal(CliJournalPath(options));
    const TUndoResult result = UndoLastDelete(journal);
    const QString list = UndoListText(result);
    // Each line holds a path, a tab and a reason; skipping empty parts makes an empty list print
    // nothing.
    for (const QString& entry : list.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const int tab = entry.indexOf(QLatin1Char('\t'));
        const std::string path = Local(entry.left(tab)), reason = Local(entry.mid(tab + 1));
        err += "pairsift-cli: not restored: " + EscapeOutputPath(path) + ": " + reason + "\n";
    }
    err += Local(UndoResultText(result)) + "\n";
    if (result.Busy)
        return kExitRefused;
    return result.NotRestored.empty() && result.Refused.empty() ? 0 : kExitSomeLeft;
}
