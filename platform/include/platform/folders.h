// The console's folders.
#pragma once

#include <filesystem>

namespace ks::platform {

// Folder of the running executable: read-only assets (help pages, the dialog program).
std::filesystem::path ProgramFolder();

// Where the console writes its files: $KSPLUS_DATA_DIR, else $XDG_DATA_HOME/kestrava, else
// ~/.local/share/kestrava. Created on first use; an empty path when it cannot be created.
std::filesystem::path DataFolder();

// Where the settings store keeps its files: $XDG_CONFIG_HOME/kestrava, else ~/.config/kestrava. Not created here.
std::filesystem::path ConfigFolder();

}  // namespace ks::platform
