/*
 * Counts handles as numbers only: nothing here ties a count to a descriptor, so callers must
 * release as many as they acquired. One mutex guards the total, the use count and the sized flag.
 * The total is set by Init or, failing that, by the first call that needs it, and Acquire waits on
 * g_freed for room.
 */
#include "platform/FileHandleBudget.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dirent.h>
#include <mutex>
#include <sys/resource.h>

namespace {

// Handles kept out of the budget for what opens files outside it.
constexpr int kReserve = 16;

std::mutex g_mutex;
std::condition_variable g_freed;
bool g_sized = false;
int g_total = 0;
int g_inUse = 0;

int OpenHandlesNow()
{
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                ++n;
        ::closedir(d);
        --n;  // the listing's own handle
    }
    // Without a readable /proc the count would be 0; three stands for the standard streams.
    return std::max(n, 3);
}

int SizeFromLimit()
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) != 0)
        return 256;
    rlim_t soft = rl.rlim_cur == RLIM_INFINITY ? rlim_t(1) << 20 : rl.rlim_cur;
    // A soft limit of 1024 with 4 handles open gives 1024 - 4 - 16 = 1004.
    long total = long(std::min<rlim_t>(soft, rlim_t(1) << 20)) - OpenHandlesNow() - kReserve;
    // Two handles are the least any reader needs (one file against another).
    return int(std::max(total, 2L));
}

void SizeOnce()
{
    if (!g_sized) {
        g_total = SizeFromLimit();
        g_sized = true;
    }
}

}  // namespace

namespace FileHandleBudget {

void Init()
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
    std::lock_guard<std::mutex> lock(g_mutex);
    g_total = SizeFromLimit();
    g_sized = true;
    g_freed.notify_all();
}

int Total()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    SizeOnce();
    return g_total;
}

bool Acquire(int n, const std::function<bool()>& stop)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    SizeOnce();
    for (;;) {
        // Tested on each pass, since the total can be changed while this call waits.
        if (n > g_total)
            return false;
        if (g_inUse + n <= g_total) {
            g_inUse += n;
            return true;
        }
        if (stop && stop())
            return false;
        // The timeout is what gets stop polled when no handle is released.
        g_freed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

bool TryAcquire(int n)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    SizeOnce();
    if (g_inUse + n > g_total)
        return false;
    g_inUse += n;
    return true;
}

// Total has let go of the mutex before TryAcquire locks it; holding it across both would deadlock.
bool TryAcquireForSpeed() { return Total() >= kRoomForSpeed && TryAcquire(1); }

void Release(int n)
{
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_inUse = std::max(g_inUse - n, 0);
    }
    // Waiters may want different numbers of handles, so waking just one could pick one that still
    // does not fit.
    g_freed.notify_all();
}

void SetTotalForTesting(int total)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_total = total;
    g_sized = true;
    g_freed.notify_all();
}

}  // namespace FileHandleBudget
