#pragma once
// Buffered text files of CR LF lines for the work files. Every failure is
// raised as EInOutError with the errno's message; files are closed by the
// destructor on every way out.
#include "platform/FileHandle.h"

#include <string>
#include <string_view>
#include <vector>

class TTextReader {
public:
    TTextReader() = default;
    ~TTextReader();
    TTextReader(const TTextReader&) = delete;
    TTextReader& operator=(const TTextReader&) = delete;

    void Open(const std::string& path);  // raises EInOutError
    // The next line without its CR LF, valid until the next call; false at end.
    bool ReadLine(std::string_view& line);
    void Close();
    bool IsOpen() const { return fd_.IsOpen(); }

private:
    bool Fill();
    TFileHandle fd_;
    std::vector<char> buf_;
    size_t begin_ = 0, end_ = 0;
    bool eof_ = false;
};

class TTextWriter {
public:
    TTextWriter() = default;
    ~TTextWriter();
    TTextWriter(const TTextWriter&) = delete;
    TTextWriter& operator=(const TTextWriter&) = delete;

    // Creates the file anew. Returns false with errno set when it cannot be
    // created, so that each caller raises its own message.
    bool Create(const std::string& path);
    void WriteLine(std::string_view line);  // appends CR LF; raises EInOutError
    void Close();                           // flushes; raises EInOutError
    void Abandon();                         // closes without flushing or raising

private:
    void Flush();
    TFileHandle fd_;
    std::vector<char> buf_;
    size_t used_ = 0;
};
