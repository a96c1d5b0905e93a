// pairsift-cli: the scan's stages without a window, for scripts, benchmarks
// and servers.
#include "CliOptions.h"
#include "HeadlessScan.h"

#include "DupThds.h"
#include "PathUtil.h"

#include <QDir>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) { g_stop.store(true); }

// The work files live in a folder of this run's own, removed on every way out.
class TPrivateWorkFolder {
public:
    bool Create()
    {
        std::string pattern = QDir::tempPath().toStdString() + "/pairsift-XXXXXX";
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back('\0');
        if (!::mkdtemp(buf.data()))
            return false;
        folder_ = buf.data();
        return true;
    }
    ~TPrivateWorkFolder()
    {
        if (folder_.empty())
            return;
        CleanWorkFiles(WorkBase());
        ::rmdir(folder_.c_str());
    }
    std::string WorkBase() const { return folder_ + "/DUPE$$$$"; }
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
};

// The walk holds one open folder per level; allow deep trees.
void RaiseOpenFileLimit()
{
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
        rl.rlim_cur = rl.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &rl);
    }
}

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
        if (text.size() > 150)
            text = text.substr(0, 147) + "...";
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
    bool enabled_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

}  // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    TCliOptions options;
    std::string problem = ParseCliOptions(args, options);
    if (options.ShowHelp) {
        std::fputs(CliUsage().c_str(), stdout);
        return 0;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "pairsift-cli: %s\n%s", problem.c_str(), CliUsage().c_str());
        return 2;
    }
    TScanSettings& settings = options.Settings;
    for (auto& folder : settings.StartFolders) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            std::fprintf(stderr, "pairsift-cli: not a folder: %s\n", EscapeOutputPath(folder).c_str());
            return 2;
        }
        folder = CleanAbsolutePath(folder);
    }

    RaiseOpenFileLimit();
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    TPrivateWorkFolder work;
    if (!work.Create()) {
        std::fprintf(stderr, "pairsift-cli: cannot create a work folder in %s\n",
                     QDir::tempPath().toLocal8Bit().constData());
        return 1;
    }

    static char outBuffer[1 << 16];
    std::setvbuf(stdout, outBuffer, _IOFBF, sizeof outBuffer);
    THeadlessScan scan(work.WorkBase(), settings);
    TProgressLine progress(::isatty(STDERR_FILENO));
    bool outputFailed = false;
    int32_t lastGroup = 0;
    scan.OnDuplicate = [&](const std::string& name, const std::string& folder, const std::string&,
                           const std::string&, int32_t group) {
        if (lastGroup != 0 && group != lastGroup)
            std::fputc('\n', stdout);
        lastGroup = group;
        std::string line = EscapeOutputPath(JoinPath(folder, name));
        line.push_back('\n');
        if (std::fwrite(line.data(), 1, line.size(), stdout) != line.size() && !outputFailed) {
            outputFailed = true;
            g_stop.store(true);  // nobody reads the results any more
        }
    };
    scan.OnProgressLine = [&](THeadlessScan::TStage stage, int32_t count, int32_t total, int32_t pass,
                              const std::string& folder) {
        progress.Show(stage, count, total, pass, scan.PassCount(), folder);
    };

    THeadlessScan::TOutcome outcome = scan.Run(g_stop);
    progress.Clear();
    if (lastGroup != 0)
        std::fputc('\n', stdout);
    if (std::fflush(stdout) != 0)
        outputFailed = true;

    if (outputFailed) {
        std::fprintf(stderr, "pairsift-cli: cannot write the results\n");
        return 1;
    }
    switch (outcome) {
    case THeadlessScan::TOutcome::Failed:
        std::fprintf(stderr, "Error during %s: %s\n", scan.FailedStage().c_str(), scan.FailureMessage().c_str());
        return 1;
    case THeadlessScan::TOutcome::Aborted:
        std::fprintf(stderr, "Aborted\n");
        return 130;
    case THeadlessScan::TOutcome::Finished:
        break;
    }
    std::string criteria = BuildCriteriaText(settings.SameName, settings.SameSize, settings.SameDate,
                                             settings.SameContents);
    std::fprintf(stderr, "Found %d duplicates in %d sets based on %s.\n", scan.Duplicates(), scan.Sets(),
                 criteria.c_str());
    return 0;
}
