#pragma once
// Giving back the space of a file whose bytes another file (the kept copy)
// already holds, while every name stays: either the name becomes a hard link
// to the kept copy, or the file keeps its inode and only its extents become
// shared with the kept copy's. Neither ever leaves a name missing, deletes
// before linking, copies, or falls back to some other kind of link.
//
// Each call looks at both files again just before it acts and refuses, with
// a reason in a few words, what it cannot do without losing something; a
// refusal leaves both files and their folders as they were.
#include <cstdint>
#include <string>
#include <sys/types.h>

// What the caller saw of a file when it decided to replace it. The file is
// replaced only while its name still leads to this very file, unchanged.
struct TFileIdentity {
    dev_t Device = 0;
    ino_t Inode = 0;
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // modified time, nanoseconds since the epoch
};

// The identity of the file at path, not following a final symbolic link;
// false with errno when it cannot be read.
bool ReadFileIdentity(const std::string& path, TFileIdentity& identity);

enum class TReplaceStatus {
    Replaced,     // done
    NothingToDo,  // already the same file, or already nothing left to share
    Refused,      // left as it was; Reason says why
};

struct TReplaceResult {
    TReplaceStatus Status = TReplaceStatus::Refused;
    int Error = 0;       // errno behind a refusal, when a call failed (else 0)
    std::string Reason;  // why it was refused or why there was nothing to do
    // Hard link: the replaced file's size when the name was its last link
    // (so its blocks are free once nobody holds it open), else 0.
    // Shared extents: the bytes the kernel found equal and now shares.
    uint64_t Bytes = 0;
    bool Ok() const { return Status == TReplaceStatus::Replaced; }
};

// Makes target a hard link to kept. The kept copy is linked to a temporary
// unique name in target's folder and that name is renamed over target, so
// target names a complete file at every moment; the temporary name is
// removed on any failure. Refused: target not the file of `expected`, or not
// a regular file; kept not a regular file; the two on different file systems
// (or mounts); either open for writing by some process (writes into the
// replaced file would be lost, and the kept copy's bytes are about to stand
// for both); the kept copy at its file system's link limit. Target and kept
// already one file: NothingToDo. The name takes the kept copy's owner, mode
// and times. With keptExpected, the kept copy must still be that file too.
TReplaceResult ReplaceWithHardLink(const std::string& target, const TFileIdentity& expected, const std::string& kept,
                                   const TFileIdentity* keptExpected = nullptr);

// Shares target's extents with kept's through the kernel's deduplication
// (FIDEDUPERANGE), which compares the bytes under its own lock and shares
// nothing that differs; never a clone, never a copy. Target keeps its inode,
// owner, mode, times and extended attributes. Replaced only when the whole
// length was found equal and shared. Refused: target not the file of
// `expected`; either not a regular file; other file systems; sizes differ;
// the bytes differ ("the bytes differ", Error 0); the file system cannot
// share extents; no permission (the kernel wants target writable by us or
// ours). Target and kept one file, or empty: NothingToDo.
// Where a large file differs only in a later part, the equal part before it
// may already be shared when the refusal comes; its bytes are unchanged.
// With keptExpected, the kept copy must still be that file too.
TReplaceResult ShareExtentsWith(const std::string& target, const TFileIdentity& expected, const std::string& kept,
                                const TFileIdentity* keptExpected = nullptr);

struct TExtentSharingProbe {
    bool CanShare = false;
    int Error = 0;
    std::string FileSystem;  // the file system's type name, e.g. "btrfs", "ext4"
    std::string Reason;      // why not (empty when CanShare)
};

// Whether the file system holding folder can share extents between files,
// asked before anything is replaced there. Tried for real on two unnamed
// files in folder (O_TMPFILE: nothing is ever seen or left behind), since
// a file system may know the call yet lack the feature (XFS made without
// reflink). Needs write permission on folder; without it, or without unnamed
// files, the answer is no, with the reason.
TExtentSharingProbe ProbeExtentSharing(const std::string& folder);

// Whether some process has the file open for writing (or writably mapped);
// fd must be open read-only (its lease signal is set to SIGURG).
// Asked through a read lease, which the kernel grants only while nobody
// writes the file; where leases are not available (not our file and no
// CAP_LEASE, leases switched off, a file system without them) by looking
// through every process's open descriptors in /proc. Processes of other
// PID namespaces, and a writable mapping whose descriptor was closed, cannot
// be seen that way. Returns 1 (open for writing),
// 0 (not), or -1 with reason when it could not be told.
int OpenForWriting(int fd, std::string& reason);

// The /proc look alone: 1, 0, or -1 with reason (a process whose descriptors
// could not be read).
int OpenForWritingByProcScan(dev_t device, ino_t inode, std::string& reason);
