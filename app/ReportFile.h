#pragma once
// A report being written to disk: created or truncated, buffered, every
// write and the close checked. Any failure raises Exception("I/O error %d")
// with the error number; what was written so far stays.
#include "platform/FileHandle.h"

#include <string>
#include <string_view>

class TReportFile {
public:
    explicit TReportFile(const std::string& path);
    void Put(std::string_view text);
    void Close();

private:
    void Flush();
    TFileHandle fd_;
    std::string buffer_;
};
