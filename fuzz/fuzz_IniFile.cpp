// Feeds arbitrary bytes to the settings file reader as if a user had edited
// the file by hand, then checks that a write still reads back as written.
#include "platform/Exceptions.h"
#include "settings/IniFile.h"
#include "settings/SettingsSchema.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace {
std::string SettingsPath()
{
    // tmpfs when there is one: every write is flushed to disk.
    std::string folder = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return folder + "/pairsift-fuzz-" + std::to_string(::getpid()) + ".INI";
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = SettingsPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    TIniFile ini(path);
    std::vector<std::string> keys;
    for (const char* section : {"Options", "Checked", "StartDirs", "Excluded Folders", "Protected Folders"}) {
        ini.ReadSection(section, keys);
        for (const auto& key : keys) {
            if (ini.ReadString(section, key, "").size() > 1023 * 4)
                std::abort();  // at most 1023 characters
            ini.ReadInteger(section, key, 7);
            ini.ReadBool(section, key, true);
        }
    }
    try {
        // Whatever else the file holds, a list written reads back item for
        // item, also one made of the input's own bytes.
        TExclusions lists = LoadExclusions(ini);
        lists.Protected.assign({std::string(reinterpret_cast<const char*>(data), size < 300 ? size : 300), "/keep=2020",
                                " blank ", "/not-utf8-\xff", "/Photos", "/photos"});
        SaveExclusions(ini, lists);
        if (LoadExclusions(ini).Protected != lists.Protected)
            std::abort();
        ini.WriteString("Fuzz", "Key", "value=kept");
        if (ini.ReadString("Fuzz", "Key", "") != "value=kept")
            std::abort();  // whatever else the file holds, a write reads back
        ini.EraseSection("Fuzz");
        if (ini.ReadString("Fuzz", "Key", "gone") != "gone")
            std::abort();
    } catch (const Exception&) {
        // A refused write is reported, not a fault.
    }
    ::unlink(path.c_str());
    return 0;
}
