#pragma once
// Keeps the first bytes that the signature reads of one key group took, so
// that a small file, which its signature read holds whole, is compared from
// them and never opened again. The first bytes stay in memory up to a
// budget; beyond it they go to a scratch file in the work folder, which has
// no name (it vanishes with the process) and is read back one bucket at a
// time. A head that could not be kept is simply not there: its file is then
// read again when compared, as if no store existed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class THeadStore {
public:
    static constexpr uint64_t kNone = UINT64_MAX;

    // folder: where the scratch file goes; empty keeps heads in memory only.
    // memoryBytes: heads kept in memory before any go to the scratch file.
    THeadStore(std::string folder, size_t memoryBytes);
    ~THeadStore();
    THeadStore(const THeadStore&) = delete;
    THeadStore& operator=(const THeadStore&) = delete;

    // Forgets every head kept (a new key group begins).
    void Clear();
    // Gives the scratch file and its handle back; the next spill makes a new one.
    void CloseScratch();

    // Keeps len bytes; returns where, or kNone when they could not be kept.
    // Only with maySpill may they go to the scratch file once memory is full.
    uint64_t Keep(const unsigned char* data, size_t len, bool maySpill);
    // The bytes kept at at when they are in memory, else null.
    const unsigned char* InMemory(uint64_t at) const;
    // Copies the len bytes kept at at into into; false when they are lost
    // (the scratch file could not be written or read back). Safe to call from
    // several threads at once while nothing is being kept.
    bool Fetch(uint64_t at, size_t len, unsigned char* into) const;

    // Bytes that went to the scratch file since the last Clear.
    uint64_t Spilled() const { return written_ + pending_.size(); }

private:
    bool OpenScratch();
    bool Flush();

    std::string folder_;
    size_t memoryBytes_;
    std::vector<unsigned char> memory_;
    std::vector<unsigned char> pending_;  // spilled, not yet written
    uint64_t written_ = 0;                // bytes of the scratch file that hold heads
    int fd_ = -1;
    bool failed_ = false;  // no more spilling until the next Clear
};
