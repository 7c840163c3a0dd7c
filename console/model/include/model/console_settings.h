// The console's settings record, kept in the settings store under the product's "Settings" key.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace ks::platform {
class Prompter;
}

namespace ks::model {

inline constexpr std::string_view kProductKeyPath = "Software\\Norvane Corporation\\Kestrava Voro";
inline constexpr std::string_view kSettingsKeyPath = "Software\\Norvane Corporation\\Kestrava Voro\\Settings";
inline constexpr int kCustomAppCount = 5;
inline constexpr int kListColumnCount = 6;

struct CustomApp {
    std::string title;
    std::string path;
};

struct ConsoleSettings {
    int saveSettingsOnExit = 1;
    int alwaysScanNetwork = 0;
    int pollingInterval = 60000;  // milliseconds; 0 = no periodic polling
    int saveSessionOnPolling = 0;
    int askOnExit1 = 1;  // before the main window closes
    int askOnExit2 = 1;  // before a configuration window closes
    int saveBackupCopy = 1;
    int enableLogging = 0;
    int logAppEvents = 1;
    int logDeviceEvents = 1;
    int dontLogPolling = 1;
    std::string logFilename;  // DefaultLogPath() unless stored
    std::array<CustomApp, kCustomAppCount> apps;
    int limitLogSize = 0;
    int maxLogSize = 10;  // megabytes
    int overwriteLogEntries = 0;
    int labelToolbarButtons = 1;
    int timestampDeviceNotes = 0;
    int watchAllDevices = 1;

    // Run-time flags, never stored.
    bool pendingScan = false;  // "Always Scan Network" at load, cleared by the first timer tick
    bool firstRun = false;     // "Title 1" was missing
    // The stored text of every saved value as LoadSettings found it (a missing value has no entry); nullopt
    // when the settings were not loaded. Saving writes only what differs from it, so a value another program
    // changed meanwhile survives unless this one changed it too.
    std::optional<std::map<std::string, std::string, std::less<>>> storedAtStart;

    // An application event is wanted when logging and application events are on.
    bool WantsAppEvents() const { return enableLogging != 0 && logAppEvents != 0; }
    // A device event is wanted for a device whose watch flag is `watch`.
    bool WantsDeviceEvent(int32_t watch) const {
        return enableLogging != 0 && logDeviceEvents != 0 && (watchAllDevices != 0 || watch != 0);
    }
};

// Full path of "KSPLog.ksl" in the data folder.
std::filesystem::path DefaultLogPath();

// The start-up load: every value but the window rectangle and column widths. When the key cannot be opened or
// created the record takes the failure values (logging off, both event kinds on, default log name, all else
// zero or empty) and the result is false.
bool LoadSettings(ConsoleSettings& settings, std::string_view keyPath = kSettingsKeyPath);

// The placement load (when the device list is set up): the stored window sides and column widths; a missing
// value stays empty.
struct WindowRect {
    int top = 0;
    int left = 0;
    int bottom = 0;
    int right = 0;
};
struct Placement {
    std::optional<int> top, left, bottom, right;
    std::array<std::optional<int>, kListColumnCount> columns;  // low 16 bits of the stored value

    // The window's current rectangle with each stored side put over it.
    WindowRect Apply(WindowRect current) const;
};
Placement LoadPlacement(std::string_view keyPath = kSettingsKeyPath);
// A rectangle saved while the window was minimised: all four sides negative.
bool IsMinimizedRect(const WindowRect& rect);

// What the main window adds at save time.
struct WindowState {
    WindowRect rect;
    std::array<int, kListColumnCount> columns{};
};

// Writes "Save Settings On Exit" and, when it is nonzero, every other value in the stored order; with
// `storedAtStart` known, only the values whose text differs from it. When the key cannot be opened or
// created: "Registry Error!" / "Warning ..." with the error icon, nothing written, false.
bool SaveSettings(const ConsoleSettings& settings, const WindowState& window, platform::Prompter& prompter,
                  std::string_view keyPath = kSettingsKeyPath);

// On the first run, custom applications 1 and 2 become the maker's two tools in the program folder.
void InstallDefaultApps(ConsoleSettings& settings, const std::filesystem::path& programFolder);

// The product key's "Version" (at most 5 characters); nullopt when it cannot be read.
std::optional<std::string> ReadProductVersion(std::string_view productKeyPath = kProductKeyPath);

// Stands in for the installer: writes `buildVersion` as the product key's "Version" when that is missing or
// older (dotted numbers compared as numbers). True when it wrote.
bool RecordProductVersion(std::string_view buildVersion, std::string_view productKeyPath = kProductKeyPath);

}  // namespace ks::model
