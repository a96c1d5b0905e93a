#pragma once
// The settings file: a profile (INI) file of "[section]" lines and
// "key=value" entries ending in CR LF. Every write goes to disk at once, so a
// later read by any owner sees it; nothing is cached between uses.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class TIniFile {
public:
    explicit TIniFile(std::string fileName);
    const std::string& FileName() const { return fileName_; }

    std::string ReadString(const std::string& section, const std::string& key, const std::string& def) const;
    int32_t ReadInteger(const std::string& section, const std::string& key, int32_t def) const;
    bool ReadBool(const std::string& section, const std::string& key, bool def) const;
    // Empties the list, then adds every key of the section in file order.
    void ReadSection(const std::string& section, std::vector<std::string>& keys) const;
    // Empties the list, then adds every entry of the section in file order,
    // each value as ReadString gives it.
    void ReadSectionEntries(const std::string& section,
                            std::vector<std::pair<std::string, std::string>>& entries) const;

    // Each raises Exception("Unable to write to " + path) when refused.
    void WriteString(const std::string& section, const std::string& key, const std::string& value);
    void WriteInteger(const std::string& section, const std::string& key, int32_t value);
    void WriteBool(const std::string& section, const std::string& key, bool value);
    void EraseSection(const std::string& section);
    // Erases the section, then writes it anew at the end of the file with
    // exactly these entries in their order (none: no section), in one write.
    // Unlike WriteString it never merges keys that differ only in case. A key
    // reads back as itself only without "=", line breaks and blanks at its ends.
    void ReplaceSection(const std::string& section, const std::vector<std::pair<std::string, std::string>>& entries);

private:
    std::string fileName_;
};
