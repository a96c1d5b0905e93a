/*
 * Appends one text line per move or replacement before the caller touches the file, and reads
 * those lines back so that an undo can find where the files went. A batch starts with BeginBatch,
 * which takes the lock and swaps in a new file holding a header and a batch line. RecordMove or
 * RecordReplace then runs before a change and RecordDone after it, until EndBatch syncs, closes
 * and unlocks. The open descriptor, the count of whole bytes and the last entry number carry the
 * batch from call to call. Read parses the file, or just its start or end, for Load, State and
 * BeginBatch. The free functions at the end judge an entry by its paths and remove .trashinfo
 * files whose move never took place.
 */
#include "removal/DeleteJournal.h"

#include "platform/AppFiles.h"
#include "platform/DupeFolder.h"
#include "platform/FileHandle.h"
#include "platform/Hex.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"
#include "platform/Volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Read compares the whole first line with this text, and the match decides how many words a move
// line must have. A change in the layout of the lines needs a new header, or old files would be
// parsed by the new rules.
const char kHeader[] = "Pairsift delete journal 2";
// Journals written before entries said what the moved file is; still read.
const char kHeaderFirst[] = "Pairsift delete journal 1";
// Stands for an empty field, which would otherwise vanish between two spaces.
// Percent-encoded paths never are a lone "-": they are absolute.
const char kNone[] = "-";

// These words are part of the file format: renaming one makes the batch line of existing journals
// unreadable.
const char* ModeWord(TDeleteMode mode)
{
    switch (mode) {
    case dmPermanent:
        return "permanent";
    case dmTrash:
        return "trash";
    case dmDupeFolder:
        return "dupe";
    case dmHardLink:
        return "link";
    case dmReflink:
        return "reflink";
    }
    return "trash";
}

// Searches through ModeWord, so writing and reading cannot drift apart. A new mode has to be added
// to this list as well as to the switch, or its batches are written but never recognised. mode is
// left alone when no word matches.
bool ModeOfWord(const std::string& word, TDeleteMode& mode)
{
    for (TDeleteMode m : {dmPermanent, dmTrash, dmDupeFolder, dmHardLink, dmReflink})
        if (word == ModeWord(m)) {
            mode = m;
            return true;
        }
    return false;
}

// Paths are the kernel's bytes; encoded, they hold no space, line feed or
// other byte that could break a line of the journal apart.
std::string Encode(const std::string& bytes) { return bytes.empty() ? std::string(kNone) : PercentEncodePath(bytes); }

// Reverses Encode: a lone "-" gives an empty string, and "a%20b" gives "a b". On false, bytes may
// hold the part decoded so far, so the caller must drop it. Text without a percent sign is copied
// in one go, which spares the byte loop for plain paths.
bool Decode(const char* text, size_t len, std::string& bytes)
{
    bytes.clear();
    if (len == 1 && text[0] == '-')
        return true;
    const char* percent = static_cast<const char*>(std::memchr(text, '%', len));
    if (!percent) {
        bytes.assign(text, len);
        return true;
    }
    bytes.reserve(len);
    bytes.assign(text, size_t(percent - text));
    for (size_t i = size_t(percent - text); i < len; ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // The bounds are tested before each digit is read, because text is a slice with no
        // terminator of its own. A cut "%4" at the end gives -1 for the second digit and fails the
        // whole field.
        int hi = i + 1 < len ? HexDigitValue(text[i + 1]) : -1;
        int lo = i + 2 < len ? HexDigitValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// A view into the buffer being parsed, not a copy: it is valid only while that buffer stays alive
// and unchanged. Read keeps the file's text untouched during its loop for this reason.
struct TWord {
    const char* Text;
    size_t Len;
    bool Is(const char* word) const { return Len == std::strlen(word) && std::memcmp(Text, word, Len) == 0; }
    std::string Str() const { return std::string(Text, Len); }
};

// Splits a line at blanks without copying it.
void SplitWords(const char* begin, const char* end, std::vector<TWord>& words)
{
    words.clear();
    const char* p = begin;
    while (p < end) {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        const char* start = p;
        while (p < end && *p != ' ' && *p != '\t' && *p != '\r')
            ++p;
        if (p > start)
            words.push_back({start, size_t(p - start)});
    }
}

// Accepts digits alone, with no sign or blank, and sets value only on success. The largest 64-bit
// value, 18446744073709551615, has 20 digits, hence the length limit.
bool Number(const TWord& w, uint64_t& value, unsigned base = 10)
{
    if (w.Len == 0 || w.Len > 20)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < w.Len; ++i) {
        // A character below '0' wraps to a huge unsigned number, so the single test against base
        // refuses it too. The second test asks whether v * base + digit would overflow before it
        // is computed.
        const unsigned digit = unsigned(w.Text[i] - '0');
        if (digit >= base || v > (UINT64_MAX - digit) / base)
            return false;
        v = v * base + digit;
    }
    value = v;
    return true;
}

std::string BatchLine(TDeleteMode mode)
{
    return std::string("batch ") + ModeWord(mode) + " " + std::to_string(static_cast<long long>(::time(nullptr))) +
           "\n";
}

// Permission bits are written the way chmod shows them, so 0755 becomes "755". Read has to parse
// these fields with base 8.
std::string Octal(unsigned mode)
{
    char text[16];
    std::snprintf(text, sizeof text, "%o", mode);
    return text;
}

// Gives 5 words without an identity and 12 with one. Read checks these exact counts, so a field
// added here must be added there too. Encode turns an empty InfoPath or Volume into "-", which
// keeps the later fields in their positions.
std::string MoveLine(int number, const TJournalEntry& e)
{
    std::string line = "move " + std::to_string(number) + " " + Encode(e.Origin) + " " + Encode(e.Destination) + " " +
                       Encode(e.InfoPath);
    if (e.HasIdentity)
        line += " " + std::to_string(e.Device) + " " + std::to_string(e.Inode) + " " + std::to_string(e.Size) + " " +
                std::to_string(static_cast<long long>(e.MtimeSeconds)) + " " + std::to_string(e.MtimeNanoseconds) +
                " " + Octal(e.FolderMode) + " " + Encode(e.Volume);
    return line + "\n";
}

// Gives 19 words in a fixed order that Read picks apart by index. There is no InfoPath here, so
// the device is word 4 counted from zero, where a move line has its .trashinfo.
std::string ReplaceLine(int number, const TJournalEntry& e)
{
    return "replace " + std::to_string(number) + " " + Encode(e.Origin) + " " + Encode(e.Destination) + " " +
           std::to_string(e.Device) + " " + std::to_string(e.Inode) + " " + std::to_string(e.Size) + " " +
           std::to_string(static_cast<long long>(e.MtimeSeconds)) + " " + std::to_string(e.MtimeNanoseconds) + " " +
           std::to_string(static_cast<long long>(e.AtimeSeconds)) + " " + std::to_string(e.AtimeNanoseconds) + " " +
           std::to_string(e.Uid) + " " + std::to_string(e.Gid) + " " + Octal(e.FileMode) + " " +
           std::to_string(e.KeptInode) + " " + std::to_string(static_cast<long long>(e.KeptMtimeSeconds)) + " " +
           std::to_string(e.KeptMtimeNanoseconds) + " " + Octal(e.FolderMode) + " " + Encode(e.Volume) + "\n";
}

std::string EntryLine(int number, const TJournalEntry& e)
{
    return e.Replacement ? ReplaceLine(number, e) : MoveLine(number, e);
}

// Makes a rename or a new file in the folder survive a crash.
void SyncFolderOf(const std::string& path)
{
    std::string folder(DirName(path));
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Writes text to a fresh file beside path and puts it in path's place, so a
// crash leaves either the old journal or the new one, never half of one.
// Returns the new file's descriptor (open for writing at its end) or -1.
int WriteReplacing(const std::string& path, const std::string& text)
{
    const std::string temp = path + ".new";
    // O_TRUNC empties a temporary file left by an earlier crash. The descriptor follows the file
    // through the rename, so later writes to it land in the journal under its final name.
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (!WriteFull(fd, text.data(), text.size()) || ::fdatasync(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        // close and unlink may overwrite errno, so the cause of the failure is saved across the
        // cleanup.
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return -1;
    }
    SyncFolderOf(path);
    return fd;
}

bool EndsWith(const std::string& text, const std::string& tail)
{
    // The length test must come first: without it the unsigned subtraction would wrap when tail is
    // longer than text.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool PlainName(const std::string& name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A path the journal may name: absolute, without "." or ".." parts that
// could lead out of the folder it seems to be in.
bool CleanAbsolute(const std::string& path)
{
    // A zero byte would end the path early in system calls, which would then act on another name
    // than the one checked here.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos)
        return false;
    size_t pos = 1;
    // The bound includes path.size() so that a trailing slash yields an empty last part and is
    // refused. "/a/b" passes, while "/a//b", "/a/" and "/" fail.
    while (pos <= path.size()) {
        size_t next = path.find('/', pos);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(pos, next - pos);
        if (part.empty() || part == "." || part == "..")
            return false;
        pos = next + 1;
    }
    return true;
}

}  // namespace

TDeleteJournal::TDeleteJournal(std::string path) : path_(std::move(path)) {}

TDeleteJournal::~TDeleteJournal()
{
    EndBatch();
    Release();
}

std::string TDeleteJournal::DefaultPath() { return ProgramFilePath(".JNL"); }

bool TDeleteJournal::Acquire()
{
    heldElsewhere_ = false;
    if (lockFd_ >= 0)
        return true;
    // The lock lives in a file of its own, never removed: the journal itself
    // is replaced by a rename, which would leave a lock on the old file.
    const std::string lockPath = path_ + ".lock";
    int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // flock locks belong to the open file: a second object of this process
    // is refused as another process would be.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means that somebody else holds the lock; other errors leave the flag
        // false so the caller can tell the two cases apart. errno is read before close can change
        // it.
        heldElsewhere_ = errno == EWOULDBLOCK;
        ::close(fd);
        return false;
    }
    lockFd_ = fd;
    return true;
}

void TDeleteJournal::Release()
{
    if (lockFd_ >= 0) {
        ::close(lockFd_);  // gives the lock back
        lockFd_ = -1;
    }
}

bool TDeleteJournal::BeginBatch(TDeleteMode mode)
{
    // Closing first leaves fd_ at -1. If the lock is then refused, or the mode is permanent,
    // RecordMove and RecordReplace fail at their first check.
    CloseFile();
    // Numbering restarts with the new file, and a zero here also makes AppendEntry sync the first
    // entry at once.
    lastEntry_ = 0;
    volumes_.clear();
    if (!Acquire()) {
        // Another window's journal is left as it is; without the lock this
        // batch writes nothing, so it moves nothing.
        stateKnown_ = false;
        return false;
    }
    // Only the last moves of a batch can have been cut off by a crash.
    RemovePhantomTrashInfo(Read(TReadPart::Tail));
    stateKnown_ = true;
    const std::string text = std::string(kHeader) + "\n" + BatchLine(mode);
    if (mode == dmPermanent) {
        // Only the mark is written: a file deleted for good leaves nothing to record.
        state_ = WriteWhole(text) ? TJournalState::Permanent : TJournalState::Empty;
        if (state_ == TJournalState::Empty)
            Clear();  // an older batch must not pose as the last delete
        return state_ == TJournalState::Permanent;
    }
    state_ = TJournalState::Empty;
    fd_ = WriteReplacing(path_, text);
    if (fd_ < 0) {
        Clear();
        return false;
    }
    // Append cuts back to this length after a failed write, so it has to start at the end of the
    // header and batch line.
    size_ = text.size();
    return true;
}

bool TDeleteJournal::Append(const std::string& line, bool sync)
{
    if (fd_ < 0)
        return false;
    // size_ grows only once the line is written and, if asked for, synced. A line whose sync
    // failed is therefore cut off again, and the file does not hold an entry the caller was told
    // had failed.
    if (WriteFull(fd_, line.data(), line.size()) && (!sync || ::fdatasync(fd_) == 0)) {
        size_ += line.size();
        return true;
    }
    // A torn line would spoil the one after it: cut back to the last whole line.
    int error = errno;
    // With size_ at 200 and 60 bytes of a line written, the file goes back from 260 to 200. The
    // seek is needed because truncating does not move the write offset: the next line would start
    // at 260 and leave a gap of zero bytes. If either call fails the batch is closed, and later
    // records are refused.
    if (::ftruncate(fd_, off_t(size_)) != 0 || ::lseek(fd_, off_t(size_), SEEK_SET) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
    errno = error;
    return false;
}

std::string TDeleteJournal::VolumeOf(const std::string& folder, uint64_t device)
{
    // The mount point is looked up once per device and batch, not once per file. The cache is
    // emptied in BeginBatch, since mounts can change between batches.
    auto found = volumes_.find(device);
    if (found != volumes_.end())
        return found->second;
    std::string volume = MountPointOf(folder);
    volumes_.emplace(device, volume);
    return volume;
}

bool TDeleteJournal::RecordMove(const std::string& origin, const std::string& destination, const std::string& infoPath)
{
    if (fd_ < 0)
        return false;
    TJournalEntry entry;
    entry.Origin = origin;
    entry.Destination = destination;
    entry.InfoPath = infoPath;
    struct stat st;
    // lstat describes a symbolic link itself rather than its target, because a rename moves the
    // link. This has to run while the file is still at origin.
    if (::lstat(origin.c_str(), &st) != 0)
        return false;
    Describe(entry, st, origin);
    return AppendEntry(MoveLine(lastEntry_ + 1, entry));
}

// Fills the identity fields from the caller's lstat result, so that the entry describes one single
// look at the file. RecordMove and RecordReplace share it.
void TDeleteJournal::Describe(TJournalEntry& entry, const struct stat& st, const std::string& path)
{
    entry.HasIdentity = true;
    entry.Device = uint64_t(st.st_dev);
    entry.Inode = uint64_t(st.st_ino);
    entry.Size = uint64_t(st.st_size);
    entry.MtimeSeconds = int64_t(st.st_mtim.tv_sec);
    entry.MtimeNanoseconds = long(st.st_mtim.tv_nsec);
    const std::string folder(DirName(path));
    struct stat folderSt;
    // stat follows links here, since the real folder's permissions are wanted. The mask drops the
    // file type bits; if the call fails, FolderMode stays 0.
    if (::stat(folder.c_str(), &folderSt) == 0)
        entry.FolderMode = unsigned(folderSt.st_mode & 07777);
    // A move is a rename and a replacement stays in place, so the file stays
    // on its device: the volume of its folder is the volume of the entry.
    entry.Volume = VolumeOf(folder, entry.Device);
}

bool TDeleteJournal::AppendEntry(const std::string& line)
{
    auto now = std::chrono::steady_clock::now();
    // A sync flushes the whole file, so it also covers entries that skipped theirs. With entries
    // at 0, 40 and 110 ms, the first syncs, the second does not, and the third puts both itself
    // and the second on disk.
    bool sync = lastEntry_ == 0 || now - lastSync_ >= kSyncInterval;
    if (!Append(line, sync))
        return false;
    if (sync)
        lastSync_ = now;
    // The number advances only after a successful append, so a refused entry's number is used
    // again and RecordDone cannot mark an entry that is not in the file.
    ++lastEntry_;
    stateKnown_ = true;
    state_ = TJournalState::Moves;
    return true;
}

bool TDeleteJournal::RecordReplace(const std::string& path, const std::string& kept)
{
    if (fd_ < 0)
        return false;
    TJournalEntry entry;
    entry.Replacement = true;
    entry.Origin = path;
    entry.Destination = kept;
    struct stat st, keptSt;
    // Both files are examined before anything is appended, and the replaced one has to be seen
    // before the replacement, when its owner, times and mode are lost from the path.
    if (::lstat(path.c_str(), &st) != 0 || ::lstat(kept.c_str(), &keptSt) != 0)
        return false;
    Describe(entry, st, path);
    entry.AtimeSeconds = int64_t(st.st_atim.tv_sec);
    entry.AtimeNanoseconds = long(st.st_atim.tv_nsec);
    entry.Uid = unsigned(st.st_uid);
    entry.Gid = unsigned(st.st_gid);
    entry.FileMode = unsigned(st.st_mode & 07777);
    entry.KeptInode = uint64_t(keptSt.st_ino);
    entry.KeptMtimeSeconds = int64_t(keptSt.st_mtim.tv_sec);
    entry.KeptMtimeNanoseconds = long(keptSt.st_mtim.tv_nsec);
    return AppendEntry(ReplaceLine(lastEntry_ + 1, entry));
}

void TDeleteJournal::RecordDone()
{
    // Refers to the entry by the number AppendEntry last gave out, so it must be called before the
    // next record. Before the first entry there is nothing to mark. A failed append is ignored.
    if (lastEntry_ > 0)
        Append("done " + std::to_string(lastEntry_) + "\n", false);
}

void TDeleteJournal::CloseFile()
{
    // This sync covers what Append left unsynced: the done marks and the entries recorded within
    // the last interval.
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

void TDeleteJournal::EndBatch()
{
    CloseFile();
    Release();
}

bool TDeleteJournal::WriteWhole(const std::string& text)
{
    int fd = WriteReplacing(path_, text);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TJournalBatch TDeleteJournal::Load() const { return Read(TReadPart::Whole); }

TJournalBatch TDeleteJournal::Read(TReadPart part) const
{
    // FirstMove stops at the first entry that parses, which is enough to settle the state. Its
    // result must not be taken for the full list of entries.
    const bool firstMoveOnly = part == TReadPart::FirstMove;
    // The tail holds the last moves; the head is read for its two first lines.
    constexpr size_t kTail = 65536, kHead = 8192;
    TJournalBatch batch;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    if (fd >= 0) {
        TFileHandle handle(fd);
        struct stat st;
        // When fstat fails the size counts as 0, which leads to the plain read to the end of the
        // file; there the size only serves to reserve memory.
        const size_t size = ::fstat(fd, &st) == 0 && st.st_size > 0 ? size_t(st.st_size) : 0;
        // Only a file longer than both pieces together, 73728 bytes, is read in two parts, so head
        // and tail cannot overlap and no entry is seen twice.
        if (part == TReadPart::Tail && size > kHead + kTail) {
            std::string head(kHead, '\0'), tail(kTail, '\0');
            const ssize_t h = ReadFull(fd, head.data(), kHead);
            const ssize_t t = ::pread(fd, tail.data(), kTail, off_t(size - kTail));
            const size_t firstEnd = h > 0 ? head.find('\n') : std::string::npos;
            const size_t secondEnd = firstEnd == std::string::npos ? firstEnd : head.find('\n', firstEnd + 1);
            // The tail nearly always begins in the middle of a line. Everything up to its first
            // line feed is dropped, so parsing resumes at a whole line.
            const size_t tailStart = t > 0 ? tail.find('\n') : std::string::npos;
            if (secondEnd == std::string::npos || tailStart == std::string::npos || t != ssize_t(kTail))
                return batch;
            // The header and batch line are joined to the tail so that the parser below needs no
            // special case. Entry numbers then do not start at 1, and a done mark whose entry lies
            // before the tail finds no match and is ignored.
            text = head.substr(0, secondEnd + 1) + tail.substr(tailStart + 1);
        } else {
            text.reserve(size);
            char buf[65536];
            ssize_t n;
            while ((n = ReadSome(fd, buf, sizeof buf)) > 0) {
                text.append(buf, size_t(n));
                // The state needs the header, the batch line and one move: a
                // few lines are enough unless the first ones cannot be read.
                if (firstMoveOnly &&
                    (text.size() >= (size_t(1) << 20) || std::count(text.begin(), text.end(), '\n') >= 16))
                    break;
            }
        }
    }
    std::vector<TJournalEntry> entries;
    // Entry numbers and origins to the index of their latest entry, so the
    // file is read in one pass however many entries it holds.
    std::unordered_map<uint64_t, size_t> byNumber;
    uint64_t lastNumber = 0;
    std::vector<TWord> w;
    bool headerSeen = false, batchSeen = false;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;  // a last line without its line feed was torn by a crash
        const char* line = text.data() + pos;
        const size_t lineLen = end - pos;
        pos = end + 1;
        if (!headerSeen) {
            if (lineLen == sizeof kHeader - 1 && std::memcmp(line, kHeader, lineLen) == 0)
                batch.Format = 2;
            else if (lineLen == sizeof kHeaderFirst - 1 && std::memcmp(line, kHeaderFirst, lineLen) == 0)
                batch.Format = 1;
            else
                break;  // not a journal of ours: nothing in it is acted on
            headerSeen = true;
            continue;
        }
        SplitWords(line, line + lineLen, w);
        // The third word, the time, is required but not examined. An unknown mode word leaves
        // batchSeen false, so the entries after it are not read.
        if (w.size() == 3 && w[0].Is("batch") && ModeOfWord(w[1].Str(), batch.Mode)) {
            batchSeen = true;
        } else if (batchSeen && w.size() >= 5 && w[0].Is("move")) {
            TJournalEntry e;
            uint64_t number = 0;
            // A line that fails to parse is skipped alone, and reading goes on with the next one.
            // Both paths must be present, since "-" decodes to an empty string.
            if (!Number(w[1], number) || !Decode(w[2].Text, w[2].Len, e.Origin) ||
                !Decode(w[3].Text, w[3].Len, e.Destination) || !Decode(w[4].Text, w[4].Len, e.InfoPath) ||
                e.Origin.empty() || e.Destination.empty())
                continue;
            if (batch.Format >= 2) {
                // Without what identifies the file an entry of this format
                // is not one this program wrote.
                uint64_t seconds = 0, nanoseconds = 0, mode = 0;
                // The ranges are checked before the values are narrowed below: nanoseconds must be
                // under one second and the mode must fit in 07777.
                if (w.size() != 12 || !Number(w[5], e.Device) || !Number(w[6], e.Inode) || !Number(w[7], e.Size) ||
                    !Number(w[8], seconds) || !Number(w[9], nanoseconds) || nanoseconds >= 1000000000 ||
                    !Number(w[10], mode, 8) || mode > 07777 || !Decode(w[11].Text, w[11].Len, e.Volume))
                    continue;
                e.HasIdentity = true;
                e.MtimeSeconds = int64_t(seconds);
                e.MtimeNanoseconds = long(nanoseconds);
                e.FolderMode = unsigned(mode);
            } else if (w.size() != 5) {
                continue;
            }
            // The index is taken before the push, so it is the place the new entry is about to
            // get. A repeated number points to the latest entry.
            byNumber[number] = entries.size();
            lastNumber = number;
            entries.push_back(std::move(e));
            if (firstMoveOnly)
                break;
        } else if (batchSeen && w.size() == 19 && w[0].Is("replace") && batch.Format >= 2) {
            // Same handling as a move, but with owner, access time and kept copy in place of a
            // .trashinfo. The file is described as it was before the replacement.
            TJournalEntry e;
            e.Replacement = true;
            uint64_t number = 0, ms = 0, mns = 0, as = 0, ans = 0, uid = 0, gid = 0, mode = 0, kms = 0, kmns = 0,
                     folderMode = 0;
            if (!Number(w[1], number) || !Decode(w[2].Text, w[2].Len, e.Origin) ||
                !Decode(w[3].Text, w[3].Len, e.Destination) || e.Origin.empty() || e.Destination.empty() ||
                !Number(w[4], e.Device) || !Number(w[5], e.Inode) || !Number(w[6], e.Size) || !Number(w[7], ms) ||
                !Number(w[8], mns) || mns >= 1000000000 || !Number(w[9], as) || !Number(w[10], ans) ||
                ans >= 1000000000 || !Number(w[11], uid) || uid > UINT32_MAX || !Number(w[12], gid) ||
                gid > UINT32_MAX || !Number(w[13], mode, 8) || mode > 07777 || !Number(w[14], e.KeptInode) ||
                !Number(w[15], kms) || !Number(w[16], kmns) || kmns >= 1000000000 || !Number(w[17], folderMode, 8) ||
                folderMode > 07777 || !Decode(w[18].Text, w[18].Len, e.Volume))
                continue;
            e.HasIdentity = true;
            e.MtimeSeconds = int64_t(ms);
            e.MtimeNanoseconds = long(mns);
            e.AtimeSeconds = int64_t(as);
            e.AtimeNanoseconds = long(ans);
            e.Uid = unsigned(uid);
            e.Gid = unsigned(gid);
            e.FileMode = unsigned(mode);
            e.KeptMtimeSeconds = int64_t(kms);
            e.KeptMtimeNanoseconds = long(kmns);
            e.FolderMode = unsigned(folderMode);
            byNumber[number] = entries.size();
            lastNumber = number;
            entries.push_back(std::move(e));
            if (firstMoveOnly)
                break;
        } else if (batchSeen && w.size() == 2 && w[0].Is("done")) {
            uint64_t number = 0;
            if (!Number(w[1], number))
                continue;
            // The mark nearly always follows its own entry.
            if (!entries.empty() && lastNumber == number) {
                entries.back().Done = true;
                continue;
            }
            // Reached when the mark does not follow its own entry, for instance when the line
            // between them could not be parsed.
            auto found = byNumber.find(number);
            if (found != byNumber.end())
                entries[found->second].Done = true;
        }
    }
    // Without a readable header and batch line the result keeps its default state, Empty, and no
    // entries.
    if (!batchSeen)
        return batch;
    // A move retried under another name leaves an entry for each try; the
    // last one is where the file went, or was meant to go.
    std::unordered_map<std::string_view, size_t> byOrigin;
    byOrigin.reserve(entries.size());
    // Later indexes overwrite earlier ones. For moves A to x, B to y, A to z the map ends with A
    // at 2 and B at 1, and the batch receives B to y and then A to z, still in file order.
    for (size_t i = 0; i < entries.size(); ++i)
        byOrigin[entries[i].Origin] = i;
    // The choice is stored in flags first, because the map cannot be consulted once the strings
    // its keys point into start to move.
    std::vector<bool> last(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        last[i] = byOrigin[entries[i].Origin] == i;
    byOrigin.clear();  // its keys point into the entries, which move next
    batch.Entries.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        if (last[i])
            batch.Entries.push_back(std::move(entries[i]));
    if (batch.Mode == dmPermanent)
        batch.State = TJournalState::Permanent;
    else
        batch.State = batch.Entries.empty() ? TJournalState::Empty : TJournalState::Moves;
    return batch;
}

TJournalState TDeleteJournal::State() const
{
    // The answer is kept in mutable members, so even this const method writes to the object on its
    // first call.
    if (!stateKnown_) {
        state_ = Read(TReadPart::FirstMove).State;
        stateKnown_ = true;
    }
    return state_;
}

// Writes the given entries as a fresh batch, numbered again from 1, with their done marks kept. It
// does not take the lock, so the caller should already hold it. An open batch is closed first,
// because its descriptor would go on pointing at the file being replaced.
bool TDeleteJournal::Replace(TDeleteMode mode, const std::vector<TJournalEntry>& entries)
{
    CloseFile();
    if (entries.empty())
        return Clear();
    // Entries read from a journal of the first format keep that format: the
    // new one would claim an identity nobody recorded.
    const bool first = !entries.front().HasIdentity;
    std::string text = std::string(first ? kHeaderFirst : kHeader) + "\n" + BatchLine(mode);
    int number = 0;
    for (const TJournalEntry& e : entries) {
        if (first) {
            // Only the three paths are copied, so HasIdentity stays false and MoveLine writes the
            // five words the first format calls for.
            TJournalEntry plain;
            plain.Origin = e.Origin;
            plain.Destination = e.Destination;
            plain.InfoPath = e.InfoPath;
            text += MoveLine(++number, plain);
        } else {
            text += EntryLine(++number, e);
        }
        if (e.Done)
            text += "done " + std::to_string(number) + "\n";
    }
    // Forgetting the state before the write makes the next State call look at the file itself,
    // whether the write succeeds or not.
    stateKnown_ = false;
    return WriteWhole(text);
}

bool TDeleteJournal::Clear()
{
    CloseFile();
    stateKnown_ = true;
    state_ = TJournalState::Empty;
    // A journal that is already absent counts as cleared. Only the journal is removed; the lock
    // file stays, so a held lock keeps its meaning.
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolderOf(path_);
    return true;
}

// Works from the text of the paths and the current user id, without touching the disk. Only
// dmTrash and dmDupeFolder can give a valid place; in the other modes Valid stays false and Why is
// set.
TJournalPlace PlaceOfEntry(const TJournalEntry& entry, TDeleteMode mode)
{
    TJournalPlace place;
    auto refuse = [&place](const std::string& why) {
        place.Why = why;
        return place;
    };
    const std::string& origin = entry.Origin;
    const std::string& dest = entry.Destination;
    if (!CleanAbsolute(origin) || !CleanAbsolute(dest) || (!entry.InfoPath.empty() && !CleanAbsolute(entry.InfoPath)))
        return refuse("not a path a delete of this program writes");
    if (mode == dmTrash) {
        // For "/mnt/usb/.Trash-1000/files/a.txt" top becomes "/mnt/usb/.Trash-1000" and name
        // "a.txt"; 7 is the length of "/files/". The last match is taken, so a parent folder that
        // is itself called "files" does no harm. A name with a further slash is refused.
        const size_t files = dest.rfind("/files/");
        if (files == std::string::npos || files == 0)
            return refuse("not in a trash's files folder");
        const std::string name = dest.substr(files + 7);
        const std::string top = dest.substr(0, files);
        if (!PlainName(name))
            return refuse("not in a trash's files folder");
        // The .trashinfo path is rebuilt from the destination and must match exactly, so an entry
        // cannot point to the information file of another trash item.
        if (entry.InfoPath != top + "/info/" + name + ".trashinfo")
            return refuse("its .trashinfo is not the one of its trash entry");
        // Three layouts are accepted. With user id 1000, "/mnt/usb/.Trash-1000" has its top folder
        // one level up and "/mnt/usb/.Trash/1000" two levels up, both "/mnt/usb". A folder named
        // "Trash" is the home trash and leaves TrashTopdir empty.
        const std::string base(BaseName(top));
        const std::string uid = std::to_string(::geteuid());
        auto parentOf = [](const std::string& folder) {
            std::string parent(DirName(folder));
            return parent.empty() ? std::string("/") : parent;
        };
        if (base == ".Trash-" + uid) {
            place.TrashTopdir = parentOf(top);
        } else if (base == uid && BaseName(parentOf(top)) == ".Trash") {
            place.TrashTopdir = parentOf(parentOf(top));
        } else if (base != "Trash") {
            return refuse("not in a trash folder");
        }
        place.Top = top;
        place.Volume = entry.Volume.empty() ? place.TrashTopdir : entry.Volume;
    } else if (mode == dmDupeFolder) {
        if (!entry.InfoPath.empty())
            return refuse("a move into the " + std::string(kDupeFolderName) + " folder has no .trashinfo");
        // The path below the Dupe$$$$ folder is the file's path below its
        // volume's top folder.
        const std::string marker = std::string("/") + kDupeFolderName + "/";
        // The folder name may occur more than once in a path, so each occurrence is tried from the
        // left until one fits the origin.
        for (size_t at = dest.find(marker); at != std::string::npos && place.Top.empty();
             at = dest.find(marker, at + 1)) {
            const std::string below = dest.substr(at + marker.size() - 1);
            if (!EndsWith(origin, below) || origin.size() == below.size() + 1)
                continue;
            // For origin "/mnt/d/pics/a.jpg" and destination "/mnt/d/Dupe$$$$/pics/a.jpg", below
            // is "/pics/a.jpg" and volume "/mnt/d". For a file on the root volume the remainder is
            // empty, which stands for "/".
            const std::string volume = origin.substr(0, origin.size() - below.size());
            if (!volume.empty() && !CleanAbsolute(volume))
                continue;
            place.Top = dest.substr(0, at + marker.size() - 1);
            place.Volume = entry.Volume.empty() ? (volume.empty() ? std::string("/") : volume) : entry.Volume;
        }
        if (place.Top.empty())
            return refuse("not in a " + std::string(kDupeFolderName) + " folder at the place of its path");
    } else {
        return refuse("a permanent delete moves nothing");
    }
    place.Valid = true;
    return place;
}

bool TrashInfoNames(const std::string& info, const std::string& origin, const std::string& topdir)
{
    // O_NOFOLLOW refuses a symbolic link as the last part of the path. O_NONBLOCK keeps the open
    // from waiting on a named pipe, which the regular file test then turns away. The size limit
    // bounds the memory taken below.
    TFileHandle handle(::open(info.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (!handle.IsOpen() || ::fstat(handle.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        st.st_size > 65536)
        return false;
    std::string text(size_t(st.st_size), '\0');
    const ssize_t n = ReadFull(handle.Get(), text.data(), text.size());
    if (n < 0)
        return false;
    // The file may have become shorter since fstat; unread bytes would otherwise stay in the text
    // as zeros.
    text.resize(size_t(n));
    size_t pos = 0;
    bool inSection = false;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        // Path counts only inside the [Trash Info] section, and the first one found there decides
        // the answer.
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[Trash Info]";
            continue;
        }
        if (!inSection || line.compare(0, 5, "Path=") != 0)
            continue;
        std::string path;
        if (!Decode(line.data() + 5, line.size() - 5, path) || path.empty())
            return false;
        if (path[0] == '/')
            return path == origin;
        if (topdir.empty())
            return false;
        // A relative Path is joined to the top folder: "/mnt/usb" and "pics/a.jpg" give
        // "/mnt/usb/pics/a.jpg". For "/" no slash is added, since "//pics" would not equal the
        // origin.
        return (topdir == "/" ? "/" : topdir + "/") + path == origin;
    }
    return false;
}

void RemovePhantomTrashInfo(const TJournalBatch& batch)
{
    if (batch.Mode != dmTrash)
        return;
    for (const TJournalEntry& e : batch.Entries) {
        // A done mark proves that the move was made, so its .trashinfo belongs to a real trash
        // item. A missing mark proves nothing, as marks can be lost, which is why the destination
        // is looked at next.
        if (e.Done || e.InfoPath.empty())
            continue;
        const TJournalPlace place = PlaceOfEntry(e, batch.Mode);
        struct stat st;
        // Only a clear "no such file" counts as not arrived. On other errors, such as a denied
        // permission, the .trashinfo stays, because the file may well be there. errno is read
        // right after lstat, before another call can change it.
        if (!place.Valid || ::lstat(e.Destination.c_str(), &st) == 0 || errno != ENOENT)
            continue;
        // The same .trashinfo name may have been taken by another file since then, so its content
        // must still name this entry's origin before it is removed.
        if (TrashInfoNames(e.InfoPath, e.Origin, place.TrashTopdir))
            ::unlink(e.InfoPath.c_str());
    }
}
