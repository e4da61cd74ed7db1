/*
 * Parses INI text in one pass into a list of sections, each with its list of entries, and answers
 * the reads from that list. Load only fetches the bytes and hands them to FromText. The typed
 * reads all go through the two Find overloads, which scan linearly and compare names with
 * SameText, so file order is kept and no index has to be maintained.
 */
#include "platform/Ini.h"

#include <fstream>
#include <sstream>

#include "platform/Text.h"

namespace quarzel::platform {

using text::SameText;
using text::Trim;

IniFile IniFile::Load(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::ostringstream buffer;
    buffer << in.rdbuf();
    return FromText(buffer.str());
}

IniFile IniFile::FromText(std::string_view text) {
    IniFile ini;
    // Skips a UTF-8 byte order mark; left in place, it would hide the "[" of a header on the first
    // line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // Points into ini.sections_, which may move its elements when it grows. That is harmless
    // because the vector grows only in the statement that also reassigns this pointer.
    Section* current = nullptr;
    while (!text.empty()) {
        // Either character ends a line, so CR LF yields an extra empty line, which is skipped
        // below.
        auto eol = text.find_first_of("\r\n");
        std::string_view line = Trim(text.substr(0, eol));
        text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
        if (line.empty() || line.front() == ';') continue;
        if (line.front() == '[') {
            auto close = line.find(']');
            // For "[LOG]" the bracket is at 4 and the name is the 3 characters from 1. Without a
            // closing bracket the rest of the line is the name.
            std::string_view name = Trim(line.substr(1, close == std::string_view::npos ? line.npos : close - 1));
            current = nullptr;
            for (auto& s : ini.sections_)
                if (SameText(s.name, name)) current = &s;  // a repeated section continues the first
            if (!current) current = &ini.sections_.emplace_back(Section{std::string(name), {}});
            continue;
        }
        auto eq = line.find('=');
        // Lines ahead of the first section header, and lines without "=", are dropped silently.
        if (!current || eq == std::string_view::npos) continue;
        std::string_view key = Trim(line.substr(0, eq));
        std::string_view value = Trim(line.substr(eq + 1));
        // The size check keeps a lone quote as a value. Trimming came first, so blanks inside the
        // quotes survive.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        bool seen = false;
        for (auto& e : current->entries) seen = seen || SameText(e.key, key);
        if (!seen) current->entries.push_back(Entry{std::string(key), std::string(value)});
    }
    return ini;
}

const IniFile::Section* IniFile::Find(std::string_view section) const {
    for (auto& s : sections_)
        if (SameText(s.name, section)) return &s;
    return nullptr;
}

// The pointer leads into sections_ and is good only as long as this object stays alive and
// unchanged.
const IniFile::Entry* IniFile::Find(std::string_view section, std::string_view key) const {
    if (auto* s = Find(section))
        for (auto& e : s->entries)
            if (SameText(e.key, key)) return &e;
    return nullptr;
}

bool IniFile::SectionExists(std::string_view section) const { return Find(section) != nullptr; }

bool IniFile::ValueExists(std::string_view section, std::string_view key) const {
    return Find(section, key) != nullptr;
}

// The default serves a missing key only: "key=" is present and reads as an empty string.
std::string IniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
    auto* e = Find(section, key);
    return std::string(e ? std::string_view(e->value) : def);
}

// The default is used for a missing key and is also handed to StrToIntDef as its fallback.
std::int32_t IniFile::ReadInteger(std::string_view section, std::string_view key, std::int32_t def) const {
    auto* e = Find(section, key);
    return e ? text::StrToIntDef(e->value, def) : def;
}

bool IniFile::ReadBool(std::string_view section, std::string_view key, bool def) const {
    // A Boolean is stored as an integer: 0 is false, any other number true.
    return ReadInteger(section, key, def ? 1 : 0) != 0;
}

std::vector<std::string> IniFile::Sections() const {
    std::vector<std::string> names;
    for (auto& s : sections_) names.push_back(s.name);
    return names;
}

std::vector<std::string> IniFile::SectionKeys(std::string_view section) const {
    std::vector<std::string> keys;
    if (auto* s = Find(section))
        for (auto& e : s->entries) keys.push_back(e.key);
    return keys;
}

}  // namespace quarzel::platform
