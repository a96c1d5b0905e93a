#pragma once
// Starts pairsift-cli (PAIRSIFT_CLI, set per test program) as a child with
// its output streams in files, for the tests that drive the real program.
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

// outFd, when given, takes the place of outPath; tmpDir, when given, is the
// child's TMPDIR; wrapper goes before the program (a tool that runs it).
inline pid_t SpawnCli(const std::vector<std::string>& args, const std::string& outPath, const std::string& errPath,
                      const std::string& tmpDir = std::string(), int outFd = -1,
                      const std::vector<std::string>& wrapper = {})
{
    pid_t pid = ::fork();
    if (pid == 0) {
        int out = outFd != -1 ? outFd : ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!tmpDir.empty())
            ::setenv("TMPDIR", tmpDir.c_str(), 1);
        std::vector<std::string> all = wrapper;
        all.push_back(PAIRSIFT_CLI);
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    return pid;
}
