/*
 * Checks loading and saving of console settings, window placement and product version through the
 * settings store in a temporary folder. It covers the defaults on an empty key, lenient number
 * parsing, saves that write back only changed values, and the failure values and prompt when the
 * key cannot be used.
 */
#include "model/console_settings.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/prompts.h"
#include "platform/settings_store.h"
#include "test_env.h"

namespace ks::model {
namespace {

// Key reopens the settings key on each call; prompter records what SaveSettings would show.
class ConsoleSettingsTest : public testing::TempFolderTest {
  protected:
    platform::SettingsKey Key() { return *platform::SettingsKey::OpenOrCreate(kSettingsKeyPath); }
    platform::RecordingPrompter prompter;
};

// An empty key yields the defaults and marks a first run. InstallDefaultApps then fills only the
// first two application slots from the given folder.
TEST_F(ConsoleSettingsTest, EmptyKeyGivesDefaultsAndFirstRun) {
    ConsoleSettings s;
    ASSERT_TRUE(LoadSettings(s));
    EXPECT_EQ(s.saveSettingsOnExit, 1);
    EXPECT_EQ(s.alwaysScanNetwork, 0);
    EXPECT_EQ(s.pollingInterval, 60000);
    EXPECT_EQ(s.saveSessionOnPolling, 0);
    EXPECT_EQ(s.askOnExit1, 1);
    EXPECT_EQ(s.askOnExit2, 1);
    EXPECT_EQ(s.saveBackupCopy, 1);
    EXPECT_EQ(s.enableLogging, 0);
    EXPECT_EQ(s.logAppEvents, 1);
    EXPECT_EQ(s.logDeviceEvents, 1);
    EXPECT_EQ(s.dontLogPolling, 1);
    EXPECT_EQ(s.logFilename, (Data() / "KSPLog.ksl").string());
    for (int i = 0; i < kCustomAppCount; ++i) {
        EXPECT_EQ(s.apps[i].title, "Application " + std::to_string(i + 1));
        EXPECT_EQ(s.apps[i].path, "");
    }
    EXPECT_EQ(s.limitLogSize, 0);
    EXPECT_EQ(s.maxLogSize, 10);
    EXPECT_EQ(s.overwriteLogEntries, 0);
    EXPECT_EQ(s.labelToolbarButtons, 1);
    EXPECT_EQ(s.timestampDeviceNotes, 0);
    EXPECT_EQ(s.watchAllDevices, 1);
    EXPECT_TRUE(s.firstRun);
    EXPECT_FALSE(s.pendingScan);

    InstallDefaultApps(s, "/opt/ks");
    EXPECT_EQ(s.apps[0].title, "Test Terminal (Qterm2)");
    EXPECT_EQ(s.apps[0].path, "/opt/ks/Qterm2.exe");
    EXPECT_EQ(s.apps[1].title, "Port Monitor  (Qwatch2)");
    EXPECT_EQ(s.apps[1].path, "/opt/ks/Qwatch2.exe");
    EXPECT_EQ(s.apps[2].title, "Application 3");
}

// Numbers are read as a leading decimal, so "1500ms" gives 1500 and "lots" gives 0. Any stored
// value means this is not a first run, and a set Always Scan Network leaves a scan pending.
TEST_F(ConsoleSettingsTest, StoredValuesAreReadAsPlainDecimals) {
    const auto key = Key();
    ASSERT_TRUE(key.Write("Polling Interval", "1500ms"));
    ASSERT_TRUE(key.Write("Always Scan Network", "1"));
    ASSERT_TRUE(key.Write("Maximum Log Size", "lots"));
    ASSERT_TRUE(key.Write("Title 1", "Terminal"));
    ASSERT_TRUE(key.Write("Log Filename", "/var/tmp/x.ksl"));
    ConsoleSettings s;
    ASSERT_TRUE(LoadSettings(s));
    EXPECT_EQ(s.pollingInterval, 1500);
    EXPECT_EQ(s.maxLogSize, 0);
    EXPECT_TRUE(s.pendingScan);
    EXPECT_FALSE(s.firstRun);
    EXPECT_EQ(s.apps[0].title, "Terminal");
    EXPECT_EQ(s.logFilename, "/var/tmp/x.ksl");
}

// The saved rectangle wins over the one given to Apply and reads back as minimized; a successful
// save shows no prompt.
TEST_F(ConsoleSettingsTest, SaveWritesEverythingAndLoadsBack) {
    ConsoleSettings s;
    s.pollingInterval = 5000;
    s.enableLogging = 1;
    s.apps[4] = {"Tool", "/usr/bin/tool"};
    s.overwriteLogEntries = 1;
    WindowState window{{-32000, -32000, -31000, -31000}, {130, 85, 90, 100, 100, 120}};
    ASSERT_TRUE(SaveSettings(s, window, prompter));
    ConsoleSettings loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.pollingInterval, 5000);
    EXPECT_EQ(loaded.enableLogging, 1);
    EXPECT_EQ(loaded.apps[4].title, "Tool");
    EXPECT_EQ(loaded.apps[4].path, "/usr/bin/tool");
    EXPECT_EQ(loaded.overwriteLogEntries, 1);
    const Placement p = LoadPlacement();
    const WindowRect rect = p.Apply({1, 2, 3, 4});
    EXPECT_TRUE(IsMinimizedRect(rect));
    EXPECT_EQ(p.columns[0], 130);
    EXPECT_EQ(p.columns[5], 120);
    EXPECT_TRUE(prompter.entries.empty());
}

// With saveSettingsOnExit at 0, the second save stores only that flag, and every other value and
// the placement stay as the first save left them.
TEST_F(ConsoleSettingsTest, SaveWithFlagAtZeroWritesOnlyTheFlag) {
    ConsoleSettings first;
    first.apps[0].title = "Mine";
    ASSERT_TRUE(SaveSettings(first, {{10, 20, 30, 40}, {1, 2, 3, 4, 5, 6}}, prompter));
    ConsoleSettings second;
    second.saveSettingsOnExit = 0;
    second.pollingInterval = 1;
    second.apps[0].title = "changed";
    ASSERT_TRUE(SaveSettings(second, {{-1, -1, -1, -1}, {}}, prompter));
    ConsoleSettings loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.saveSettingsOnExit, 0);
    EXPECT_EQ(loaded.pollingInterval, 60000);
    EXPECT_EQ(loaded.apps[0].title, "Mine");
    const Placement p = LoadPlacement();
    EXPECT_EQ(p.top, 10);
    EXPECT_EQ(p.columns[2], 3);
}

// Two programs share the store: each writes back only what it changed since it read the settings, so the
// other's change made meanwhile survives, and a value both changed ends as the last writer left it.
TEST_F(ConsoleSettingsTest, SaveWritesOnlyTheValuesThisProgramChanged) {
    const WindowState window{{10, 20, 30, 40}, {1, 2, 3, 4, 5, 6}};
    ASSERT_TRUE(SaveSettings(ConsoleSettings{}, window, prompter));
    ConsoleSettings mine;
    ASSERT_TRUE(LoadSettings(mine));
    // Another program, meanwhile.
    ASSERT_TRUE(Key().Write("Polling Interval", "1500"));
    ASSERT_TRUE(Key().Write("Title 2", "Theirs"));
    ASSERT_TRUE(Key().Write("Enable Logging", "1"));
    mine.labelToolbarButtons = 0;
    mine.enableLogging = 0;  // unchanged here: their 1 stays
    mine.apps[1].title = "Mine";
    // Only the right side of the placement changed here, so the top stays 10.
    ASSERT_TRUE(SaveSettings(mine, {{10, 20, 30, 99}, {1, 2, 3, 4, 5, 6}}, prompter));
    ConsoleSettings loaded;
    ASSERT_TRUE(LoadSettings(loaded));
    EXPECT_EQ(loaded.pollingInterval, 1500);
    EXPECT_EQ(loaded.enableLogging, 1);
    EXPECT_EQ(loaded.labelToolbarButtons, 0);
    EXPECT_EQ(loaded.apps[1].title, "Mine");
    EXPECT_EQ(LoadPlacement().right, 99);
    EXPECT_EQ(LoadPlacement().top, 10);
}

// A stored side replaces the matching side given to Apply, and a missing side keeps it. Only the
// low 16 bits of a column are kept, which gives 100 here.
TEST_F(ConsoleSettingsTest, PlacementKeepsMissingSidesAndUsesLow16BitsOfColumns) {
    const auto key = Key();
    ASSERT_TRUE(key.Write("Window Left", "-5"));
    ASSERT_TRUE(key.Write("Column 3", "65636"));  // 0x10064
    const Placement p = LoadPlacement();
    const WindowRect rect = p.Apply({100, 200, 300, 400});
    EXPECT_EQ(rect.top, 100);
    EXPECT_EQ(rect.left, -5);
    EXPECT_FALSE(IsMinimizedRect(rect));
    EXPECT_EQ(p.columns[3], 100);
    EXPECT_FALSE(p.columns[0].has_value());
}

TEST_F(ConsoleSettingsTest, UnusableKeyGivesFailureValuesAndRegistryError) {
    // A settings folder that is a plain file cannot hold the key.
    std::ofstream(root_ / "blocker") << "x";
    // Pointing the config folder at that file makes the key unusable.
    setenv("XDG_CONFIG_HOME", (root_ / "blocker").c_str(), 1);
    ConsoleSettings s;
    s.pollingInterval = 1234;
    // On failure the fields get fixed values instead of keeping what the struct held, so
    // pollingInterval goes from 1234 to 0.
    EXPECT_FALSE(LoadSettings(s));
    EXPECT_EQ(s.enableLogging, 0);
    EXPECT_EQ(s.logAppEvents, 1);
    EXPECT_EQ(s.logDeviceEvents, 1);
    EXPECT_EQ(s.logFilename, (Data() / "KSPLog.ksl").string());
    EXPECT_EQ(s.pollingInterval, 0);
    EXPECT_EQ(s.saveSettingsOnExit, 0);
    EXPECT_EQ(s.maxLogSize, 0);
    EXPECT_EQ(s.apps[0].title, "");
    EXPECT_FALSE(s.firstRun);

    // A failed save reports through the prompter exactly once.
    EXPECT_FALSE(SaveSettings(ConsoleSettings{}, {}, prompter));
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(prompter.entries[0].text, "Registry Error!");
    EXPECT_EQ(prompter.entries[0].title, "Warning ...");
    EXPECT_EQ(prompter.entries[0].icon, platform::PromptIcon::Error);
}

// With no product key there is no version; a stored version is cut to its first five characters.
TEST_F(ConsoleSettingsTest, ProductVersionIsCutToFiveCharacters) {
    EXPECT_FALSE(ReadProductVersion().has_value());
    ASSERT_TRUE(platform::SettingsKey::OpenOrCreate(kProductKeyPath)->Write("Version", "1.2.3.4"));
    EXPECT_EQ(ReadProductVersion(), "1.2.3");
}

TEST_F(ConsoleSettingsTest, BuildVersionIsRecordedWhenMissingOrOlder) {
    EXPECT_TRUE(RecordProductVersion("1.0.9"));
    EXPECT_EQ(ReadProductVersion(), "1.0.9");
    // The build version is written when the stored one is unreadable, older, or an equal but
    // shorter prefix such as "1.0". Equal or newer versions stay; the parts are compared as
    // numbers, so 1.0.10 counts as newer than 1.0.9.
    const struct {
        const char* stored;
        bool written;
    } cases[] = {
        {"0.9.9", true},  {"1.0.8", true},   {"1.0", true}, {"???", true},
        {"1.0.9", false}, {"1.0.10", false}, {"2", false},  {"1.0.9.1", false},
    };
    for (const auto& c : cases) {
        const auto key = platform::SettingsKey::OpenOrCreate(kProductKeyPath);
        ASSERT_TRUE(key->Write("Version", c.stored));
        EXPECT_EQ(RecordProductVersion("1.0.9"), c.written) << c.stored;
        EXPECT_EQ(key->Read("Version"), c.written ? "1.0.9" : c.stored) << c.stored;
    }
}

}  // namespace
}  // namespace ks::model
