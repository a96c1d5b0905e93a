#include "cli/CliOptions.h"

#include "BuildInfo.h"
#include "engine/ContentCache.h"
#include "engine/UnreadableLog.h"
#include "platform/PathUtil.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QStringList>
#include <sys/stat.h>
#include <unistd.h>

std::string CliUsage()
{
    return "usage: pairsift-cli [--name] [--size] [--date] [--contents] [--no-cache] [-0]\n"
           "                    [--exclude-folder PATH]... [--exclude-name NAME]... [--exclude-ext EXT]...\n"
           "                    FOLDER...\n"
           "       pairsift-cli --help | --version\n"
           "Finds duplicate files below the FOLDERs and prints each set, one path a line,\n"
           "sets separated by an empty line. Files are duplicates when they agree in\n"
           "every property chosen: --name (letter case ignored), --size, --date (last\n"
           "written), --contents (byte for byte; implies --size). Without a choice:\n"
           "--name --size. A choice must include --name or --size.\n"
           "A content scan keeps what it learnt in $XDG_CACHE_HOME/pairsift, so files\n"
           "unchanged since are not read again; --no-cache neither reads nor keeps it.\n"
           "-0, --null: each path unescaped and ended by a NUL, an extra NUL after each set.\n";
}

std::string CliVersionLine()
{
    return std::string("pairsift-cli ") + PAIRSIFT_VERSION;
}

namespace {

// Latin-1 maps every byte to one character and back, so names that are not
// UTF-8 pass through the parser unchanged.
QString FromBytes(const std::string& s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }
std::string ToBytes(const QString& s)
{
    QByteArray b = s.toLatin1();
    return std::string(b.constData(), size_t(b.size()));
}

}  // namespace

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
    parser.addOptions({nameOpt, sizeOpt, dateOpt, contentsOpt, nullOpt, helpOpt, versionOpt, excludeFolderOpt,
                       excludeNameOpt, excludeExtOpt, noCacheOpt});

    QStringList list{QStringLiteral("pairsift-cli")};
    for (const auto& a : args)
        list << FromBytes(a);
    if (!parser.parse(list)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty())
            return "unknown option " + std::string(unknown[0].size() == 1 ? "-" : "--") +
                   EscapeOutputPath(ToBytes(unknown[0]));
        // The parser only lacks a value when the option is the last argument.
        if (!args.empty() && args.back().rfind("--exclude-", 0) == 0)
            return "option " + args.back() + " needs a value";
        return ToBytes(parser.errorText());
    }
    if (parser.isSet(helpOpt)) {
        out.ShowHelp = true;
        return std::string();
    }
    if (parser.isSet(versionOpt)) {
        out.ShowVersion = true;
        return std::string();
    }

    TScanSettings& s = out.Settings;
    for (const QCommandLineOption* opt : {&excludeFolderOpt, &excludeNameOpt, &excludeExtOpt}) {
        for (const QString& value : parser.values(*opt)) {
            std::string v = ToBytes(value);
            if (v.empty())
                return "option --" + ToBytes(opt->names().first()) + " needs a value";
            if (opt == &excludeFolderOpt)
                s.ExcludedFolders.push_back(CleanAbsolutePath(v));
            else if (opt == &excludeNameOpt)
                s.ExcludedNames.push_back(v);
            else
                s.ExcludedExts.push_back(v[0] == '.' ? v : "." + v);
        }
    }
    for (const QString& folder : parser.positionalArguments())
        s.StartFolders.push_back(ToBytes(folder));
    out.NullSeparated = parser.isSet(nullOpt);

    bool name = parser.isSet(nameOpt), size = parser.isSet(sizeOpt), date = parser.isSet(dateOpt),
         contents = parser.isSet(contentsOpt);
    if (!name && !size && !date && !contents)
        name = size = true;
    if (contents)
        size = true;  // contents are only compared between files of equal size
    if (!name && !size)
        return "the choice must include --name or --size";
    if (s.StartFolders.empty())
        return "no folder given";
    s.SameName = name;
    s.SameSize = size;
    s.SameDate = date;
    s.SameContents = contents;
    if (contents && !parser.isSet(noCacheOpt))
        s.ContentCacheFolder = TContentCache::DefaultFolder();
    return std::string();
}

std::string EscapeOutputPath(const std::string& path)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            out.push_back(hex[u >> 4]);
            out.push_back(hex[u & 15]);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string WorkFolderParent(const char* tmpdirValue)
{
    if (tmpdirValue && *tmpdirValue) {
        struct stat st {};
        if (::stat(tmpdirValue, &st) == 0 && S_ISDIR(st.st_mode) && ::access(tmpdirValue, W_OK | X_OK) == 0)
            return tmpdirValue;
    }
    return "/tmp";
}

namespace {

std::string Counted(int64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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
    if (count > int64_t(shown))
        text += "  ... and " + std::to_string(count - int64_t(shown)) + " more\n";
    return text;
}
