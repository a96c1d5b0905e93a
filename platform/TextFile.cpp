/*
 * Reads and writes lines through one growing buffer per object. The reader keeps its unread bytes
 * between begin_ and end_ and hands out views straight into the buffer, so a refill, which moves
 * or reallocates those bytes, invalidates the last line. The writer gathers lines up to used_ and
 * writes them out when the next one does not fit. Only its Close saves the remainder: destroying
 * or re-creating a writer drops it.
 */
#include "platform/TextFile.h"

#include "platform/Exceptions.h"
#include "platform/FileHandle.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {
constexpr size_t kBufferSize = 1 << 18;
}

TTextReader::~TTextReader() = default;

void TTextReader::Open(const std::string& path)
{
    Close();
    fd_.Reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.IsOpen())
        RaiseIoError(errno);
    buf_.resize(kBufferSize);
    begin_ = end_ = 0;
    eof_ = false;
}

void TTextReader::Close() { fd_.Reset(); }

// Moves the unread rest to the front and reads more behind it; false when
// nothing more could be read.
bool TTextReader::Fill()
{
    if (eof_)
        return false;
    if (begin_ > 0) {
        std::memmove(buf_.data(), buf_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // Without free room the read would ask for zero bytes, and its 0 would pass for the end of the
    // file.
    if (end_ == buf_.size())
        buf_.resize(buf_.size() * 2);  // a line longer than the buffer
    ssize_t n = ReadSome(fd_.Get(), buf_.data() + end_, buf_.size() - end_);
    if (n < 0)
        RaiseIoError(errno);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    end_ += size_t(n);
    return true;
}

bool TTextReader::ReadLine(std::string_view& line)
{
    size_t scanFrom = begin_;
    for (;;) {
        const char* start = buf_.data() + begin_;
        const void* nl = std::memchr(buf_.data() + scanFrom, '\n', end_ - scanFrom);
        if (nl) {
            size_t len = static_cast<const char*>(nl) - start;
            size_t next = begin_ + len + 1;
            if (len > 0 && start[len - 1] == '\r')
                --len;
            line = std::string_view(start, len);
            begin_ = next;
            return true;
        }
        // Counted before Fill, which moves begin_ to 0. With begin_ 100 and end_ 150, the search
        // resumes at 50, so bytes already searched are not searched again.
        size_t pending = end_ - begin_;
        if (!Fill()) {
            if (end_ == begin_)
                return false;
            // A last line without a line end.
            const char* s = buf_.data() + begin_;
            size_t len = end_ - begin_;
            if (s[len - 1] == '\r')
                --len;
            line = std::string_view(s, len);
            begin_ = end_;
            return true;
        }
        scanFrom = begin_ + pending;
    }
}

TTextWriter::~TTextWriter() { Abandon(); }

bool TTextWriter::Create(const std::string& path)
{
    Abandon();
    fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd_.IsOpen())
        return false;
    buf_.resize(kBufferSize);
    used_ = 0;
    return true;
}

void TTextWriter::Flush()
{
    if (!WriteFull(fd_.Get(), buf_.data(), used_))
        RaiseIoError(errno);
    used_ = 0;
}

void TTextWriter::WriteLine(std::string_view line)
{
    size_t need = line.size() + 2;
    if (used_ + need > buf_.size()) {
        Flush();
        // Flush has emptied the buffer, so only the line itself must fit: 300000 bytes grow it to
        // 300002.
        if (need > buf_.size())
            buf_.resize(need);
    }
    std::memcpy(buf_.data() + used_, line.data(), line.size());
    used_ += line.size();
    buf_[used_++] = '\r';
    buf_[used_++] = '\n';
}

void TTextWriter::Close()
{
    if (!fd_.IsOpen())
        return;
    // If this raises, the file stays open until Abandon, Create or the destructor closes it.
    Flush();
    if (int err = fd_.Close())
        RaiseIoError(err);
}

void TTextWriter::Abandon()
{
    fd_.Reset();
    used_ = 0;
}
