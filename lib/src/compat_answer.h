// The answer of the compatibility dialog program (kscompat) to the library, carried as its exit status.
// Any other status, or a program that cannot be started, counts as a dialog that could not be created.
#pragma once

namespace ks::lib {

inline constexpr int kCompatAnswerOk = 0;
inline constexpr int kCompatAnswerCancel = 1;
inline constexpr int kCompatAnswerNotCreated = 2;
inline constexpr int kCompatAnswerOkNeverAgain = 3;  // OK with "Never show this message again" checked

}  // namespace ks::lib
