// The console's texts (Windows-1252 bytes, from devices and stored files) in Qt's strings and back. Every
// byte string shows, and a text shown this way comes back as the same bytes.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ansi_text.h"

namespace ks::shell {

inline QString FromAnsi(std::string_view text) {
    const std::string utf8 = platform::AnsiToUtf8(text);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// A typed text in the code page, or nothing when it holds a character the code page lacks.
inline std::optional<std::string> ToAnsi(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return platform::Utf8ToAnsi(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

// A text that FromAnsi made (a name held by an item): its bytes.
inline std::string AnsiOf(const QString& text) {
    return ToAnsi(text).value_or(std::string());
}

}  // namespace ks::shell
