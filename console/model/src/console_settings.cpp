/*
 * Reads and writes the console's settings as named text values under a settings store key; it also
 * reads window placement and records the product version. LoadSettings reads each value with its
 * own default and keeps a snapshot of what the store held then. SaveSettings compares against that
 * snapshot and writes only values whose text changed. SavedValues gives the names and their stored
 * order; StoredValues reuses it with default settings only to learn the names. Integers are stored
 * as decimal text and read back by DecimalValue, which clamps them to the int range.
 */
#include "model/console_settings.h"

#include <cctype>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "model/event_log.h"
#include "platform/folders.h"
#include "platform/prompts.h"
#include "platform/settings_store.h"

namespace ks::model {

namespace {

// The plain decimal conversion the values are read with: blanks, a sign, then digits; anything else reads as
// 0.
int DecimalValue(std::string_view text) {
    // Leading blanks are skipped and one sign is accepted. Digits are read until the first
    // non-digit, so "  -12x" reads -12 and "abc" reads 0.
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Saturating at INT_MAX+1 keeps the long long from overflowing on long digit runs, and
        // that value also negates to exactly INT_MIN. So "3000000000" reads INT_MAX and
        // "-3000000000" reads INT_MIN.
        if (value > INT_MAX) {
            value = static_cast<long long>(INT_MAX) + 1;  // saturates below
        }
    }
    value = negative ? -value : value;
    if (value > INT_MAX) {
        return INT_MAX;
    }
    return value < INT_MIN ? INT_MIN : static_cast<int>(value);
}

// App names are numbered from 1, so app 0 is stored as "Title 1" and "Path 1". Column names are
// numbered from 0, as in "Column 0".
std::string TitleName(int app) {
    return "Title " + std::to_string(app + 1);
}
std::string PathName(int app) {
    return "Path " + std::to_string(app + 1);
}
std::string ColumnName(int column) {
    return "Column " + std::to_string(column);
}
std::string DefaultTitle(int app) {
    return "Application " + std::to_string(app + 1);
}

// Int and Text fall back to the default only when the value is absent. A present value that is not
// a number reads as 0, not as the default. Optional returns nullopt when the value is absent.
class Reader {
  public:
    explicit Reader(const platform::SettingsKey& key) : key_(key) {}
    int Int(std::string_view name, int defaultValue) const {
        const auto value = key_.Read(name);
        return value ? DecimalValue(*value) : defaultValue;
    }
    std::string Text(std::string_view name, std::string defaultValue) const {
        return key_.Read(name).value_or(std::move(defaultValue));
    }
    std::optional<int> Optional(std::string_view name) const {
        const auto value = key_.Read(name);
        return value ? std::optional<int>(DecimalValue(*value)) : std::nullopt;
    }

  private:
    const platform::SettingsKey& key_;
};

constexpr std::string_view kSaveOnExitName = "Save Settings On Exit";

// Every saved value but "Save Settings On Exit", as text, in the stored order.
std::vector<std::pair<std::string, std::string>> SavedValues(const ConsoleSettings& s,
                                                             const WindowState& window) {
    std::vector<std::pair<std::string, std::string>> values;
    auto put = [&](std::string name, std::string value) {
        values.emplace_back(std::move(name), std::move(value));
    };
    auto putInt = [&](std::string name, int value) { put(std::move(name), std::to_string(value)); };
    // Both SaveSettings and StoredValues depend on this list. A value left out here is never
    // written, and it never enters the start snapshot either.
    putInt("Always Scan Network", s.alwaysScanNetwork);
    putInt("Polling Interval", s.pollingInterval);
    putInt("Save Session On Polling", s.saveSessionOnPolling);
    putInt("Ask For Confirmation On Exit 1", s.askOnExit1);
    putInt("Ask For Confirmation On Exit 2", s.askOnExit2);
    putInt("Save a Backup Copy", s.saveBackupCopy);
    putInt("Window Top", window.rect.top);
    putInt("Window Left", window.rect.left);
    putInt("Window Bottom", window.rect.bottom);
    putInt("Window Right", window.rect.right);
    for (int column = 0; column < kListColumnCount; ++column) {
        putInt(ColumnName(column), window.columns[column]);
    }
    putInt("Enable Logging", s.enableLogging);
    putInt("Log Device Events", s.logDeviceEvents);
    putInt("Log Application Events", s.logAppEvents);
    putInt("Dont Log Polling", s.dontLogPolling);
    put("Log Filename", s.logFilename);
    for (int app = 0; app < kCustomAppCount; ++app) {
        put(TitleName(app), s.apps[app].title);
        put(PathName(app), s.apps[app].path);
    }
    putInt("Limit Log Size", s.limitLogSize);
    putInt("Maximum Log Size", s.maxLogSize);
    putInt("Overwrite Log Entries", s.overwriteLogEntries);
    putInt("Label Toolbar Buttons", s.labelToolbarButtons);
    putInt("Timestamp Device Notes", s.timestampDeviceNotes);
    putInt("Watch All Devices For Logging", s.watchAllDevices);
    return values;
}

// What the store holds now of every saved value.
std::map<std::string, std::string, std::less<>> StoredValues(const platform::SettingsKey& key) {
    std::map<std::string, std::string, std::less<>> stored;
    auto keep = [&](std::string_view name) {
        if (auto value = key.Read(name)) {
            stored.emplace(name, std::move(*value));
        }
    };
    keep(kSaveOnExitName);
    // Default settings and window state only supply the names here; their values are discarded. A
    // name missing from the store is left out of the map.
    for (const auto& [name, value] : SavedValues(ConsoleSettings{}, WindowState{})) {
        keep(name);
    }
    return stored;
}

}  // namespace

std::filesystem::path DefaultLogPath() {
    return platform::DataFolder() / kDefaultLogName;
}

bool LoadSettings(ConsoleSettings& settings, std::string_view keyPath) {
    // When the key can neither be opened nor created, the settings are reset and several of them
    // are zeroed, including saveSettingsOnExit and pollingInterval. These differ from the defaults
    // used below, where those two default to 1 and 60000. The call then returns false.
    const auto key = platform::SettingsKey::OpenOrCreate(keyPath);
    if (!key) {
        settings = ConsoleSettings{};
        ConsoleSettings& s = settings;
        s.saveSettingsOnExit = s.pollingInterval = s.askOnExit1 = s.askOnExit2 = s.saveBackupCopy = 0;
        s.dontLogPolling = s.maxLogSize = s.labelToolbarButtons = s.watchAllDevices = 0;
        s.enableLogging = 0;
        s.logAppEvents = 1;
        s.logDeviceEvents = 1;
        s.logFilename = DefaultLogPath().string();
        return false;
    }
    const Reader r(*key);
    ConsoleSettings& s = settings;
    // The snapshot is taken from the store before any value is read. SaveSettings later compares
    // against this text to skip unchanged values.
    s.storedAtStart = StoredValues(*key);
    s.saveSettingsOnExit = r.Int(kSaveOnExitName, 1);
    s.alwaysScanNetwork = r.Int("Always Scan Network", 0);
    s.pollingInterval = r.Int("Polling Interval", 60000);
    s.saveSessionOnPolling = r.Int("Save Session On Polling", 0);
    s.askOnExit1 = r.Int("Ask For Confirmation On Exit 1", 1);
    s.askOnExit2 = r.Int("Ask For Confirmation On Exit 2", 1);
    s.saveBackupCopy = r.Int("Save a Backup Copy", 1);
    s.enableLogging = r.Int("Enable Logging", 0);
    s.logAppEvents = r.Int("Log Application Events", 1);
    s.logDeviceEvents = r.Int("Log Device Events", 1);
    s.dontLogPolling = r.Int("Dont Log Polling", 1);
    s.logFilename = r.Text("Log Filename", DefaultLogPath().string());
    // firstRun is set when "Title 1" is absent. It is checked before the loop below fills in
    // "Application 1" as the default title.
    s.firstRun = !key->Read(TitleName(0)).has_value();
    for (int app = 0; app < kCustomAppCount; ++app) {
        s.apps[app].title = r.Text(TitleName(app), DefaultTitle(app));
        s.apps[app].path = r.Text(PathName(app), "");
    }
    s.limitLogSize = r.Int("Limit Log Size", 0);
    s.maxLogSize = r.Int("Maximum Log Size", 10);
    s.overwriteLogEntries = r.Int("Overwrite Log Entries", 0);
    s.labelToolbarButtons = r.Int("Label Toolbar Buttons", 1);
    s.timestampDeviceNotes = r.Int("Timestamp Device Notes", 0);
    s.watchAllDevices = r.Int("Watch All Devices For Logging", 1);
    // A pending scan is requested at start only when scanning the network is always on.
    s.pendingScan = s.alwaysScanNetwork != 0;
    return true;
}

// Each side is replaced only when the store held a value for it. Sides the store lacks keep the
// current rectangle's value.
WindowRect Placement::Apply(WindowRect current) const {
    current.top = top.value_or(current.top);
    current.left = left.value_or(current.left);
    current.bottom = bottom.value_or(current.bottom);
    current.right = right.value_or(current.right);
    return current;
}

Placement LoadPlacement(std::string_view keyPath) {
    Placement placement;
    const auto key = platform::SettingsKey::Open(keyPath);
    if (!key) {
        return placement;
    }
    const Reader r(*key);
    placement.top = r.Optional("Window Top");
    placement.left = r.Optional("Window Left");
    placement.bottom = r.Optional("Window Bottom");
    placement.right = r.Optional("Window Right");
    for (int column = 0; column < kListColumnCount; ++column) {
        if (const auto width = r.Optional(ColumnName(column))) {
            // Only the low 16 bits are kept, so a stored 65636 gives 100 and a stored -1 gives
            // 65535.
            placement.columns[column] = *width & 0xFFFF;
        }
    }
    return placement;
}

// A rectangle counts as minimized only when all four sides are negative. One non-negative side is
// enough to fail the test.
bool IsMinimizedRect(const WindowRect& rect) {
    return rect.top < 0 && rect.left < 0 && rect.bottom < 0 && rect.right < 0;
}

bool SaveSettings(const ConsoleSettings& s, const WindowState& window, platform::Prompter& prompter,
                  std::string_view keyPath) {
    const auto key = platform::SettingsKey::OpenOrCreate(keyPath);
    if (!key) {
        prompter.Show("Registry Error!", "Warning ...", platform::PromptIcon::Error);
        return false;
    }
    bool ok = true;
    // A value is written when it differs from what this program read at start.
    auto put = [&](std::string_view name, std::string_view value) {
        if (s.storedAtStart) {
            const auto found = s.storedAtStart->find(name);
            if (found != s.storedAtStart->end() && found->second == value) {
                return;
            }
        }
        ok = key->Write(name, value) && ok;
    };
    put(kSaveOnExitName, std::to_string(s.saveSettingsOnExit));
    // With saving on exit off, only that flag is written. The window placement and all other
    // values keep what the store already held.
    if (s.saveSettingsOnExit == 0) {
        return ok;
    }
    for (const auto& [name, value] : SavedValues(s, window)) {
        put(name, value);
    }
    return ok;
}

// Overwrites the first two app slots with fixed titles and with executables in programFolder.
void InstallDefaultApps(ConsoleSettings& settings, const std::filesystem::path& programFolder) {
    settings.apps[0] = {"Test Terminal (Qterm2)", (programFolder / "Qterm2.exe").string()};
    settings.apps[1] = {"Port Monitor  (Qwatch2)", (programFolder / "Qwatch2.exe").string()};
}

std::optional<std::string> ReadProductVersion(std::string_view productKeyPath) {
    const auto key = platform::SettingsKey::Open(productKeyPath);
    if (!key) {
        return std::nullopt;
    }
    auto version = key->Read("Version");
    if (version) {
        // Only the first five characters are kept, so "1.2.345" becomes "1.2.3".
        version->resize(std::min<std::size_t>(version->size(), 5));
    }
    return version;
}

namespace {

// Dotted version numbers, part by part as plain decimals; a missing part is 0.
bool VersionOlder(std::string_view older, std::string_view newer) {
    // The loop runs until both strings are used up, reading 0 for the shorter one. For example,
    // "1.9" is older than "1.10" because 9 < 10, while "1.2" against "1.2.0" compares 1=1, 2=2 and
    // 0=0 and is not older.
    while (!older.empty() || !newer.empty()) {
        const auto cut = [](std::string_view& text) {
            const std::size_t dot = text.find('.');
            const int part = DecimalValue(text.substr(0, dot));
            text = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
            return part;
        };
        const int a = cut(older);
        const int b = cut(newer);
        if (a != b) {
            return a < b;
        }
    }
    return false;
}

}  // namespace

bool RecordProductVersion(std::string_view buildVersion, std::string_view productKeyPath) {
    const auto key = platform::SettingsKey::OpenOrCreate(productKeyPath);
    if (!key) {
        return false;
    }
    const std::optional<std::string> stored = key->Read("Version");
    // Writes only when no version is stored or the stored one is older than the build. An equal or
    // newer stored version returns false and leaves the store unchanged.
    if (stored && !VersionOlder(*stored, buildVersion)) {
        return false;
    }
    return key->Write("Version", buildVersion);
}

}  // namespace ks::model
