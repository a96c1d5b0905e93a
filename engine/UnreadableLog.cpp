#include "engine/UnreadableLog.h"

#include <cstring>

void TUnreadableLog::Add(std::string path, std::string reason, bool folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++count_;
    if (folder)
        ++folders_;
    if (kept_.size() < kKept)
        kept_.push_back(TUnreadable{std::move(path), std::move(reason), folder});
}

void TUnreadableLog::AddErrno(std::string path, int err, bool folder)
{
    Add(std::move(path), std::strerror(err), folder);
}

void TUnreadableLog::Merge(const TUnreadableLog& other)
{
    if (&other == this)
        return;
    std::vector<TUnreadable> theirs;
    int64_t count, folders;
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        theirs = other.kept_;
        count = other.count_;
        folders = other.folders_;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    count_ += count;
    folders_ += folders;
    for (auto& u : theirs) {
        if (kept_.size() >= kKept)
            break;
        kept_.push_back(std::move(u));
    }
}

void TUnreadableLog::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    count_ = folders_ = 0;
    kept_.clear();
}

int64_t TUnreadableLog::Count() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return count_;
}

int64_t TUnreadableLog::FolderCount() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return folders_;
}

std::vector<TUnreadable> TUnreadableLog::Kept() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return kept_;
}
