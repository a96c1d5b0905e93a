#pragma once
// One budget of open file handles for the whole process. The walk and every
// comparison thread take handles from it before they open anything, so that
// running short of handles makes work wait instead of failing an open with
// EMFILE, which would look like an unreadable file and silently drop it.
#include <functional>

namespace FileHandleBudget {

// Raises the soft limit of open files to the hard limit and sizes the budget
// from it, leaving room for the handles already open and for what the
// program opens outside the budget (work files, settings, the display).
// Called once at start-up; before it the budget is sized from the current
// limit on first use.
void Init();

// Handles the budget holds in all.
int Total();

// Takes n handles, waiting while they are in use elsewhere. Gives up (false)
// when stop() turns true or when n is more than the whole budget.
// stop is polled every few milliseconds while waiting; it may be empty.
bool Acquire(int n, const std::function<bool()>& stop = {});
// Takes n handles only if they are free now.
bool TryAcquire(int n);
void Release(int n);

// Takes one handle to keep open only to go faster (an io_uring, a scratch
// file), if it is free now and the budget holds at least kRoomForSpeed: a
// smaller budget is kept whole for the files themselves, so that no thread
// waits for a handle that another holds for speed.
constexpr int kRoomForSpeed = 64;
bool TryAcquireForSpeed();

// For tests: sizes the budget to total handles, whatever the limit says.
void SetTotalForTesting(int total);

}  // namespace FileHandleBudget

// Holds handles taken from the budget until it goes out of scope.
class THandleLease {
public:
    THandleLease() = default;
    explicit THandleLease(int n) : n_(n) {}
    ~THandleLease() { Reset(); }
    THandleLease(const THandleLease&) = delete;
    THandleLease& operator=(const THandleLease&) = delete;
    THandleLease(THandleLease&& o) noexcept : n_(o.n_) { o.n_ = 0; }
    THandleLease& operator=(THandleLease&& o) noexcept
    {
        if (this != &o) {
            Reset();
            n_ = o.n_;
            o.n_ = 0;
        }
        return *this;
    }
    // Takes over n handles already acquired.
    void Adopt(int n)
    {
        Reset();
        n_ = n;
    }
    void Reset()
    {
        if (n_ > 0)
            FileHandleBudget::Release(n_);
        n_ = 0;
    }
    int Count() const { return n_; }

private:
    int n_ = 0;
};
