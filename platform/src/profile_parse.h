// The parsed form of a profile (INI) file and the byte edits that change it. Pure functions over bytes: the
// profile module adds files and the cache, the settings store its atomic writes, the fuzz target its inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ks::platform {

struct ProfileLine {
    enum class Kind : uint8_t { Other, Section, Key };
    Kind kind = Kind::Other;
    bool blank = false;
    int section = -1;       // index into ProfileDocument::sections; -1 before the first section
    std::size_t begin = 0;  // first byte of the line
    std::size_t end = 0;    // end of its content (before CR LF or LF)
    std::size_t next = 0;   // first byte of the next line
    std::size_t nameBegin = 0, nameEnd = 0;    // Section and Key: the trimmed name
    std::size_t valueBegin = 0, valueEnd = 0;  // Key: the trimmed value as stored (quotes included)
};

struct ProfileSection {
    std::size_t header = 0;    // line index of "[name]"
    std::size_t lastLine = 0;  // last non-blank line of the section; a new key goes after it
    std::unordered_map<std::string, std::size_t> keys;  // folded name -> first line with that name
};

struct ProfileDocument {
    std::string text;
    std::vector<ProfileLine> lines;
    std::vector<ProfileSection> sections;
    std::unordered_map<std::string, std::size_t> sectionIndex;  // folded name -> first section with that name
};

// One change of the file's bytes: `remove` bytes at `offset` give way to `insert`.
struct ProfileEdit {
    std::size_t offset = 0;
    std::size_t remove = 0;
    std::string insert;
    // True when the edit only swaps a value for one of the same length.
    bool sameLengthValue = false;
};

ProfileDocument ParseProfile(std::string text);

// The first matching section's index, or -1.
int FindProfileSection(const ProfileDocument& doc, std::string_view section);
// The first matching key line of the first matching section, or nullptr.
const ProfileLine* FindProfileKey(const ProfileDocument& doc, std::string_view section, std::string_view key);
// The value as read: trimmed, one pair of enclosing double quotes removed.
std::string_view ProfileValue(const ProfileDocument& doc, const ProfileLine& line);
// The section's non-blank lines, key lines as "name=value" (trimmed, quotes kept), others trimmed.
std::vector<std::string> ProfileSectionLines(const ProfileDocument& doc, std::string_view section);

// The edit that stores `value`; an edit with nothing to insert or remove when the value is already stored;
// nullopt when the names or the value cannot be stored (empty or line-breaking names, a key holding "=" or
// starting with "[", a line break in the value).
std::optional<ProfileEdit> PlanProfileWrite(const ProfileDocument& doc, std::string_view section,
                                            std::string_view key, std::string_view value);
// The edit that removes the key's line; nullopt when the key is not there.
std::optional<ProfileEdit> PlanProfileDelete(const ProfileDocument& doc, std::string_view section,
                                             std::string_view key);

// True when the edit only appends bytes to the end of the text.
bool IsProfileAppend(const ProfileDocument& doc, const ProfileEdit& edit);
// Applies the edit to the text and brings the index up to date, without a full parse for a same-length value
// or an append.
void ApplyProfileEdit(ProfileDocument& doc, const ProfileEdit& edit);

}  // namespace ks::platform
