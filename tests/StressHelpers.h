#pragma once
// Helpers for tests that hunt for hangs and races: a watchdog that turns a
// hang into a prompt failure naming the test, and a busy thread that keeps a
// core occupied so that thread interleavings vary more.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

// Aborts the test program with a message unless the scope is left in time.
class TWatchdog {
public:
    TWatchdog(const char* what, std::chrono::seconds limit)
        : thread_([this, what, limit] {
              std::unique_lock<std::mutex> lock(mutex_);
              if (!left_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "HANG: %s did not finish within %lld s\n", what,
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::abort();
              }
          })
    {
    }
    ~TWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        left_.notify_all();
        thread_.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable left_;
    bool done_ = false;
    std::thread thread_;  // last: starts once the members above exist
};

// Spins on one core for the life of the object.
class TCpuLoad {
public:
    TCpuLoad()
        : thread_([this] {
              while (!stop_.load(std::memory_order_relaxed))
                  sink_.fetch_add(1, std::memory_order_relaxed);
          })
    {
    }
    ~TCpuLoad()
    {
        stop_.store(true);
        thread_.join();
    }
    TCpuLoad(const TCpuLoad&) = delete;
    TCpuLoad& operator=(const TCpuLoad&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::atomic<unsigned long> sink_{0};
    std::thread thread_;
};
