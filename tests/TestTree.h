#pragma once
// A temporary folder that tests fill with files crafted for one case; removed
// with everything in it when the object goes.
#include <cstdint>
#include <ctime>
#include <string>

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
