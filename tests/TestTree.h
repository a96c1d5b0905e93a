#pragma once
// A temporary folder that tests fill with files crafted for one case; removed
// with everything in it when the object goes.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class TTestTree {
public:
    TTestTree();
    ~TTestTree();
    TTestTree(const TTestTree&) = delete;
    TTestTree& operator=(const TTestTree&) = delete;

    const std::string& Root() const { return root_; }
    std::string Path(const std::string& rel) const;
    // Creates the file (and its folders) with these bytes; returns its path.
    std::string File(const std::string& rel, const std::string& contents = std::string());
    std::string Folder(const std::string& rel);
    void SetTime(const std::string& rel, time_t mtime);

private:
    std::string root_;
};

// The whole content of a file (empty when it cannot be read).
std::string ReadWholeFile(const std::string& path);
// The lines of a text whose lines end in CR LF, without their line ends.
std::vector<std::string> CrLfLines(const std::string& text);
// Runs a shell command with a time limit of 30 s: its output (standard error
// too) and, when asked, its exit status as pclose gives it.
std::string RunShell(const std::string& command, int* status = nullptr);

// Sets (or, with a null value, clears) an environment variable for the life
// of the object, then puts the old value back.
class TScopedEnv {
public:
    TScopedEnv(const char* name, const char* value);
    TScopedEnv(const char* name, const std::string& value) : TScopedEnv(name, value.c_str()) {}
    ~TScopedEnv();
    TScopedEnv(const TScopedEnv&) = delete;
    TScopedEnv& operator=(const TScopedEnv&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};
