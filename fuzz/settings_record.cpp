// The console's settings record read from any stored content: load, placement and the product version.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "model/console_settings.h"
#include "platform/files.h"
#include "platform/profile.h"

using namespace ks::model;

namespace {

// The folder is chosen once per process and named by its pid, so concurrent fuzz processes get
// separate folders; both variables are set on that first call, before the first settings read.
std::filesystem::path SettingsFile() {
    static const std::filesystem::path folder = [] {
        auto dir = std::filesystem::temp_directory_path() / ("fuzz_settings." + std::to_string(getpid()));
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
        setenv("KSPLUS_DATA_DIR", dir.c_str(), 1);
        return dir;
    }();
    const auto keyFolder = folder / "kestrava" / "Software" / "Norvane Corporation" / "Kestrava Voro";
    // Called for every input; create_directories leaves an existing folder as it is.
    std::filesystem::create_directories(keyFolder);
    return keyFolder / "Settings.ini";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::filesystem::path file = SettingsFile();
    // An input the atomic write refuses is skipped, and nothing is read for it.
    if (!ks::platform::WriteFileAtomically(file, std::string(reinterpret_cast<const char*>(data), size))) {
        return 0;
    }
    // Called between the write and the loads, so the loads do not start from what the previous
    // input left in the profile cache.
    ks::platform::ForgetProfileCache();
    ConsoleSettings settings;
    LoadSettings(settings);
    const Placement placement = LoadPlacement();
    placement.Apply({});
    ReadProductVersion(kSettingsKeyPath);
    return 0;
}
