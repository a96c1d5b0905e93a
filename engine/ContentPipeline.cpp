#include "engine/ContentPipeline.h"

#include <algorithm>
#include <chrono>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
// Bounds on what waits between the helpers and the emitting thread, so that
// memory stays small however far the helpers could run ahead. Many small key
// groups may wait behind a slow one: while one helper reads a large group,
// the others go on with the small ones after it instead of waiting for it.
// Room for several huge key groups, so that the next ones are read from
// the run file and waiting while the helpers split the first: a helper that
// finishes takes one at once instead of idling while the stage emits sets
// and reads on.
constexpr size_t kMaxJobs = 1024;
constexpr size_t kMaxRecords = 65536;
// Records of long paths (a deep tree's are kilobytes) are bounded by their
// bytes too: reading far ahead of the helpers gains nothing, and the
// records' room, given back as their sets are emitted, is reused for the
// next key groups instead of being faulted in afresh.
constexpr size_t kMaxBytes = size_t(8) << 20;
// Beyond kMaxRecords each helper may still have a key group of its own, so
// that the next huge key group is read from the run file and split while the
// first is split, not after it; but only while the groups held are smaller
// than this, so that reading ahead never holds a second group of millions.
constexpr size_t kMaxRecordsOverlapped = size_t(1) << 19;
// A helper left without work keeps its folder handles this long: the next
// key group of a tree of tiny files opens files in the same folders, and
// reopening them all for each group costs as many calls as there are
// folders.
constexpr auto kIdleKeepsHandles = std::chrono::milliseconds(200);
// A key group this large leaves megabytes free in its helper's own heap,
// which the allocator keeps for that thread; it is given back to the system.
constexpr size_t kTrimAfter = size_t(1) << 16;

// The allocator normally raises its threshold for mapping blocks of their
// own to the size of the largest block freed, up to 32 MiB. After one huge
// key group the large vectors of every later one then come from the threads'
// heaps, where freed memory stays in each thread's arena and adds up across
// the helpers. Held at a megabyte, large blocks are always mapped and given
// back when freed; smaller ones, such as the batches of rows handed to the
// main thread (a quarter of a megabyte each), are reused from the heap
// rather than mapped and faulted in afresh for every batch.
void KeepLargeBlocksMapped()
{
#ifdef __GLIBC__
    static const bool done = [] { return ::mallopt(M_MMAP_THRESHOLD, 1024 * 1024) == 1; }();
    (void)done;
#endif
}
}  // namespace

TContentPipeline::TContentPipeline(bool sameSize, bool sameDate, std::function<bool()> stop, unsigned threads,
                                   TUnreadableLog* unreadable, std::string scratchFolder, TContentCache* cache)
    : sameSize_(sameSize), sameDate_(sameDate), stop_(std::move(stop)), unreadable_(unreadable),
      scratchFolder_(std::move(scratchFolder)), cache_(cache), threads_(std::max(threads, 1u))
{
    KeepLargeBlocksMapped();
    for (unsigned i = 0; i < threads_; ++i)
        helpers_.emplace_back(&TContentPipeline::Helper, this);
}

TContentPipeline::~TContentPipeline() { Stop(); }

void TContentPipeline::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    workArrived_.notify_all();
    for (auto& t : helpers_)
        t.join();
    helpers_.clear();
}

unsigned TContentPipeline::DefaultThreads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 4u); }

void TContentPipeline::Submit(TRecordList records)
{
    auto job = std::make_unique<TJob>();
    job->Records = std::move(records);
    job->Bytes = job->Records.BlockBytes();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        records_ += job->Records.size();
        bytes_ += job->Bytes;
        waiting_.push_back(job.get());
        jobs_.push_back(std::move(job));
    }
    workArrived_.notify_one();
}

bool TContentPipeline::Empty() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.empty();
}

bool TContentPipeline::Ready() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return !jobs_.empty() && jobs_.front()->Done;
}

bool TContentPipeline::Full() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return jobs_.size() >= kMaxJobs || (bytes_ >= kMaxBytes && jobs_.size() >= threads_) ||
           (records_ >= kMaxRecords && (jobs_.size() >= threads_ || records_ >= kMaxRecordsOverlapped));
}

bool TContentPipeline::Take(TRecordList& records, TContentSets& sets)
{
    std::unique_ptr<TJob> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        jobDone_.wait(lock, [&] { return !jobs_.empty() && jobs_.front()->Done; });
        job = std::move(jobs_.front());
        jobs_.pop_front();
        records_ -= job->Records.size();
        bytes_ -= job->Bytes;
    }
    if (job->Error)
        std::rethrow_exception(job->Error);
    records = std::move(job->Records);
    sets = std::move(job->Sets);
    return job->Completed;
}

void TContentPipeline::Helper()
{
    // Each helper has its own buffers; a key group is split by one helper.
    TContentSplitter splitter(
        sameSize_, sameDate_, [this] { return closing_.load() || stop_(); }, unreadable_, threads_, scratchFolder_,
        TContentSplitter::kHeadsInMemory, cache_);
    for (;;) {
        TJob* job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            auto haveWork = [&] { return closing_ || !waiting_.empty(); };
            if (!workArrived_.wait_for(lock, kIdleKeepsHandles, haveWork)) {
                // Folder handles are not kept while there is nothing to do.
                lock.unlock();
                splitter.ReleaseHandles();
                lock.lock();
            }
            workArrived_.wait(lock, haveWork);
            if (closing_)
                return;
            job = waiting_.front();
            waiting_.pop_front();
        }
        // A failure here (out of memory, no file handles to be had) must
        // end the stage with its message, not the program: it is kept with
        // the key group and thrown again where the group is taken.
        bool completed = false;
        std::exception_ptr error;
        try {
            // A key group taken after a stop is not begun: the preparation
            // of a huge one, before its first poll, would hold the stop up.
            completed = !stop_() && splitter.Split(job->Records, job->Sets);
        } catch (...) {
            error = std::current_exception();
        }
#ifdef __GLIBC__
        if (job->Records.size() >= kTrimAfter)
            ::malloc_trim(0);
#endif
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job->Completed = completed;
            job->Error = error;
            job->Done = true;
        }
        jobDone_.notify_all();
    }
}
