/*
 * Gathers report text in memory and writes it out in blocks of at least 64 KiB; Close must end the
 * use, as it writes the rest.
 */
#include "app/ReportFile.h"

#include "platform/Exceptions.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kFlushSize = 1 << 16;

[[noreturn]] void RaiseReportError(int err) { throw Exception("I/O error " + std::to_string(err)); }

}  // namespace

TReportFile::TReportFile(const std::string& path)
{
    fd_.Reset(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!fd_.IsOpen())
        RaiseReportError(errno);
}

void TReportFile::Put(std::string_view text)
{
    buffer_.append(text);
    if (buffer_.size() >= kFlushSize)
        Flush();
}

void TReportFile::Close()
{
    Flush();
    // Released first, so the handle does not close the same descriptor again, even when this close
    // fails and throws.
    int fd = fd_.Release();
    if (::close(fd) != 0)
        RaiseReportError(errno);
}

void TReportFile::Flush()
{
    if (!WriteFull(fd_.Get(), buffer_.data(), buffer_.size()))
        RaiseReportError(errno);
    buffer_.clear();
}
