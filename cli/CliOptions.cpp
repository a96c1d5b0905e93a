/*
 * Turns command line arguments into scan settings and an action, and builds the texts around a
 * run: help, escaped paths, warnings, the summary and a line cut to the terminal's width.
 * Everything goes back to the caller as strings or through the structures passed in; nothing here
 * prints or ends the program. ParseCliOptions has to run first, because the folder checks and the
 * summary read the settings it fills, and ResolveExcludedFolders then rewrites the excluded
 * folders in place. An empty string from the parser or from a check means there is nothing to
 * report.
 */
#include "cli/CliOptions.h"

#include "BuildInfo.h"
#include "engine/ContentCache.h"
#include "engine/UnreadableLog.h"
#include "platform/PathUtil.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <cstring>
#include <cwchar>
#include <utility>
#include <locale.h>
#include <sys/stat.h>
#include <utility>
#include <wchar.h>
#include <unistd.h>

std::string CliUsage()
{
    return "usage: pairsift-cli [--name] [--size] [--date] [--contents] [--no-cache] [-0]\n"
           "                    [--exclude-folder PATH]... [--exclude-name NAME]... [--exclude-ext EXT]...\n"
           "                    [--keep newest|oldest|shortest-path|first] [--keep-in FOLDER]...\n"
           "                    [--trash | --delete | --link | --reflink] [--dry-run] [--journal FILE]\n"
           "                    FOLDER...\n"
           "       pairsift-cli --undo [--journal FILE]\n"
           "       pairsift-cli --help | --version\n";
}

// Starts with the usage text, so the synopsis exists once. The options are spelled out here by
// hand, separately from the parser's own list, so a new option has to be added to CliUsage, to
// this text and to ParseCliOptions.
std::string CliHelp()
{
    return CliUsage() +
           "Finds duplicate files below the FOLDERs and prints each set, one path a line,\n"
           "sets separated by an empty line. Files are duplicates when they agree in\n"
           "every property chosen:\n"
           "  --name                the same name (letter case ignored)\n"
           "  --size                the same size\n"
           "  --date                the same last-modified time\n"
           "  --contents            the same contents, byte for byte (implies --size)\n"
           "Without a choice: --size --contents; a choice replaces that and must include\n"
           "--name or --size.\n"
           "  --no-cache            neither read nor keep the content cache: a content scan\n"
           "                        keeps what it learnt in $XDG_CACHE_HOME/pairsift, so\n"
           "                        files unchanged since are not read again\n"
           "Leaving files out (each option may be given more than once):\n"
           "  --exclude-folder PATH the folder PATH and everything below it\n"
           "  --exclude-name NAME   files named NAME (letter case ignored)\n"
           "  --exclude-ext EXT     files ending in .EXT (with or without the dot,\n"
           "                        letter case ignored)\n"
           "Output:\n"
           "  -0, --null            each path unescaped and ended by a NUL, an extra NUL\n"
           "                        after each set\n"
           "Acting on the sets (an action needs a keep rule; without one the sets are listed):\n"
           "  --keep RULE           keep one file of each set: newest, oldest (last-modified\n"
           "                        time), shortest-path, or first (as listed)\n"
           "  --keep-in FOLDER      keep every file below FOLDER (may be repeated); alone,\n"
           "                        only sets with a file there are acted on\n"
           "  --trash               move the other files to the Trash\n"
           "  --delete              delete the other files permanently\n"
           "  --link                replace each other file by a hard link to the kept file\n"
           "                        (the name takes the kept file's owner, mode and times)\n"
           "  --reflink             let each other file share the kept file's extents; only\n"
           "                        where every volume can, else nothing is done\n"
           "  --dry-run             print what would be done and change nothing\n"
           "  --undo                put back what the last action did (not --delete)\n"
           "  --journal FILE        the journal that records actions for --undo (default:\n"
           "                        pairsift.JNL, the window's, beside the settings file)\n"
           "Each file is checked again just before it is acted on; one left alone is\n"
           "named on standard error with the reason. Files acted on are listed on standard\n"
           "output, a summary on standard error.\n"
           "Exit status:\n"
           "  0              the scan finished (also when some files could not be read),\n"
           "                 and the action, if any, was done for every file\n"
           "  1              a stage failed, or the work folder or the results could not\n"
           "                 be written\n"
           "  2              wrong usage, or a folder that does not exist\n"
           "  3              some files were not acted upon, or not restored by --undo\n"
           "  4              nothing was done: a volume cannot share extents (--reflink),\n"
           "                 or another run holds the journal\n"
           "  129, 130, 143  stopped by SIGHUP, SIGINT or SIGTERM\n"
           "  141            the reader of the output went away\n";
}

std::string CliVersionLine() { return std::string("pairsift-cli ") + PAIRSIFT_VERSION; }

namespace {

// Latin-1 maps every byte to one character and back, so names that are not
// UTF-8 pass through the parser unchanged.
QString FromBytes(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
// The reverse of FromBytes: a byte such as 0xE9 became the character U+00E9 there and becomes the
// single byte 0xE9 again here. Decoding as UTF-8 instead would damage names that are not valid
// UTF-8.
std::string ToBytes(const QString& s)
{
    QByteArray b = s.toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

// Returns an empty string on success, else the message to show. out has to arrive freshly
// constructed: lists are appended to and HasKeepRule is only ever set, so leftovers from an
// earlier call would mix in. After an error out may be partly filled and should not be used.
std::string ParseCliOptions(const std::vector<std::string>& args, TCliOptions& out)
{
    QCommandLineParser parser;
    const QCommandLineOption nameOpt("name"), sizeOpt("size"), dateOpt("date"), contentsOpt("contents");
    const QCommandLineOption noCacheOpt("no-cache");
    const QCommandLineOption nullOpt(QStringList{"0", "null"});
    const QCommandLineOption helpOpt(QStringList{"h", "help"}), versionOpt("version");
    const QCommandLineOption excludeFolderOpt("exclude-folder", QString(), "PATH");
    const QCommandLineOption excludeNameOpt("exclude-name", QString(), "NAME");
    const QCommandLineOption excludeExtOpt("exclude-ext", QString(), "EXT");
    const QCommandLineOption keepOpt("keep", QString(), "RULE"), keepInOpt("keep-in", QString(), "FOLDER");
    const QCommandLineOption trashOpt("trash"), deleteOpt("delete"), linkOpt("link"), reflinkOpt("reflink");
    const QCommandLineOption dryRunOpt("dry-run"), undoOpt("undo"), journalOpt("journal", QString(), "FILE");
    parser.addOptions({nameOpt,          sizeOpt,        dateOpt,       contentsOpt, nullOpt, helpOpt,   versionOpt,
                       excludeFolderOpt, excludeNameOpt, excludeExtOpt, noCacheOpt,  keepOpt, keepInOpt, trashOpt,
                       deleteOpt,        linkOpt,        reflinkOpt,    dryRunOpt,   undoOpt, journalOpt});

    // The parser takes the first entry for the program's name and skips it; without this one the
    // first real argument would be lost.
    QStringList list{QStringLiteral("pairsift-cli")};
    for (const auto& a : args)
        list << FromBytes(a);
    // parse only reports failure, where process would print a message and end the program itself.
    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            // The parser gives the name without its dashes; one letter may
            // have come as a short option or as a long one ("--x").
            const std::string name = ToBytes(unknown[0]);
            bool isLong = name.size() > 1;
            // Looks for the spelling actually typed: for the name "x", an argument "--x" or
            // "--x=1" makes the message say "--x", otherwise it says "-x". The search ends at "--"
            // because everything after that is a folder, even if it looks like an option.
            for (const auto& a : args) {
                if (a == "--")
                    break;
                isLong = isLong || a == "--" + name || a.rfind("--" + name + "=", 0) == 0;
            }
            return "unknown option " + std::string(isLong ? "--" : "-") + EscapeOutputPath(name);
        }
        // The parser only lacks a value when the option is the last argument.
        if (!args.empty() && (args.back().rfind("--exclude-", 0) == 0 || args.back().rfind("--keep", 0) == 0 ||
                              args.back() == "--journal"))
            return "option " + args.back() + " needs a value";
        return ToBytes(parser.errorText());
    }
    // Help and version return before any other check, so they work without a folder and beside
    // choices that would otherwise be refused. Help wins when both are given.
    if (parser.isSet(helpOpt)) {
        out.ShowHelp = true;
        return std::string();
    }
    if (parser.isSet(versionOpt)) {
        out.ShowVersion = true;
        return std::string();
    }

    TScanSettings& s = out.Settings;
    // The loop compares addresses to tell which list a value belongs to, so it has to run over
    // pointers to the options themselves and not over copies.
    for (const QCommandLineOption* opt : {&excludeFolderOpt, &excludeNameOpt, &excludeExtOpt}) {
        for (const QString& value : parser.values(*opt)) {
            std::string v = ToBytes(value);
            // Refusing an empty value here also makes the look at v[0] below meaningful. An
            // extension is stored with its dot: "txt" becomes ".txt", and ".txt" stays as it is.
            if (v.empty())
                return "option --" + ToBytes(opt->names().first()) + " needs a value";
            if (opt == &excludeFolderOpt)
                s.ExcludedFolders.push_back(v);  // made absolute by ResolveExcludedFolders
            else if (opt == &excludeNameOpt)
                s.ExcludedNames.push_back(v);
            else
                s.ExcludedExts.push_back(v[0] == '.' ? v : "." + v);
        }
    }
    for (const QString& folder : parser.positionalArguments())
        s.StartFolders.push_back(ToBytes(folder));
    out.NullSeparated = parser.isSet(nullOpt);

    if (parser.isSet(journalOpt)) {
        out.JournalPath = ToBytes(parser.value(journalOpt));
        if (out.JournalPath.empty())
            return "option --journal needs a value";
    }
    // Counts different action options, not occurrences, so --trash given twice is still one
    // action. With two different ones Action holds the later entry of this table, which does not
    // matter because the call then fails.
    int actions = 0;
    for (auto [opt, action] : {std::pair{&trashOpt, TCliAction::Trash}, std::pair{&deleteOpt, TCliAction::Delete},
                               std::pair{&linkOpt, TCliAction::Link}, std::pair{&reflinkOpt, TCliAction::Reflink},
                               std::pair{&undoOpt, TCliAction::Undo}}) {
        if (parser.isSet(*opt)) {
            ++actions;
            out.Action = action;
        }
    }
    if (actions > 1)
        return "choose one of --trash, --delete, --link, --reflink and --undo";
    for (const QString& value : parser.values(keepInOpt)) {
        if (value.isEmpty())
            return "option --keep-in needs a value";
        out.KeepIn.push_back(ToBytes(value));
    }
    if (parser.isSet(keepOpt)) {
        // value gives the last occurrence, so "--keep newest --keep oldest" keeps the oldest,
        // while each --keep-in above adds a folder.
        const std::string rule = ToBytes(parser.value(keepOpt));
        const std::pair<const char*, TKeepRule> rules[] = {{"newest", TKeepRule::Newest},
                                                           {"oldest", TKeepRule::Oldest},
                                                           {"shortest-path", TKeepRule::ShortestPath},
                                                           {"first", TKeepRule::First}};
        for (const auto& [word, keep] : rules)
            if (rule == word) {
                out.HasKeepRule = true;
                out.Keep = keep;
            }
        if (!out.HasKeepRule)
            return "unknown keep rule " + EscapeOutputPath(rule) + " (newest, oldest, shortest-path or first)";
    }
    out.DryRun = parser.isSet(dryRunOpt);
    // Undo leaves here, before the checks that ask for a folder and for --name or --size, since it
    // works from the journal alone.
    if (out.Action == TCliAction::Undo) {
        if (!s.StartFolders.empty() || out.HasKeepRule || !out.KeepIn.empty() || out.DryRun)
            return "--undo takes no folders, keep rules or --dry-run";
        return std::string();
    }
    const bool keeps = out.HasKeepRule || !out.KeepIn.empty();
    // The two branches mirror each other: a listing accepts no keep rule, and an action demands
    // one. This guarantees that a plan is never built without something that says which file
    // stays.
    if (out.Action == TCliAction::List) {
        if (keeps)
            return "--keep and --keep-in need --trash, --delete, --link or --reflink";
        if (out.DryRun)
            return "--dry-run needs --trash, --delete, --link or --reflink";
    } else {
        if (!keeps)
            return "an action needs --keep or --keep-in to say which file of each set stays";
        if (out.NullSeparated)
            return "-0 only lists sets";
    }

    bool name = parser.isSet(nameOpt), size = parser.isSet(sizeOpt), date = parser.isSet(dateOpt),
         contents = parser.isSet(contentsOpt);
    // Without a choice, duplicates are files with the same bytes; any choice
    // replaces that default as a whole.
    if (!name && !size && !date && !contents)
        contents = true;
    // Has to come after the default above and before the check below: no choice at all gives size
    // and contents, --contents alone gains size and passes, and --date alone is refused.
    if (contents)
        size = true;  // contents are only compared between files of equal size
    if (!name && !size)
        return "the choice must include --name or --size";
    if (s.StartFolders.empty())
        return "no folder given";
    s.Criteria.SameName = name;
    s.Criteria.SameSize = size;
    s.Criteria.SameDate = date;
    s.Criteria.SameContents = contents;
    // Without a contents comparison, or with --no-cache, the cache folder keeps its initial value.
    if (contents && !parser.isSet(noCacheOpt))
        s.ContentCacheFolder = TContentCache::DefaultFolder();
    return std::string();
}

namespace {

// The length of the valid UTF-8 sequence that starts at text[at] and the code
// point it encodes; 0 when the bytes there are no valid sequence.
size_t Utf8Sequence(std::string_view text, size_t at, uint32_t& code)
{
    // char may be signed, and then 0xC3 would be negative and match none of the ranges below.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    size_t length = 0;
    uint32_t min = 0;
    // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms, so
    // none of them is taken as a lead. min is the smallest code point that needs the length; code
    // starts with the lead's payload bits.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    // Must precede the loop, which reads the following bytes unchecked; a sequence cut off by the
    // end of the text is invalid.
    if (at + length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80)
            return 0;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9.
        code = code << 6 | (byte(at + i) & 0x3F);
    }
    // Some well-shaped sequences are still invalid: E0 80 80 gives 0, below min; ED A0 80 gives
    // the surrogate 0xD800; F4 90 80 80 gives 0x110000. code has been changed by then, so it
    // counts only when the length returned is not 0.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

// Eight bytes at a time: true when none of them needs a look of its own,
// that is each is printable ASCII (0x20-0x7E) other than "\\".
bool AllPlain(uint64_t w)
{
    constexpr uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
    // Subtracting 0x20 from a smaller byte borrows and sets its top bit; ~w leaves out bytes that
    // had that bit already. A borrow can spill into the next byte, but only when a low byte
    // exists, so the overall answer stays right even though the marked position may not be. The
    // backslash test below uses the same trick with zero and 1.
    const uint64_t low = (w - 0x20 * ones) & ~w & highs;       // a byte below 0x20
    // The top bits are masked off first, so the addition cannot carry into the next byte: 0x7F
    // becomes 0x80, 0x7E only 0x7F.
    const uint64_t delOrHigh = ((w & ~highs) + ones) & highs;  // 0x7F (or 0xFF)
    const uint64_t high = w & highs;                           // 0x80 and above
    const uint64_t b = w ^ (0x5C * ones);                      // "\\" becomes zero
    const uint64_t backslash = (b - ones) & ~b & highs;
    return (low | delOrHigh | high | backslash) == 0;
}

}  // namespace

// Appends path in a form that stays on one line. Backslashes are doubled so that a real line
// break, written as \n, differs from a name that contains a backslash and an n, which comes out as
// \\n.
void AppendOutputPath(std::string& out, std::string_view path)
{
    static const char hex[] = "0123456789abcdef";
    // Writes the two hex digits from the high and low four bits: 0x1B becomes \x1b.
    const auto escapeByte = [&](unsigned char u) {
        out += "\\x";
        out.push_back(hex[u >> 4]);
        out.push_back(hex[u & 15]);
    };
    out.reserve(out.size() + path.size());
    for (size_t at = 0; at < path.size();) {
        // Paths are mostly plain ASCII: such runs are copied whole, not a
        // byte at a time (a deep tree's paths are kilobytes each).
        size_t plain = at;
        // memcpy reads eight bytes at any alignment. Their order within w is irrelevant, since
        // AllPlain treats every byte alike.
        for (uint64_t w; plain + 8 <= path.size(); plain += 8) {
            std::memcpy(&w, path.data() + plain, 8);
            if (!AllPlain(w))
                break;
        }
        // Finishes what the blocks left: the plain bytes before a special one in the block that
        // failed, or the up to seven bytes at the end. A plain path of 10 bytes takes one block
        // and two steps here.
        while (plain < path.size() && path[plain] >= 0x20 && path[plain] < 0x7F && path[plain] != '\\')
            ++plain;
        out.append(path.data() + at, plain - at);
        at = plain;
        // The run may have reached the end, and path[at] below must not be read then.
        if (at == path.size())
            break;
        const char c = path[at];
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x80) {
            // C1 controls steer a terminal as the C0 ones do (0x9B starts a
            // control sequence), whether they come as a lone byte or as
            // U+0080..U+009F in UTF-8; the rest of UTF-8 is passed on.
            uint32_t code = 0;
            // A lone 0x9B becomes \x9b, while a lone 0xE9 is passed on as it is. at moves on by
            // one byte only, so a valid sequence right after a stray byte is still recognised.
            size_t length = Utf8Sequence(path, at, code);
            if (length == 0) {
                if (u <= 0x9F)
                    escapeByte(u);
                else
                    out.push_back(c);
                ++at;
            } else {
                for (size_t i = 0; i < length; ++i) {
                    // The decision is made on the code point, not on the single byte: C2 9B is
                    // U+009B, so both bytes are escaped, while C3 A9 passes although its second
                    // byte lies above 0x9F as well.
                    if (code <= 0x9F)
                        escapeByte(static_cast<unsigned char>(path[at + i]));
                    else
                        out.push_back(path[at + i]);
                }
                at += length;
            }
            continue;
        }
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            escapeByte(u);
        }
        ++at;
    }
}

std::string EscapeOutputPath(const std::string& path)
{
    std::string out;
    AppendOutputPath(out, path);
    return out;
}

// The current folder is asked for only if some folder is not absolute, so a run with absolute
// paths alone works even where the current folder has been removed. An empty name counts as
// relative.
std::string LostCurrentFolder(const TScanSettings& settings)
{
    bool relative = false;
    for (const auto* list : {&settings.StartFolders, &settings.ExcludedFolders})
        for (const auto& folder : *list)
            relative = relative || folder.empty() || folder[0] != '/';
    std::string cwd;
    int err = relative ? CurrentFolder(cwd) : 0;
    if (err == 0)
        return std::string();
    return std::string("cannot find the current folder (") + std::strerror(err) +
           "): give the folders as absolute paths";
}

// Changes the list in place and returns one warning for each folder that failed the test. Such a
// folder stays in the list in its cleaned form, so the number and order of entries do not change.
std::vector<std::string> ResolveExcludedFolders(TScanSettings& settings)
{
    std::vector<std::string> warnings;
    for (auto& folder : settings.ExcludedFolders) {
        std::string resolved;
        struct stat st {};
        if (ResolvedPath(folder, resolved) == 0 && ::stat(resolved.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            folder = resolved;
            continue;
        }
        folder = CleanAbsolutePath(folder);
        warnings.push_back("excluded folder does not exist: " + EscapeOutputPath(folder));
    }
    return warnings;
}

std::string WorkFolderParent(const char* tmpdirValue)
{
    // Null and empty both mean not set. Creating an entry in a folder takes write and search
    // permission together, so a folder that lacks either is passed over for /tmp.
    if (tmpdirValue && *tmpdirValue) {
        struct stat st {};
        if (::stat(tmpdirValue, &st) == 0 && S_ISDIR(st.st_mode) && ::access(tmpdirValue, W_OK | X_OK) == 0)
            return tmpdirValue;
    }
    return "/tmp";
}

namespace {

// Only exactly 1 takes the singular: "1 set", but "0 sets" and "2 sets".
std::string Counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

std::string SummaryLine(int64_t duplicates, int64_t sets, const TScanSettings& settings)
{
    std::string criteria;
    const std::pair<bool, const char*> chosen[] = {
        {settings.Criteria.SameName, "name"},
        {settings.Criteria.SameSize, "size"},
        {settings.Criteria.SameDate, "date"},
        {settings.Criteria.SameContents, "contents"},
    };
    // The words appear in the order of the table, not in the order the options were typed: 3
    // duplicates in 1 set by size and contents give "Found 3 duplicates in 1 set based on size,
    // contents."
    for (const auto& [on, word] : chosen) {
        if (!on)
            continue;
        if (!criteria.empty())
            criteria += ", ";
        criteria += word;
    }
    return "Found " + Counted(duplicates, "duplicate", "duplicates") + " in " + Counted(sets, "set", "sets") +
           " based on " + criteria + ".";
}

namespace {

// One character of the text: its length in bytes and the cells it takes.
struct TGlyph {
    size_t bytes;
    int cells;
};

// Decodes by the thread's current locale, so FitToColumns holds a TUtf8Thread while calling it.
TGlyph NextGlyph(const std::string& text, size_t at)
{
    mbstate_t state{};
    wchar_t wc = 0;
    const size_t n = std::mbrtowc(&wc, text.data() + at, text.size() - at, &state);
    // The cases are an invalid sequence, one cut off by the end, and a NUL. Each still counts as
    // one byte, since a length of 0 would keep the caller's loop from ever ending.
    if (n == size_t(-1) || n == size_t(-2) || n == 0)
        return {1, 1};  // a terminal shows a stray byte as one replacement character
    // Wide characters, such as Chinese ones, take two cells and combining marks none, so neither
    // bytes nor characters can stand in for the width.
    const int w = ::wcwidth(wc);
    // An unprintable character is counted as one cell rather than none, so
    // the line is at worst a little shorter than it could be.
    return {n, w < 0 ? 1 : w};
}

// Switches this thread (only) to UTF-8 for as long as it lives, whatever the
// process's locale, since paths are shown as the bytes they are.
class TUtf8Thread {
public:
    TUtf8Thread()
    {
        // Created once, shared by all later objects and deliberately never freed, as a thread may
        // still be using it. If the locale is not available, previous_ stays null, the thread
        // keeps its own locale and the destructor restores nothing.
        static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
        if (utf8)
            previous_ = ::uselocale(utf8);
    }
    ~TUtf8Thread()
    {
        if (previous_)
            ::uselocale(previous_);
    }
    // A copy would restore the old locale a second time, possibly while the first object still
    // needs UTF-8.
    TUtf8Thread(const TUtf8Thread&) = delete;
    TUtf8Thread& operator=(const TUtf8Thread&) = delete;

private:
    locale_t previous_ = locale_t(nullptr);
};

}  // namespace

std::string FitToColumns(const std::string& text, int columns)
{
    const TUtf8Thread utf8;
    std::vector<TGlyph> glyphs;
    int total = 0;
    for (size_t at = 0; at < text.size();) {
        TGlyph g = NextGlyph(text, at);
        glyphs.push_back(g);
        total += g.cells;
        at += g.bytes;
    }
    if (total <= columns)
        return text;
    static const std::string kGap = "...";
    // Below three columns not even the gap fits, so nothing is shown.
    if (columns < int(kGap.size()))
        return std::string();
    // The head keeps the stage and its counts, the tail the end of the path;
    // the head gets the odd cell.
    const int room = columns - int(kGap.size());
    // For 20 columns, room is 17: the tail gets 8 cells and the head 9.
    const int tailRoom = room / 2, headRoom = room - tailRoom;
    size_t headBytes = 0, headGlyphs = 0;
    // Only whole characters are taken. A wide one that needs two cells when one is left ends the
    // head, so the result may be narrower than columns but never wider.
    for (int used = 0; headGlyphs < glyphs.size() && used + glyphs[headGlyphs].cells <= headRoom; ++headGlyphs) {
        used += glyphs[headGlyphs].cells;
        headBytes += glyphs[headGlyphs].bytes;
    }
    size_t tailBytes = 0, tailGlyphs = glyphs.size();
    // Walks back from the end and stops at the head's last character, so no character can appear
    // on both sides of the gap.
    for (int used = 0; tailGlyphs > headGlyphs && used + glyphs[tailGlyphs - 1].cells <= tailRoom; --tailGlyphs) {
        used += glyphs[tailGlyphs - 1].cells;
        tailBytes += glyphs[tailGlyphs - 1].bytes;
    }
    return text.substr(0, headBytes) + kGap + text.substr(text.size() - tailBytes);
}

// Returns an empty string when everything could be read; otherwise a heading with the counts,
// followed by at most kShown paths.
std::string UnreadableWarning(const TUnreadableLog& log)
{
    const int64_t count = log.Count();
    if (count == 0)
        return std::string();
    const int64_t folders = log.FolderCount(), files = log.FileCount();
    std::string text = "pairsift-cli: warning: ";
    if (folders > 0)
        text += Counted(folders, "folder", "folders");
    if (folders > 0 && files > 0)
        text += " and ";
    if (files > 0)
        text += Counted(files, "file", "files");
    text += " could not be read:\n";
    constexpr size_t kShown = 10;
    const std::vector<TUnreadable> kept = log.Kept();
    size_t shown = 0;
    for (; shown < kept.size() && shown < kShown; ++shown)
        text += "  " + EscapeOutputPath(kept[shown].Path) + ": " + kept[shown].Reason + "\n";
    // Measured against the full count, not against the entries the log kept: with 25 failures and
    // 10 lines shown it says "and 15 more", and it stays right when the log kept fewer than
    // kShown.
    if (count > int64_t(shown))
        text += "  ... and " + std::to_string(count - int64_t(shown)) + " more\n";
    return text;
}
