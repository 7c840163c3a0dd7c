/*
 * Converts between UTF-8 and a single-byte text: bytes 0x80-0x9F map through kHighRow and every
 * other byte maps to the code point of the same value, both ways. AnsiToUtf8 cannot fail.
 * Utf8ToAnsi returns nothing for the whole string if any sequence is malformed or any character
 * has no byte. The last two helpers work on raw bytes and do no conversion.
 */
#include "platform/ansi_text.h"

#include <array>
#include <cstdint>

namespace ks::platform {
namespace {

constexpr char32_t kFirstHigh = 0x80;
constexpr char32_t kFirstAfterC1 = 0xA0;
constexpr char32_t kMaxCodePoint = 0x10FFFF;
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;

// Characters of bytes 0x80-0x9F; the unassigned ones keep their own value.
constexpr std::array<char32_t, 32> kHighRow = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t CharOfByte(unsigned char byte) {
    if (byte >= kFirstHigh && byte < kFirstAfterC1) {
        return kHighRow[byte - kFirstHigh];
    }
    return byte;
}

// Two or three bytes are enough because CharOfByte never yields more than 0x2122. For example,
// 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The next code point of `text` from `at` (advanced past it), or nothing on a malformed, overlong or
// surrogate sequence.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t extra = 0;
    char32_t c = 0;
    char32_t least = 0;
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
        least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
        least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
        least = 0x10000;
    } else {
        return std::nullopt;
    }
    // The caller keeps at below text.size(). A lead byte that needs more bytes than remain fails
    // here. For example, a two-byte lead at the last index leaves 1 byte, and 1 <= 1.
    if (text.size() - at <= extra) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i <= extra; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) {
            return std::nullopt;
        }
        c = (c << 6) | (next & 0x3F);
    }
    // Rejects overlong forms: C0 80 decodes to 0, which is below the least value of 0x80. Also
    // rejects code points past U+10FFFF and UTF-16 surrogates.
    if (c < least || c > kMaxCodePoint || (c >= 0xD800 && c <= 0xDFFF)) {
        return std::nullopt;
    }
    // at moves only on success, so a failure leaves at on the bad lead byte.
    at += extra + 1;
    return c;
}

std::optional<unsigned char> ByteOfChar(char32_t c) {
    if (c < kFirstHigh || (c >= kFirstAfterC1 && c <= 0xFF)) {
        return static_cast<unsigned char>(c);
    }
    // The table also holds the unassigned bytes as their own values, so U+0081 finds index 1 and
    // maps back to byte 0x81.
    for (std::size_t i = 0; i < kHighRow.size(); ++i) {
        if (kHighRow[i] == c) {
            return static_cast<unsigned char>(kFirstHigh + i);
        }
    }
    return std::nullopt;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
    std::string out;
    out.reserve(ansi.size());
    for (const char byte : ansi) {
        AppendUtf8(out, CharOfByte(static_cast<unsigned char>(byte)));
    }
    return out;
}

std::optional<std::string> Utf8ToAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::optional<char32_t> c = NextCodePoint(utf8, at);
        if (!c) {
            return std::nullopt;
        }
        const std::optional<unsigned char> byte = ByteOfChar(*c);
        if (!byte) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(*byte));
    }
    return out;
}

// Only a CR directly before an LF is dropped. "a\r\nb" becomes "a\nb", and a lone CR stays.
std::string ToPlatformLineEnds(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        out.push_back(text[i]);
    }
    return out;
}

bool HasControlChar(std::string_view text) {
    for (const char byte : text) {
        const auto b = static_cast<unsigned char>(byte);
        // Tab, newline and DEL all count. Bytes of 0x80 and above do not, because of the unsigned
        // cast.
        if (b < kFirstPrintable || b == kDelete) {
            return true;
        }
    }
    return false;
}

}  // namespace ks::platform
