#pragma once
// INI files as the Windows installations write them: section and key names
// without regard to case, sections and keys in file order, blanks around
// names and values ignored, ";" comment lines, a value in matching quotes
// read without them, the first of two equal keys wins.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quarzel::platform {

class IniFile {
public:
    IniFile() = default;
    // A missing or unreadable file reads as an empty one, as on Windows.
    static IniFile Load(const std::filesystem::path& file);
    static IniFile FromText(std::string_view text);

    bool SectionExists(std::string_view section) const;
    bool ValueExists(std::string_view section, std::string_view key) const;
    std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
    std::int32_t ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const;
    bool ReadBool(std::string_view section, std::string_view key, bool def) const;
    std::vector<std::string> Sections() const;                          // in file order
    std::vector<std::string> SectionKeys(std::string_view section) const;  // in file order

private:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };
    const Section* Find(std::string_view section) const;
    const Entry* Find(std::string_view section, std::string_view key) const;

    std::vector<Section> sections_;
};

}  // namespace quarzel::platform
