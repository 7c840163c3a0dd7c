// The code-page rule: device and file bytes shown as UTF-8, typed text stored back as the same bytes.
#include "platform/ansi_text.h"

#include <gtest/gtest.h>

#include <string>

namespace ks::platform {
namespace {

TEST(AnsiText, BytesReadAsWindows1252) {
    struct Case {
        std::string ansi;
        std::string utf8;
    };
    const Case cases[] = {
        {"", ""},
        {"plain ASCII 0-9", "plain ASCII 0-9"},
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"\x80 \x99 \x9F", "\xE2\x82\xAC \xE2\x84\xA2 \xC5\xB8"},  // euro, trade mark, Y diaeresis
        {"\x81\x8D\x8F\x90\x9D", "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},  // unassigned: C1 controls
        {"\xA0\xFF", "\xC2\xA0\xC3\xBF"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ansi);
        EXPECT_EQ(AnsiToUtf8(c.ansi), c.utf8);
        EXPECT_EQ(Utf8ToAnsi(c.utf8), c.ansi);
    }
}

TEST(AnsiText, EveryByteRoundTrips) {
    std::string all;
    for (int b = 0; b < 256; ++b) {
        all.push_back(static_cast<char>(b));
    }
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(all)), all);
}

TEST(AnsiText, TypedTextTheCodePageCannotHoldIsRefused) {
    const std::string refused[] = {
        "\xCE\xA9",          // Greek capital omega
        "\xF0\x9F\x98\x80",  // emoji
        "Caf\xE9",           // not UTF-8: a lone Latin-1 byte
        "\xC3",              // cut sequence
        "\xC0\xAF",          // overlong '/'
        "\xED\xA0\x80",      // surrogate
        "\xE2\x82",          // cut euro sign
    };
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(Utf8ToAnsi(text).has_value());
    }
}

TEST(AnsiText, ControlCharacters) {
    EXPECT_FALSE(HasControlChar("Office 2, Rack \xE9"));
    for (const char* text : {"a\nb", "a\rb", "\tab", "ab\x7F", "\x1B[2J"}) {
        SCOPED_TRACE(text);
        EXPECT_TRUE(HasControlChar(text));
    }
    EXPECT_TRUE(HasControlChar(std::string("a\0b", 3)));
}

TEST(AnsiText, LineEndsForOutput) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"lone\rreturn\n", "lone\rreturn\n"},
        {"\r\n\r\n", "\n\n"},
        {"end\r", "end\r"},
    };
    for (const auto& [in, out] : cases) {
        EXPECT_EQ(ToPlatformLineEnds(in), out);
    }
}

}  // namespace
}  // namespace ks::platform
