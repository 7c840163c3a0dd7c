// Texts from devices and stored files are 8-bit ANSI, read as Windows-1252; whatever leaves the console for a
// terminal, a JSON document or a window is UTF-8, and what a user types goes back into the same code page.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {

// Every byte as its Windows-1252 character in UTF-8. Bytes the code page leaves unassigned (0x81, 0x8D, 0x8F,
// 0x90, 0x9D) become the C1 controls of the same value, as Windows maps them, so any byte string converts and
// the result is always valid UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// UTF-8 text in Windows-1252, or nothing when it is not valid UTF-8 or holds a character the code page lacks.
std::optional<std::string> Utf8ToAnsi(std::string_view utf8);

// Text for output on this platform: the files' CR LF line ends as LF.
std::string ToPlatformLineEnds(std::string_view text);

// Whether the text holds a control character (0x00-0x1F or 0x7F): line breaks, tabs and the like.
bool HasControlChar(std::string_view text);

}  // namespace ks::platform
