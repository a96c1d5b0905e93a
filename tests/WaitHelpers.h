#pragma once
// Waiting for another thread or process to reach a state, instead of waiting
// a fixed time and hoping it got there. Each wait polls and gives up only
// after a limit far beyond any real wait, so that a hang ends the test.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <initializer_list>
#include <string>
#include <sys/syscall.h>
#include <sys/types.h>
#include <thread>
#include <unistd.h>

inline constexpr std::chrono::seconds kHangLimit{60};

// Polls ready() until it holds or kHangLimit has passed; returns ready().
template <class F>
bool PollUntil(F ready)
{
    const auto giveUp = std::chrono::steady_clock::now() + kHangLimit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return ready();
        std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::microseconds(200));  // a poll interval, not a wait for the state
    }
    return true;
}

inline pid_t CurrentThreadId() { return pid_t(::syscall(SYS_gettid)); }

// True while the thread sleeps inside one of these system calls, as the
// kernel reports it in /proc (the number, then its arguments).
inline bool ThreadSleepsIn(pid_t pid, pid_t tid, std::initializer_list<long> calls)
{
    const std::string task = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid);
    FILE* f = std::fopen((task + "/syscall").c_str(), "r");
    if (!f)
        return false;
    long nr = -1;
    const bool read = std::fscanf(f, "%ld", &nr) == 1;
    std::fclose(f);
    if (!read)
        return false;  // "running"
    bool listed = false;
    for (long c : calls)
        listed = listed || c == nr;
    if (!listed)
        return false;
    // The number stays after the call returns until the next one; the state
    // says whether the thread is asleep in it.
    f = std::fopen((task + "/stat").c_str(), "r");
    if (!f)
        return false;
    char line[512] = {};
    const bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    const char* close = got ? std::strrchr(line, ')') : nullptr;
    return close && close[1] == ' ' && close[2] == 'S';
}

// Waits until the thread sleeps inside one of the calls.
inline bool WaitUntilThreadSleepsIn(pid_t tid, std::initializer_list<long> calls)
{
    return PollUntil([&] { return ThreadSleepsIn(::getpid(), tid, calls); });
}

// Waits until some thread of the process sleeps inside one of the calls.
inline bool WaitUntilProcessSleepsIn(pid_t pid, std::initializer_list<long> calls)
{
    return PollUntil([&] {
        const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
        DIR* d = ::opendir(tasks.c_str());
        if (!d)
            return false;
        bool found = false;
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.')
                found = found || ThreadSleepsIn(pid, pid_t(std::stol(e->d_name)), calls);
        ::closedir(d);
        return found;
    });
}
