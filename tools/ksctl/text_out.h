// Texts on their way out of ksctl and typed texts on their way in. Names, software texts and values are the
// console's code page (Windows-1252) inside; the terminal and JSON get UTF-8, and whatever a user types is
// stored in the code page or refused.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ansi_text.h"

namespace ksctl {

inline std::string Shown(std::string_view text) {
    return ks::platform::AnsiToUtf8(text);
}

// Never throws: the texts are converted before, and a byte that slipped through is replaced.
inline std::string DumpJson(const nlohmann::json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Option transforms: a typed value into the code page, refused (a usage error) when it cannot be held; a name
// also refuses line breaks and other control characters, which would break the session's listings and files.
inline std::string IntoCodePage(std::string& text) {
    std::optional<std::string> stored = ks::platform::Utf8ToAnsi(text);
    if (!stored) {
        return "holds a character outside the Windows-1252 code page";
    }
    text = std::move(*stored);
    return {};
}
inline CLI::Validator CodePageText() {
    return CLI::Validator(IntoCodePage, "", "");
}
inline CLI::Validator NameText() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (std::string error = IntoCodePage(text); !error.empty()) {
                return error;
            }
            return ks::platform::HasControlChar(text)
                       ? "a name cannot hold a line break, a tab or another control character"
                       : "";
        },
        "", "");
}

}  // namespace ksctl
