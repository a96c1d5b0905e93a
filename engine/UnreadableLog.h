#pragma once
// What a scan could not read: folders the walk could not list, files the
// comparison could not open or read, files that changed under it. Every one
// is counted; the first of them are kept with their reason so that the user
// can be shown which. Safe to add to from several threads.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct TUnreadable {
    std::string Path;    // as the file system gave it
    std::string Reason;  // "Permission denied", "changed since the scan", ...
    bool Folder = false;
};

// The reason given for a file whose length or kind is not what the walk saw.
inline constexpr char kChangedSinceScan[] = "changed since the scan";

class TUnreadableLog {
public:
    static constexpr size_t kKept = 1000;

    void Add(std::string path, std::string reason, bool folder);
    // The reason is strerror(err).
    void AddErrno(std::string path, int err, bool folder);
    // Adds what another log holds (counts and kept entries).
    void Merge(const TUnreadableLog& other);
    void Clear();

    int64_t Count() const;
    int64_t FolderCount() const;
    int64_t FileCount() const { return Count() - FolderCount(); }
    // The first kKept entries, in the order they were added.
    std::vector<TUnreadable> Kept() const;

private:
    mutable std::mutex mutex_;
    int64_t count_ = 0;
    int64_t folders_ = 0;
    std::vector<TUnreadable> kept_;
};
