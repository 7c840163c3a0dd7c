// Private-profile (INI) files with the lookup rules of the Windows profile functions.
//
// Layout: "[Section]" lines and "key=value" lines; any other line is kept as it is when the file is
// rewritten. Section and key names are compared without regard to case; the first matching section and the
// first matching key inside it win; blanks around names and values are dropped; a value enclosed in one pair
// of double quotes loses them when read. Files are written with CR LF line ends and read with either.
//
// Cost: reads of a file that has not changed since the last read do not parse it again; a write that keeps a
// value's length, or that appends a new key to the last section of the file, touches only the bytes that
// change. All functions are safe to call from several threads at once.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ks::platform {

// The value of `key` in `section`, else `defaultValue`; cut to `capacity` - 1 characters as the Windows
// function cuts it (room is kept for the terminator). A capacity of 0 yields "".
std::string ReadProfileString(const std::filesystem::path& file, std::string_view section,
                              std::string_view key, std::string_view defaultValue, std::size_t capacity);

// The value read as the Windows integer read does: optional blanks, optional sign, leading decimal digits;
// `defaultValue` when the key is missing or its value empty, 0 when the value does not start with a number.
int ReadProfileInt(const std::filesystem::path& file, std::string_view section, std::string_view key,
                   int defaultValue);

// Creates the file, the section (at the end of the file) and the key (at the end of its section) as needed;
// replaces an existing value in place. False when the file cannot be read or written, and when the text would
// not read back: an empty name, a line break anywhere, a key holding "=" or starting with "[".
bool WriteProfileString(const std::filesystem::path& file, std::string_view section, std::string_view key,
                        std::string_view value);

// Removes the key's line. True when the file was written or the key was not there; false on an I/O failure.
bool DeleteProfileKey(const std::filesystem::path& file, std::string_view section, std::string_view key);

// The section's lines in file order: "key=value" lines with names and values trimmed (quotes kept), other
// non-blank lines trimmed and otherwise as they stand (raw sections such as a configuration file's protocol
// record are read this way); empty when file or section is missing.
std::vector<std::string> ReadProfileSection(const std::filesystem::path& file, std::string_view section);

// Whether the section holds the key.
bool ProfileHasKey(const std::filesystem::path& file, std::string_view section, std::string_view key);

struct ProfileDocument;

// A profile's bytes held in memory, read with the same rules as the file functions above: for parsers that
// are handed a file's content rather than its name. Read-only; copies share the parse.
class ProfileText {
  public:
    explicit ProfileText(std::string text);
    ~ProfileText();
    ProfileText(const ProfileText&);
    ProfileText& operator=(const ProfileText&);

    std::string ReadString(std::string_view section, std::string_view key, std::string_view defaultValue,
                           std::size_t capacity) const;
    int ReadInt(std::string_view section, std::string_view key, int defaultValue) const;
    std::vector<std::string> ReadSection(std::string_view section) const;
    bool HasKey(std::string_view section, std::string_view key) const;

  private:
    std::shared_ptr<const ProfileDocument> doc_;
};

// Forgets every cached parse (tests that rewrite files behind the module's back within one clock tick use
// it).
void ForgetProfileCache();
// Forgets the cached parse of one file: another program may have rewritten it unseen (same size, same clock
// tick), and a caller that knows so (through a lock both take) makes the next call read it afresh.
void ForgetProfileFile(const std::filesystem::path& file);

}  // namespace ks::platform
