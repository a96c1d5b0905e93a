#include "engine/ScanFilThd.h"

#include "engine/ContentPipeline.h"
#include "engine/ScanPlan.h"
#include "engine/WalkPool.h"
#include "engine/WorkFiles.h"
#include "platform/Exceptions.h"
#include "platform/FileHandleBudget.h"
#include "platform/LineCompare.h"
#include "platform/PathUtil.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

std::atomic<unsigned> walkersForTesting{0};

std::vector<std::string> UpperSortedCopy(const std::vector<std::string>& list)
{
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const auto& s : list)
        out.push_back(UpperAscii(s));
    std::sort(out.begin(), out.end(), TLineLess());
    return out;
}

// A folder as the walk will name it: the walk never follows a link, so the
// paths it meets are the folders' own, and a folder given through a link (or
// "link/..") must be resolved the same way to be recognised. One that does
// not exist keeps its text.
std::string WalkPath(const std::string& folder)
{
    std::string resolved;
    if (ResolvedPath(folder, resolved) == 0)
        return resolved;
    return folder.empty() || folder[0] != '/' ? folder : CleanAbsolutePath(folder);
}

}  // namespace

TScanFilThd::TScanFilThd(const TScanParams& params, TProgressEvent onProgress, TStatusEvent onStatus)
    : TSharedThd(params.WorkBase, std::move(onProgress), std::move(onStatus))
{
    for (const auto& folder : params.StartFolders)
        StartFolders.push_back(WalkPath(folder));
    for (const auto& folder : params.ExcludedFolders)
        shared_.ExcludedFolders.push_back(WalkPath(folder));
    std::sort(shared_.ExcludedFolders.begin(), shared_.ExcludedFolders.end());
    shared_.ExcludedNames = UpperSortedCopy(params.ExcludedNames);
    shared_.ExcludedExts = UpperSortedCopy(params.ExcludedExts);
    shared_.SameSize = params.Criteria.SameSize;
    shared_.SameDate = params.Criteria.SameDate;
    shared_.Home = WalkPath(HomeFolder());
    // Work files written while the walk runs (or left by an earlier scan)
    // must never be recorded: TMPDIR may lie inside a searched folder.
    struct stat work {};
    if (!WorkBase.empty() && ::stat(std::string(DirName(WorkBase)).c_str(), &work) == 0) {
        shared_.WorkFolder = TDirId{work.st_dev, work.st_ino};
        shared_.WorkPrefix = std::string(BaseName(WorkBase)) + ".";
    }
    shared_.Unreadable = &Unreadable;
    shared_.TakeRecords = [this](TRecordList& batch) { TakeRecords(batch); };
}

void TScanFilThd::SetWalkersForTesting(unsigned walkers) { walkersForTesting = walkers; }

unsigned TScanFilThd::WalkerCount() const
{
    if (unsigned n = walkersForTesting.load())
        return n;
    // Each walker holds a few handles at least; a small budget is left whole
    // to one walker, which gives its own back when short.
    if (FileHandleBudget::Total() < FileHandleBudget::kRoomForSpeed)
        return 1;
    return TContentPipeline::DefaultThreads();
}

void TScanFilThd::ShowCount()
{
    int32_t shown = shared_.Files.load(std::memory_order_relaxed) / 32 * 32;
    if (shown != ProgressCount) {
        ProgressCount = shown;
        ReportProgress();
    }
}

void TScanFilThd::DoWork()
{
    // A failure on another walker stops every walker and is raised here.
    std::exception_ptr failure;
    std::mutex failureMutex;
    shared_.Stopped = [this] { return Terminated() || failed_.load(std::memory_order_relaxed); };

    {
        std::unique_ptr<TWalkPool> pool;
        std::vector<std::thread> helpers;
        const unsigned walkers = WalkerCount();
        if (walkers > 1) {
            pool = std::make_unique<TWalkPool>(shared_.Stopped);
            shared_.Pool = pool.get();
        }
        // The helpers are joined, and the folders still given closed, as the
        // walk ends, whether it ends normally or by a failure here.
        struct THelpersEnd {
            TScanFilThd& self;
            std::unique_ptr<TWalkPool>& pool;
            std::vector<std::thread>& helpers;
            ~THelpersEnd()
            {
                if (!pool)
                    return;
                if (std::uncaught_exceptions() > 0)
                    self.failed_ = true;
                pool->Finish();
                for (auto& t : helpers)
                    t.join();
                self.shared_.Pool = nullptr;
            }
        } helpersEnd{*this, pool, helpers};
        for (unsigned k = 1; k < walkers; ++k) {
            helpers.emplace_back([&] {
                try {
                    TFolderWalker walker(shared_);
                    TGivenFolder folder;
                    bool busy = false;
                    while (pool->Take(folder, busy, false)) {
                        busy = true;
                        walker.WalkGiven(std::exchange(folder, TGivenFolder{}));
                        walker.Flush();
                    }
                } catch (...) {
                    std::lock_guard<std::mutex> lock(failureMutex);
                    if (!failure)
                        failure = std::current_exception();
                    failed_ = true;
                }
            });
        }

        TFolderWalker own(
            shared_,
            [this](const std::string& folder) {
                StatusText = folder;
                ReportStatus();
            },
            [this] { ShowCount(); });
        for (const auto& folder : StartFolders) {
            if (pool)
                pool->Begin();
            own.WalkStartFolder(folder);
            own.Flush();
            // This thread walks folders given by the others too, until none is left.
            TGivenFolder given;
            while (pool && pool->Take(given, true, true, [this] { ShowCount(); })) {
                own.WalkGiven(std::exchange(given, TGivenFolder{}));
                own.Flush();
            }
            if (shared_.Stopped())
                break;
        }
    }
    if (failure)
        std::rethrow_exception(failure);
    if (Terminated())
        return;  // the records not yet written are dropped
    ShowCount();
    ProgressCount = shared_.Files.load();
    if (!pending_.empty())
        SaveRun(pending_, runNumber_);
}

void TScanFilThd::TakeRecords(TRecordList& batch)
{
    TRecordList run;
    int32_t number = 0;
    {
        std::lock_guard<std::mutex> lock(runMutex_);
        for (std::string_view record : batch.Views())
            pending_.push_back(record);
        if (pending_.size() < size_t(kRunLength))
            return;
        // Runs are exactly kRunLength records each but the last, so their
        // number always follows from the file count.
        run.Swap(pending_);
        spares_.Take(pending_);
        for (size_t i = size_t(kRunLength); i < run.size(); ++i)
            pending_.push_back(run[i]);
        run.Views().resize(size_t(kRunLength));
        number = runNumber_++;
    }
    SaveRun(run, number);
    std::lock_guard<std::mutex> lock(runMutex_);
    spares_.Give(run);
}

void TScanFilThd::SaveRun(TRecordList& run, int32_t number)
{
    std::sort(run.Views().begin(), run.Views().end(), TLineLess());
    std::string name = RunFileName(WorkBase, number);
    // Each walker thread keeps its writer: a fresh buffer for every run of a
    // million-file walk costs more in zeroing and page faults than the writing.
    thread_local TTextWriter out;
    if (!out.Create(name))
        RaiseCreateError(name);
    try {
        for (std::string_view line : run.Views())
            out.WriteLine(line);
        out.Close();
    } catch (...) {
        out.Abandon();  // the failed run's file is not held open by the thread
        throw;
    }
}
