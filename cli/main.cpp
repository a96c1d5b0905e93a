// pairsift-cli: the scan's stages without a window, for scripts, benchmarks
// and servers.
#include "cli/CliAction.h"
#include "cli/CliOptions.h"
#include "cli/HeadlessScan.h"

#include "engine/ScanStages.h"
#include "engine/WorkFiles.h"
#include "platform/FileHandleBudget.h"
#include "platform/PathUtil.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};
std::atomic<int> g_signal{0};  // the first signal that asked us to stop
std::atomic<bool> g_saidAborted{false};

// How long the main flow gets to stop the scan and clean up by itself once a
// signal came; after that the signal's thread ends the program.
constexpr std::chrono::milliseconds kSignalGrace(400);

// What the signals' thread needs to end the program on its own. Never freed:
// the thread may still look at it while the process exits.
struct TSignalState {
    std::mutex Mutex;
    std::condition_variable Changed;
    bool MainDone = false;
    std::string WorkFolder, WorkBase;
};

TSignalState& SignalState()
{
    static TSignalState* state = new TSignalState;
    return *state;
}

void SayAborted()
{
    if (!g_saidAborted.exchange(true))
        std::fputs("Aborted\n", stderr);
}

// SIGINT, SIGTERM and SIGHUP are taken by one thread of their own, so that a
// worker stuck in a call that never returns (a read from a stalled network or
// FUSE file system) cannot hold the program: the main flow is asked to stop
// and gets a moment to finish as usual; when it has not, this thread removes
// the work folder and ends the process with the signal's status, without
// waiting for any worker.
void WatchSignals(sigset_t set)
{
    int sig = 0;
    while (::sigwait(&set, &sig) != 0) {
    }
    int none = 0;
    g_signal.compare_exchange_strong(none, sig);
    g_stop.store(true);
    TSignalState& state = SignalState();
    std::unique_lock<std::mutex> lock(state.Mutex);
    if (state.Changed.wait_for(lock, kSignalGrace, [&] { return state.MainDone; }))
        return;
    if (!state.WorkFolder.empty()) {
        // A stage still winding down may write one more work file.
        for (int attempt = 0; attempt < 5; ++attempt) {
            CleanWorkFiles(state.WorkBase);
            if (::rmdir(state.WorkFolder.c_str()) == 0 || errno == ENOENT)
                break;
        }
    }
    if (::isatty(STDERR_FILENO))
        std::fputs("\r\033[K", stderr);
    SayAborted();
    std::fflush(stderr);
    ::_exit(128 + g_signal.load());
}

// Blocks the stop signals in this thread and every thread started after it,
// and starts the thread that takes them.
void StartSignalWatch()
{
    sigset_t set;
    sigemptyset(&set);
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, sig);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(WatchSignals, set).detach();
}

// Tells the signals' thread that the main flow has cleaned up and ends by itself.
struct TMainDone {
    ~TMainDone()
    {
        TSignalState& state = SignalState();
        std::lock_guard<std::mutex> lock(state.Mutex);
        state.MainDone = true;
        state.Changed.notify_all();
    }
};

// The work files live in a folder of this run's own, removed on every way out.
class TPrivateWorkFolder {
public:
    // Returns 0, else the errno of the failure.
    int Create(const std::string& parent)
    {
        std::string pattern = parent + "/pairsift-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            return errno;
        folder_ = buf.data();
        TSignalState& state = SignalState();
        std::lock_guard<std::mutex> lock(state.Mutex);
        state.WorkFolder = folder_;
        state.WorkBase = WorkBase();
        return 0;
    }
    ~TPrivateWorkFolder()
    {
        if (folder_.empty())
            return;
        CleanWorkFiles(WorkBase());
        ::rmdir(folder_.c_str());
    }
    std::string WorkBase() const { return folder_ + "/DUPE$$$$"; }

private:
    std::string folder_;
};

// The results, written with write(2) so that a signal can neither lose a
// line nor leave us stuck in a write nobody reads: a blocked write is waited
// for in short polls, and once a stop was asked for, what could not be
// written is given up.
class TResultWriter {
public:
    enum class TState { Ok, Stopped, PipeClosed, Failed };

    TResultWriter(int fd, bool entryAtATime) : fd_(fd), entryAtATime_(entryAtATime)
    {
        struct stat st {};
        regular_ = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    }
    // Adds one whole entry (a path and its end); a terminal gets it at once,
    // anything else in large blocks that still hold whole entries only.
    void Entry(const std::string& bytes)
    {
        if (state_ != TState::Ok)
            return;
        buffer_ += bytes;
        if (entryAtATime_ || buffer_.size() >= kBlock)
            Flush();
    }
    void Flush()
    {
        size_t done = 0;
        while (state_ == TState::Ok && done < buffer_.size()) {
            if (!regular_) {
                pollfd p{fd_, POLLOUT, 0};
                int ready = ::poll(&p, 1, 100);
                if (ready <= 0) {
                    if (ready == 0 || errno == EINTR) {
                        if (g_stop.load())
                            state_ = TState::Stopped;
                        continue;
                    }
                }
            }
            // A pipe that polls writable takes PIPE_BUF bytes without blocking.
            size_t n = std::min(buffer_.size() - done, regular_ ? buffer_.size() : size_t(PIPE_BUF));
            ssize_t written = ::write(fd_, buffer_.data() + done, n);
            if (written >= 0) {
                done += size_t(written);
            } else if (errno == EINTR || errno == EAGAIN) {
                if (g_stop.load())
                    state_ = TState::Stopped;
            } else {
                error_ = errno;
                state_ = errno == EPIPE ? TState::PipeClosed : TState::Failed;
            }
        }
        buffer_.erase(0, done);
        if (state_ != TState::Ok)
            buffer_.clear();
    }
    TState State() const { return state_; }
    int Error() const { return error_; }

private:
    static constexpr size_t kBlock = 1 << 16;
    int fd_;
    bool entryAtATime_;
    bool regular_ = false;
    TState state_ = TState::Ok;
    int error_ = 0;
    std::string buffer_;
};

class TProgressLine {
public:
    explicit TProgressLine(bool enabled) : enabled_(enabled) {}
    void Show(THeadlessScan::TStage stage, int32_t count, int32_t total, int32_t pass, int32_t passes,
              const std::string& folder)
    {
        if (!enabled_)
            return;
        auto now = std::chrono::steady_clock::now();
        if (now - last_ < std::chrono::milliseconds(100))
            return;
        last_ = now;
        std::string text;
        char buf[128];
        switch (stage) {
        case THeadlessScan::TStage::Scanning:
            std::snprintf(buf, sizeof buf, "Scanning: %d files  ", count);
            text = buf + EscapeOutputPath(folder);
            break;
        case THeadlessScan::TStage::Sorting:
            std::snprintf(buf, sizeof buf, "Sort #%d of %d: %d of %d", pass, passes, count, total);
            text = buf;
            break;
        case THeadlessScan::TStage::Comparing:
            std::snprintf(buf, sizeof buf, "Comparing: %d of %d", count, total);
            text = buf;
            break;
        }
        text = FitToColumns(text, Columns() - 1);  // the last column left free, so the line never wraps
        std::fprintf(stderr, "\r\033[K%s", text.c_str());
        shown_ = true;
    }
    void Clear()
    {
        if (shown_)
            std::fprintf(stderr, "\r\033[K");
        shown_ = false;
    }

private:
    // Asked anew each time, so the line follows a resized window.
    static int Columns()
    {
        winsize ws{};
        if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
            return ws.ws_col;
        return 80;
    }

    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv)
{
    StartSignalWatch();
    TMainDone mainDone;  // destroyed after the work folder
    std::vector<std::string> args(argv + 1, argv + argc);
    TCliOptions options;
    std::string problem = ParseCliOptions(args, options);
    if (problem.empty() && options.ShowHelp) {
        std::fputs(CliHelp().c_str(), stdout);
        return 0;
    }
    if (problem.empty() && options.ShowVersion) {
        std::printf("%s\n", CliVersionLine().c_str());
        return 0;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "pairsift-cli: %s\n%s", problem.c_str(), CliUsage().c_str());
        return 2;
    }
    if (options.Action == TCliAction::Undo) {
        std::string err;
        const int status = RunCliUndo(options, err);
        std::fputs(err.c_str(), stderr);
        return status;
    }
    TScanSettings& settings = options.Settings;
    if (std::string lost = LostCurrentFolder(settings); !lost.empty()) {
        std::fprintf(stderr, "pairsift-cli: %s\n", lost.c_str());
        return 2;
    }
    for (auto& folder : settings.StartFolders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "pairsift-cli: not a folder: %s\n%s", EscapeOutputPath(folder).c_str(),
                         CliUsage().c_str());
            return 2;
        }
        ResolvedPath(std::string(folder), folder);
    }
    for (const std::string& warning : ResolveExcludedFolders(settings))
        std::fprintf(stderr, "pairsift-cli: warning: %s\n", warning.c_str());

    FileHandleBudget::Init();
    std::signal(SIGPIPE, SIG_IGN);  // a closed pipe shows as EPIPE, so the work files are still removed

    const std::string tempParent = WorkFolderParent(std::getenv("TMPDIR"));
    TPrivateWorkFolder work;
    if (int err = work.Create(tempParent)) {
        std::fprintf(stderr, "pairsift-cli: cannot create a work folder in %s: %s\n",
                     EscapeOutputPath(tempParent).c_str(), std::strerror(err));
        return 1;
    }

    // On a terminal each result goes out whole before any progress is drawn,
    // and the progress line is wiped before each result, so the two never mix.
    const bool outToTerminal = ::isatty(STDOUT_FILENO);
    TResultWriter out(STDOUT_FILENO, outToTerminal);
    THeadlessScan scan(work.WorkBase(), settings);
    TProgressLine progress(::isatty(STDERR_FILENO));
    const char entryEnd = options.NullSeparated ? '\0' : '\n';
    int32_t lastGroup = 0;
    const bool acting = options.Action != TCliAction::List;
    std::vector<std::vector<TFoundFile>> sets;
    std::string entry;
    scan.OnDuplicate = [&](const TFoundRow& row) {
        if (acting) {
            // Acted on once the scan is over: every set is whole then.
            if (sets.empty() || row.Group != lastGroup)
                sets.emplace_back();
            lastGroup = row.Group;
            sets.back().push_back({JoinPath(row.Folder, row.Name), row.Size, row.ShownDate});
            return;
        }
        if (outToTerminal)
            progress.Clear();
        // One buffer for every entry: a deep tree's paths are kilobytes, and
        // each copy of one is a fresh allocation.
        entry.clear();
        if (lastGroup != 0 && row.Group != lastGroup)
            entry.push_back(entryEnd);
        lastGroup = row.Group;
        const bool slash = row.Folder.empty() || row.Folder.back() != '/';
        if (options.NullSeparated) {
            entry.append(row.Folder);
            entry.append(slash ? "/" : "");
            entry.append(row.Name);
        } else {
            // Escaped in two parts: the "/" between them is plain ASCII, so
            // no sequence of bytes spans it.
            AppendOutputPath(entry, row.Folder);
            entry.append(slash ? "/" : "");
            AppendOutputPath(entry, row.Name);
        }
        entry.push_back(entryEnd);
        out.Entry(entry);
        if (out.State() == TResultWriter::TState::PipeClosed || out.State() == TResultWriter::TState::Failed)
            g_stop.store(true);  // nobody reads the results any more
    };
    scan.OnProgressLine = [&](THeadlessScan::TStage stage, int32_t count, int32_t total, int32_t pass,
                              const std::string& folder) {
        progress.Show(stage, count, total, pass, scan.PassCount(), folder);
    };

    THeadlessScan::TOutcome outcome = scan.Run(g_stop);
    progress.Clear();
    if (lastGroup != 0 && !acting)
        out.Entry(std::string(1, entryEnd));
    out.Flush();

    // Like a program killed by SIGPIPE, but after removing the work files;
    // the reader left, so nobody wants to hear more.
    if (out.State() == TResultWriter::TState::PipeClosed)
        return 128 + SIGPIPE;
    const std::string warning = UnreadableWarning(scan.Unreadable());
    auto finish = [&](int status) {
        std::fputs(warning.c_str(), stderr);
        return status;
    };
    if (out.State() == TResultWriter::TState::Failed) {
        std::fprintf(stderr, "pairsift-cli: cannot write the results\n");
        return finish(1);
    }
    if (int sig = g_signal.load()) {
        SayAborted();
        return finish(128 + sig);
    }
    switch (outcome) {
    case THeadlessScan::TOutcome::Failed:
        std::fprintf(stderr, "Error during %s: %s\n", scan.FailedStage().c_str(), scan.FailureMessage().c_str());
        return finish(1);
    case THeadlessScan::TOutcome::Aborted:
        SayAborted();
        return finish(130);
    case THeadlessScan::TOutcome::Finished:
        break;
    }
    std::fprintf(stderr, "%s\n", SummaryLine(scan.Duplicates(), scan.Sets(), settings).c_str());
    if (!acting)
        return finish(0);
    std::string actOut, actErr;
    const int status = RunCliAction(BuildCliPlan(sets, options), options, g_stop, actOut, actErr);
    out.Entry(actOut);
    out.Flush();
    std::fputs(actErr.c_str(), stderr);
    if (out.State() == TResultWriter::TState::Failed)
        std::fprintf(stderr, "pairsift-cli: cannot write the list of files acted on\n");
    if (int sig = g_signal.load())
        return finish(128 + sig);
    return finish(status);
}
