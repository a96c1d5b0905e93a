#include "CliOptions.h"

#include "PathUtil.h"

std::string CliUsage()
{
    return "usage: pairsift-cli [--name] [--size] [--date] [--contents]\n"
           "                    [--exclude-folder PATH]... [--exclude-name NAME]... [--exclude-ext EXT]...\n"
           "                    FOLDER...\n"
           "Finds duplicate files below the FOLDERs and prints each set, one path a line,\n"
           "sets separated by an empty line. Files are duplicates when they agree in\n"
           "every property chosen: --name (letter case ignored), --size, --date (last\n"
           "written), --contents (byte for byte; implies --size). Without a choice:\n"
           "--name --size. A choice must include --name or --size.\n";
}

std::string ParseCliOptions(const std::vector<std::string>& args, TCliOptions& out)
{
    bool name = false, size = false, date = false, contents = false, any = false;
    TScanSettings& s = out.Settings;
    bool onlyFolders = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& into) -> bool {
            if (i + 1 >= args.size())
                return false;
            into = args[++i];
            return true;
        };
        if (onlyFolders || a.empty() || a[0] != '-' || a == "-") {
            s.StartFolders.push_back(a);
        } else if (a == "--") {
            onlyFolders = true;
        } else if (a == "--name") {
            name = any = true;
        } else if (a == "--size") {
            size = any = true;
        } else if (a == "--date") {
            date = any = true;
        } else if (a == "--contents") {
            contents = any = true;
        } else if (a == "-h" || a == "--help") {
            out.ShowHelp = true;
        } else if (a == "--exclude-folder" || a == "--exclude-name" || a == "--exclude-ext") {
            std::string v;
            if (!value(v) || v.empty())
                return "option " + a + " needs a value";
            if (a == "--exclude-folder")
                s.ExcludedFolders.push_back(CleanAbsolutePath(v));
            else if (a == "--exclude-name")
                s.ExcludedNames.push_back(v);
            else
                s.ExcludedExts.push_back(v[0] == '.' ? v : "." + v);
        } else {
            return "unknown option " + a;
        }
    }
    if (out.ShowHelp)
        return std::string();
    if (!any) {
        name = size = true;
    }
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
    return std::string();
}

std::string EscapeOutputPath(const std::string& path)
{
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}
