#pragma once
// The cheap first look at a file that sorts a key group's files into buckets
// before any full comparison: the bytes of the first block XOR-folded onto 16
// bytes. Equal files always share it; unequal files usually do not.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

class TFolderHandles;
struct TFileTime;
struct stat;

constexpr size_t kSignatureBlock = 4096;
constexpr size_t kSignatureBytes = 16;

struct TSignature {
    uint8_t Fold[kSignatureBytes] = {};
};

// XORs byte i of data into fold[i mod 16].
void FoldBytes(const unsigned char* data, size_t length, TSignature& signature);
// 32 uppercase hexadecimal digits, byte 0 first.
std::string SignatureText(const TSignature& signature);

// The signature of the file at path; 32 "0" when it cannot be opened or read.
std::string FileSignature(const std::string& path);

// What a file's modified and change times were when it was looked at. A
// file read in several reads is one version of it only if its stamp (and
// length) did not move from before its first read to after its last: a write
// in between, even of the same length, moves its times.
uint64_t ChangeStamp(const struct stat& st);

// The reason a file was left out of the comparison: an errno, or one of these.
constexpr int kChangedError = 0;  // no longer what the scan saw: other length, kind or times
constexpr int kShortError = -1;   // reads shorter than the length it claims, unchanged otherwise
// The words for such a reason.
std::string ProbeErrorText(int error);
// After a read that ended before expectedSize bytes: kShortError when the
// file open at fd is still a regular file of that length whose times did not
// move (against stamp and modified, each if given), else kChangedError. The
// files of /sys claim a length that reading them never reaches.
int EarlyEndError(int fd, uint64_t expectedSize, const uint64_t* stamp, const TFileTime* modified);

// What the signature read learnt about one file.
struct TFileProbe {
    bool Readable = false;  // opened, of the expected length, first block read
    // Why not Readable: the errno of the failed call, or kChangedError or
    // kShortError.
    int Error = 0;
    // Device, inode and change stamp, known only for files longer than one
    // block: a shorter file is read whole here, so its names need no
    // identity, and no later read can mix its bytes with another version's.
    bool Identified = false;
    dev_t Device = 0;
    ino_t Inode = 0;
    uint64_t Stamp = 0;
    TSignature Signature;
};

// Opens the file read-only, checks that its length is still expectedSize and
// reads its first min(expectedSize, 4096) bytes into head, which must hold
// kProbeBuffer bytes. A file that cannot be read, or whose length changed
// since the scan, comes back not Readable: it can equal no other file.
constexpr size_t kProbeBuffer = kSignatureBlock + 1;
// folders (if not null) opens the file relative to its held folder, taking
// a handle on the folder if hold is true (see TFolderHandles::Open).
// modified (if not null) is the modified time the scan saw, which a file that
// reads short must still have to be called short rather than changed.
TFileProbe ProbeFile(const std::string& path, uint64_t expectedSize, unsigned char* head,
                     TFolderHandles* folders = nullptr, bool hold = false, const TFileTime* modified = nullptr);

// What a ring's chain of open, read and close (see TReadRing) gave for a
// file of 1 to 4096 bytes whose read asked for expectedSize + 1 bytes into
// its head buffer, taken as ProbeFile takes its own calls. False when that
// settles nothing (not run, a short read, a passing lack of handles or
// memory): ProbeFile must then look at the file itself.
struct TRingRead;
bool TakeRingProbe(const TRingRead& read, uint64_t expectedSize, TFileProbe& probe);

// Opens a file for the comparison reads: read-only, never through a symbolic
// link, whatever the length of its path. -1 with errno when it cannot be
// opened. Running out of file handles says nothing about the file: that is
// waited out a few times and then raised as an Exception, never returned.
int OpenForCompare(const std::string& path, TFolderHandles* folders = nullptr, bool hold = false);
// Files opened to read their bytes (for a signature or a comparison) by
// this process so far: lets tests see which files a scan read.
uint64_t ContentFilesOpened();
// Reads exactly length bytes at offset; false on an error, with errno set,
// or on an early end, with errno 0.
bool ReadExactly(int fd, unsigned char* into, size_t length, uint64_t offset);
