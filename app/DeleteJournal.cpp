#include "app/DeleteJournal.h"

#include "platform/AppFiles.h"
#include "platform/FileHandle.h"
#include "platform/Hex.h"
#include "platform/PathUtil.h"
#include "platform/Trash.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char kHeader[] = "Pairsift delete journal 1";
// Stands for an empty field, which would otherwise vanish between two spaces.
// Percent-encoded paths never are a lone "-": they are absolute.
const char kNone[] = "-";

const char* ModeWord(TDeleteMode mode)
{
    switch (mode) {
    case dmPermanent: return "permanent";
    case dmTrash: return "trash";
    case dmDupeFolder: return "dupe";
    }
    return "trash";
}

bool ModeOfWord(const std::string& word, TDeleteMode& mode)
{
    for (TDeleteMode m : {dmPermanent, dmTrash, dmDupeFolder})
        if (word == ModeWord(m)) {
            mode = m;
            return true;
        }
    return false;
}

// Paths are the kernel's bytes; encoded, they hold no space, line feed or
// other byte that could break a line of the journal apart.
std::string Encode(const std::string& bytes) { return bytes.empty() ? std::string(kNone) : PercentEncodePath(bytes); }

bool Decode(const std::string& text, std::string& bytes)
{
    bytes.clear();
    if (text == kNone)
        return true;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        int hi = i + 1 < text.size() ? HexDigitValue(text[i + 1]) : -1;
        int lo = i + 2 < text.size() ? HexDigitValue(text[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        bytes += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return true;
}

std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::istringstream in(line);
    std::string w;
    while (in >> w)
        words.push_back(w);
    return words;
}

std::string BatchLine(TDeleteMode mode)
{
    return std::string("batch ") + ModeWord(mode) + " " + std::to_string(static_cast<long long>(::time(nullptr))) + "\n";
}

std::string MoveLine(int number, const TJournalEntry& e)
{
    return "move " + std::to_string(number) + " " + Encode(e.Origin) + " " + Encode(e.Destination) + " " +
           Encode(e.InfoPath) + "\n";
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
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (!WriteFull(fd, text.data(), text.size()) || ::fdatasync(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        errno = error;
        return -1;
    }
    SyncFolderOf(path);
    return fd;
}

}  // namespace

TDeleteJournal::TDeleteJournal(std::string path) : path_(std::move(path)) {}

TDeleteJournal::~TDeleteJournal() { EndBatch(); }

std::string TDeleteJournal::DefaultPath() { return ProgramFilePath(".JNL"); }

bool TDeleteJournal::BeginBatch(TDeleteMode mode)
{
    EndBatch();
    lastEntry_ = 0;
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
    size_ = text.size();
    return true;
}

bool TDeleteJournal::Append(const std::string& line, bool sync)
{
    if (fd_ < 0)
        return false;
    if (WriteFull(fd_, line.data(), line.size()) && (!sync || ::fdatasync(fd_) == 0)) {
        size_ += line.size();
        return true;
    }
    // A torn line would spoil the one after it: cut back to the last whole line.
    int error = errno;
    if (::ftruncate(fd_, off_t(size_)) != 0 || ::lseek(fd_, off_t(size_), SEEK_SET) < 0) {
        ::close(fd_);
        fd_ = -1;
    }
    errno = error;
    return false;
}

bool TDeleteJournal::RecordMove(const std::string& origin, const std::string& destination, const std::string& infoPath)
{
    TJournalEntry entry{origin, destination, infoPath, false};
    auto now = std::chrono::steady_clock::now();
    bool sync = lastEntry_ == 0 || now - lastSync_ >= kSyncInterval;
    if (!Append(MoveLine(lastEntry_ + 1, entry), sync))
        return false;
    if (sync)
        lastSync_ = now;
    ++lastEntry_;
    stateKnown_ = true;
    state_ = TJournalState::Moves;
    return true;
}

void TDeleteJournal::RecordDone()
{
    if (lastEntry_ > 0)
        Append("done " + std::to_string(lastEntry_) + "\n", false);
}

void TDeleteJournal::EndBatch()
{
    if (fd_ >= 0) {
        ::fdatasync(fd_);
        ::close(fd_);
        fd_ = -1;
    }
}

bool TDeleteJournal::WriteWhole(const std::string& text)
{
    int fd = WriteReplacing(path_, text);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

TJournalBatch TDeleteJournal::Load() const
{
    TJournalBatch batch;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    std::string text;
    if (fd >= 0) {
        TFileHandle handle(fd);
        char buf[65536];
        ssize_t n;
        while ((n = ReadSome(fd, buf, sizeof buf)) > 0)
            text.append(buf, size_t(n));
    }
    std::vector<TJournalEntry> entries;
    std::vector<int> numbers;
    bool headerSeen = false, batchSeen = false;
    size_t pos = 0;
    for (;;) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            break;  // a last line without its line feed was torn by a crash
        const std::vector<std::string> w = Words(text.substr(pos, end - pos));
        pos = end + 1;
        if (!headerSeen) {
            if (text.compare(0, sizeof kHeader - 1, kHeader) != 0 || end != sizeof kHeader - 1)
                break;  // not a journal of ours: nothing in it is acted on
            headerSeen = true;
            continue;
        }
        if (w.size() == 3 && w[0] == "batch" && ModeOfWord(w[1], batch.Mode)) {
            batchSeen = true;
        } else if (batchSeen && w.size() == 5 && w[0] == "move") {
            TJournalEntry e;
            if (Decode(w[2], e.Origin) && Decode(w[3], e.Destination) && Decode(w[4], e.InfoPath) && !e.Origin.empty() &&
                !e.Destination.empty()) {
                entries.push_back(e);
                numbers.push_back(std::atoi(w[1].c_str()));
            }
        } else if (batchSeen && w.size() == 2 && w[0] == "done") {
            const int number = std::atoi(w[1].c_str());
            for (size_t i = entries.size(); i-- > 0;)
                if (numbers[i] == number) {
                    entries[i].Done = true;
                    break;
                }
        }
    }
    if (!batchSeen)
        return batch;
    // A move retried under another name leaves an entry for each try; the
    // last one is where the file went, or was meant to go.
    for (size_t i = 0; i < entries.size(); ++i) {
        bool later = false;
        for (size_t j = i + 1; j < entries.size() && !later; ++j)
            later = entries[j].Origin == entries[i].Origin;
        if (!later)
            batch.Entries.push_back(entries[i]);
    }
    if (batch.Mode == dmPermanent)
        batch.State = TJournalState::Permanent;
    else
        batch.State = batch.Entries.empty() ? TJournalState::Empty : TJournalState::Moves;
    return batch;
}

TJournalState TDeleteJournal::State() const
{
    if (!stateKnown_) {
        state_ = Load().State;
        stateKnown_ = true;
    }
    return state_;
}

bool TDeleteJournal::Replace(TDeleteMode mode, const std::vector<TJournalEntry>& entries)
{
    EndBatch();
    if (entries.empty())
        return Clear();
    std::string text = std::string(kHeader) + "\n" + BatchLine(mode);
    int number = 0;
    for (const TJournalEntry& e : entries) {
        text += MoveLine(++number, e);
        if (e.Done)
            text += "done " + std::to_string(number) + "\n";
    }
    stateKnown_ = false;
    return WriteWhole(text);
}

bool TDeleteJournal::Clear()
{
    EndBatch();
    stateKnown_ = true;
    state_ = TJournalState::Empty;
    if (::unlink(path_.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolderOf(path_);
    return true;
}
