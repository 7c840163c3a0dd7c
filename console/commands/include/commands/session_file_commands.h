// New Session, Open Session and Save Session As: the session model to and from files.
#pragma once

#include <filesystem>
#include <string_view>

#include "commands/interfaces.h"

namespace ks::commands {

inline constexpr std::string_view kSaveCurrentSessionText = "Do you want to save the current session?\t\t";
inline constexpr std::string_view kSessionCorruptedText = "The selected file is corrupted! \n";
inline constexpr std::string_view kSessionNotSavedText = "Unable to save the session! \n";

// The panes New Session resets besides the message centre and the status.
inline constexpr int kPaneDevices = 190;
inline constexpr int kPaneOnline = 191;
inline constexpr int kPaneSelection = 189;

FileRequest OpenSessionRequest();
FileRequest SaveSessionRequest();

// New Session: the question when the session holds anything (Yes saves it through Save Session As), then
// an empty model and empty notes. Refused: Cancel, or a Yes whose save was cancelled or failed (nothing is
// thrown away unsaved).
Outcome NewSession(Session& session);

// Open Session: the same question, the file chooser, then the file into the model and its notes into the
// working notes. Failed: the file is corrupted (said through the prompter; the model is left empty).
Outcome OpenSession(Session& session, std::filesystem::path* opened = nullptr);

// Save Session As: the file chooser, the model to that file and the working notes beside it.
Outcome SaveSessionAs(Session& session, std::filesystem::path* saved = nullptr);

}  // namespace ks::commands
