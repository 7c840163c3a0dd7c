/*
 * Tests for SettingsKey, which stores named values for a backslash-separated key path in an INI
 * file under XDG_CONFIG_HOME. Open only finds a key file that OpenOrCreate has made; Write puts
 * values in the file's Values section, replacing the file whole each time, and Read returns an
 * empty optional for a missing value. The fixture points XDG_CONFIG_HOME at a temporary folder
 * before each test and unsets it afterwards.
 */
#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "platform/profile.h"
#include "temp_dir.h"

namespace ks::platform {
namespace {

// Each backslash-separated part becomes a folder below a fixed settings folder, and the last part
// names the .ini file, as KeyFile spells out.
constexpr const char* kKey = "Software\\Norvane Corporation\\Kestrava Voro\\Settings";

class SettingsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }
    std::filesystem::path KeyFile() const {
        return dir_.path() / "kestrava" / "Software" / "Norvane Corporation" / "Kestrava Voro" /
               "Settings.ini";
    }
    testing::TempDir dir_;
};

TEST_F(SettingsStoreTest, OpenFindsOnlyWhatOpenOrCreateMade) {
    // Open does not create: before OpenOrCreate the key is not found.
    EXPECT_FALSE(SettingsKey::Open(kKey));
    std::string error;
    auto key = SettingsKey::OpenOrCreate(kKey, &error);
    ASSERT_TRUE(key) << error;
    EXPECT_EQ(key->file(), KeyFile());
    EXPECT_TRUE(std::filesystem::is_regular_file(KeyFile()));
    EXPECT_TRUE(SettingsKey::Open(kKey));
    // A fresh key holds no values, so Read gives an empty optional rather than "".
    EXPECT_FALSE(key->Read("Polling Interval"));
}

TEST_F(SettingsStoreTest, ValuesRoundTripIntoTheValuesSection) {
    auto key = SettingsKey::OpenOrCreate(kKey);
    ASSERT_TRUE(key);
    std::string error;
    ASSERT_TRUE(key->Write("Polling Interval", "60000", &error)) << error;
    ASSERT_TRUE(key->Write("Log Filename", "/var/tmp/KSPLog.ksl", &error)) << error;
    ASSERT_TRUE(key->Write("Polling Interval", "5000", &error)) << error;
    ASSERT_TRUE(key->Write("Title 1", "", &error)) << error;

    auto reopened = SettingsKey::Open(kKey);
    ASSERT_TRUE(reopened);
    // Value names match without regard to case, and the second write of Polling Interval replaced
    // the first.
    EXPECT_EQ(reopened->Read("polling interval"), "5000");
    EXPECT_EQ(reopened->Read("Log Filename"), "/var/tmp/KSPLog.ksl");
    EXPECT_EQ(reopened->Read("Title 1"), "");  // present and empty is not missing
    EXPECT_FALSE(reopened->Read("Title 2"));
    // A capacity of 80 returns up to 79 characters, the same limit Write applies.
    EXPECT_EQ(ReadProfileString(KeyFile(), "Values", "Polling Interval", "", 80), "5000");
}

TEST_F(SettingsStoreTest, EveryWriteReplacesTheFileWhole) {
    auto key = SettingsKey::OpenOrCreate(kKey);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->Write("Column 0", "100"));
    struct stat before {};
    stat(KeyFile().c_str(), &before);
    ASSERT_TRUE(key->Write("Column 0", "120"));  // same length: the profile module would edit in place
    struct stat after {};
    stat(KeyFile().c_str(), &after);
    // A new inode shows the file was replaced, not edited in place.
    EXPECT_NE(before.st_ino, after.st_ino);
    EXPECT_EQ(key->Read("Column 0"), "120");
}

TEST_F(SettingsStoreTest, LongValuesAreCutTo79Characters) {
    auto key = SettingsKey::OpenOrCreate(kKey);
    ASSERT_TRUE(key);
    const std::string longText(100, 'p');
    ASSERT_TRUE(key->Write("Path 1", longText));
    // 100 characters come back as the first 79; exactly 79 come back whole.
    EXPECT_EQ(key->Read("Path 1"), longText.substr(0, 79));
    const std::string exact(79, 'q');
    ASSERT_TRUE(key->Write("Path 2", exact));
    EXPECT_EQ(key->Read("Path 2"), exact);
}

TEST_F(SettingsStoreTest, FailuresAreReported) {
    auto key = SettingsKey::OpenOrCreate(kKey);
    ASSERT_TRUE(key);
    std::string error;
    // A value with a line break is refused and the reason is reported.
    EXPECT_FALSE(key->Write("Title 1", "two\nlines", &error));
    EXPECT_FALSE(error.empty());

    // A folder that cannot take the temporary file. Root passes permission checks, so the folder goes away.
    std::filesystem::remove_all(KeyFile().parent_path());
    error.clear();
    EXPECT_FALSE(key->Write("Title 1", "x", &error));
    // The error names the value that failed.
    EXPECT_NE(error.find("Title 1"), std::string::npos) << error;

    // A key path that would leave the settings folder.
    error.clear();
    // A .. part and an empty part between two backslashes are both refused.
    EXPECT_FALSE(SettingsKey::OpenOrCreate("Software\\..\\..\\etc", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(SettingsKey::OpenOrCreate("Software\\\\Settings", &error));

    // A settings folder that cannot be created.
    testing::WriteBytes(dir_.path() / "file", "");
    // A plain file stands where the settings folder must be made, so creating it fails.
    setenv("XDG_CONFIG_HOME", (dir_.path() / "file").c_str(), 1);
    error.clear();
    EXPECT_FALSE(SettingsKey::OpenOrCreate(kKey, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace ks::platform
