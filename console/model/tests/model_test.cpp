/*
 * Tests CUIStruct, a fixed table of slots shared by folders and devices under one limit,
 * kMaxEntries. The tests cover slot reuse, how folder counts are packed, lookups by name, MAC and
 * IP, status and detection changes, text cutting and watch trees. The free helpers are tested too:
 * model lookup from a MAC, the ports table, status texts and address parsing and checking.
 * ModelTest gives the model only a recording prompter, so any refusal shows up as a prompt entry.
 */
#include <gtest/gtest.h>

#include "model/console_settings.h"
#include "model/event_log.h"
#include "model/model_table.h"
#include "model/text_helpers.h"
#include "model/ui_struct.h"
#include "platform/prompts.h"
#include "test_env.h"

namespace ks::model {
namespace {

// The MAC's last part is 10 plus the first character of the name modulo 90. For "a" (97) that
// gives 7, so the MAC is "00:C0:4E:07:00:17". Names with the same first character share a MAC, as
// D0 to D124 do in the limit test.
UIEntry Device(std::string name, std::string parent, int32_t status = kStatusOnLine, std::string ip = "") {
    UIEntry e;
    e.name = name;
    e.parent = parent;
    e.status = status;
    e.ipAddress = ip;
    e.model = "VRX-4P (DB9)";
    e.macAddress = "00:C0:4E:07:00:" + std::to_string(10 + (name.empty() ? 0 : name[0] % 90));
    return e;
}

class ModelTest : public ::testing::Test {
  protected:
    // Log and settings are null here, so nothing is logged.
    void SetUp() override { model.SetServices(&prompter, nullptr, nullptr); }
    platform::RecordingPrompter prompter;
    CUIStruct model;
};

// Slots fill in order: F is 0, a is 1, b is 2. Clearing inUse on slot 1 lets c take that slot, so
// Count stays at 3.
TEST_F(ModelTest, DeletedSlotIsReusedWithoutGrowingCount) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    ASSERT_TRUE(model.AddDevice(Device("a", "F")));
    ASSERT_TRUE(model.AddDevice(Device("b", "F")));
    ASSERT_EQ(model.Count(), 3);
    model.Entry(1).inUse = 0;
    ASSERT_TRUE(model.AddDevice(Device("c", "F")));
    EXPECT_EQ(model.Count(), 3);
    EXPECT_EQ(model.IndexOfName("c"), 1);
}

// 125 folders plus 125 devices fill all kMaxEntries slots. Both kinds are then refused under the
// same limit, each refusal raises one error prompt, and the F0 count does not change.
TEST_F(ModelTest, LimitOf250IsSharedAndChangesNothing) {
    for (int i = 0; i < 125; ++i) {
        ASSERT_TRUE(model.CreateFolder("ROOT", "F" + std::to_string(i)));
        ASSERT_TRUE(model.AddDevice(Device("D" + std::to_string(i), "F0")));
    }
    ASSERT_EQ(model.Count(), kMaxEntries);
    const int32_t countBefore = model.Entry(0).itemCount();
    EXPECT_FALSE(model.AddDevice(Device("extra", "F0")));
    EXPECT_FALSE(model.CreateFolder("ROOT", "extra folder"));
    EXPECT_EQ(model.Count(), kMaxEntries);
    EXPECT_EQ(model.Entry(0).itemCount(), countBefore);
    EXPECT_TRUE(model.IsNameFree("extra"));
    ASSERT_EQ(prompter.entries.size(), 2u);
    EXPECT_EQ(prompter.entries[0].text, "Limit reached!\t");
    EXPECT_EQ(prompter.entries[0].title, "KS - ERROR ...");
    EXPECT_EQ(prompter.entries[0].icon, platform::PromptIcon::Error);
}

// A device whose parent does not exist is placed under ROOT, and its folder, watch and window
// flags are cleared. So F counts only b, and ParentOf gives ROOT for an unknown name.
TEST_F(ModelTest, AddDeviceUnderMissingFolderGoesToRootAndCountsOnlyRealFolders) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    UIEntry d = Device("a", "nowhere");
    d.watch = 1;
    d.windowOpen = 1;
    d.isFolder = 1;
    ASSERT_TRUE(model.AddDevice(d));
    ASSERT_TRUE(model.AddDevice(Device("b", "F")));
    const UIEntry& a = model.Entry(model.IndexOfName("a"));
    EXPECT_EQ(a.parent, "ROOT");
    EXPECT_EQ(a.isFolder, 0);
    EXPECT_EQ(a.watch, 0);
    EXPECT_EQ(a.windowOpen, 0);
    EXPECT_EQ(model.Entry(model.IndexOfName("F")).itemCount(), 1);
    EXPECT_EQ(model.ParentOf("b"), "F");
    EXPECT_EQ(model.ParentOf("no such device"), "ROOT");
}

// RecountFolders writes each folder's count as online plus 300 times offline, replacing the stale
// 7. Plant's direct devices are two online and one offline, which gives 302 and "2 of 3 online".
// The device in Sub and Sub itself do not count toward Plant.
TEST_F(ModelTest, RecountPacksOfflineAsThreeHundredAndLabelsFolder) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "Plant"));
    ASSERT_TRUE(model.CreateFolder("Plant", "Sub"));
    ASSERT_TRUE(model.AddDevice(Device("a", "Plant", kStatusOnLine)));
    ASSERT_TRUE(model.AddDevice(Device("b", "Plant", kStatusOnLineTcp)));
    ASSERT_TRUE(model.AddDevice(Device("c", "Plant", kStatusOffLine)));
    ASSERT_TRUE(model.AddDevice(Device("d", "Sub", kStatusOffLine)));
    model.Entry(model.IndexOfName("Plant")).status = 7;  // stale
    model.RecountFolders();
    const int32_t count = model.Entry(model.IndexOfName("Plant")).itemCount();
    EXPECT_EQ(count, 302);
    EXPECT_EQ(FolderLabel("Plant", count), "Plant [2 of 3 online]");
    EXPECT_EQ(FolderLabel("Sub", model.Entry(model.IndexOfName("Sub")).itemCount()), "Sub [0 of 1 online]");
}

// Adding 2 and then -5 clamps the count at 0 instead of -3.
TEST_F(ModelTest, AdjustFolderCountNeverGoesNegative) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    model.AdjustFolderCount("F", 2);
    model.AdjustFolderCount("F", -5);
    EXPECT_EQ(model.Entry(0).itemCount(), 0);
}

TEST_F(ModelTest, NameMacAndIpLookups) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    ASSERT_TRUE(model.AddDevice(Device("a", "F", kStatusOnLine, "10.0.0.1")));
    ASSERT_TRUE(model.AddDevice(Device("b", "F", kStatusOnLine, "0.0.0.0")));
    ASSERT_TRUE(model.AddDevice(Device("c", "F", kStatusOnLine, "0.0.0.0")));
    EXPECT_FALSE(model.IsNameFree("F"));
    EXPECT_FALSE(model.IsNameFree("a"));
    EXPECT_TRUE(model.IsNameFree("A"));  // names compare exactly
    EXPECT_TRUE(model.FolderExists("ROOT"));
    EXPECT_TRUE(model.FolderExists("F"));
    EXPECT_FALSE(model.FolderExists("a"));
    // Slot 2 is b, after F in slot 0 and a in slot 1.
    EXPECT_EQ(model.IndexOfMac(model.Entry(2).macAddress), 2);
    EXPECT_EQ(model.IndexOfMac(""), -1);  // folders carry no MAC but are not devices
    EXPECT_FALSE(model.IsMacFree(model.Entry(2).macAddress));
    // The reserved addresses are always free, however many carry them.
    EXPECT_TRUE(model.IsIpFree("x", "0.0.0.0"));
    EXPECT_TRUE(model.IsIpFree("x", "255.255.255.255"));
    EXPECT_TRUE(model.IsIpFree("x", ""));
    EXPECT_FALSE(model.IsIpFree("x", "10.0.0.1"));
    // The first argument names the entry being checked, and its own address does not count as
    // taken.
    EXPECT_TRUE(model.IsIpFree("a", "10.0.0.1"));  // its own address
    EXPECT_TRUE(model.IsIpFree("x", "10.0.0.2"));
}

TEST_F(ModelTest, StatusWindowAndDetection) {
    ASSERT_TRUE(model.AddDevice(Device("a", "ROOT", kStatusOnLine, "10.0.0.1")));
    ASSERT_TRUE(model.AddDevice(Device("b", "ROOT", kStatusOnLineSecured, "0.0.0.0")));
    ASSERT_TRUE(model.AddDevice(Device("c", "ROOT", kStatusOnLine, "10.0.0.1")));
    EXPECT_TRUE(model.SetStatus("a", kStatusRebooting));
    EXPECT_FALSE(model.SetStatus("nobody", kStatusRebooting));
    EXPECT_TRUE(model.MarkWindowOpen("a"));
    EXPECT_FALSE(model.MarkWindowOpen("a"));
    EXPECT_TRUE(model.MarkWindowClosed("a"));
    EXPECT_FALSE(model.MarkWindowClosed("a"));
    // No usable address, or an address shared with another entry: refused.
    EXPECT_FALSE(model.SetDetection("b", kDetectionTcp));
    EXPECT_FALSE(model.SetDetection("a", kDetectionTcp));
    model.Entry(2).ipAddress = "10.0.0.3";
    model.SetStatus("a", kStatusOnLine);
    ASSERT_TRUE(model.SetDetection("a", kDetectionTcp));
    EXPECT_EQ(model.Entry(0).status, kStatusOnLineTcp);
    EXPECT_EQ(model.Entry(0).detection, kDetectionTcp);
    ASSERT_TRUE(model.SetDetection("a", kDetectionMac));
    EXPECT_EQ(model.Entry(0).status, kStatusOnLine);
    model.SetStatus("a", kStatusOnLineSecured);
    ASSERT_TRUE(model.SetDetection("a", kDetectionTcp));
    EXPECT_EQ(model.Entry(0).status, kStatusOnLineTcpSecured);
    model.SetStatus("a", kStatusRebooting);
    ASSERT_TRUE(model.SetDetection("a", kDetectionMac));
    EXPECT_EQ(model.Entry(0).status, kStatusRebooting);
}

// After Clear, every slot is back to its defaults: not in use, a folder, detection 1, no name.
TEST_F(ModelTest, ClearResetsEverySlot) {
    ASSERT_TRUE(model.AddDevice(Device("a", "ROOT")));
    model.Clear();
    EXPECT_EQ(model.Count(), 0);
    const UIEntry& e = model.Entry(0);
    EXPECT_EQ(e.inUse, 0);
    EXPECT_EQ(e.isFolder, 1);
    EXPECT_EQ(e.detection, 1);
    EXPECT_TRUE(e.name.empty());
}

// Each text is cut to its field size minus one: name 127, software 63, model 19, IP 19. Folder
// name and parent are cut to 127 as well. The first CreateFolder argument is the parent, and it is
// accepted here even though no such folder exists.
TEST_F(ModelTest, TextsLongerThanTheirFieldAreCutOnEntry) {
    UIEntry d = Device(std::string(200, 'n'), "ROOT");
    d.software = std::string(100, 's');
    d.model = std::string(30, 'm');
    d.ipAddress = std::string(30, '1');
    ASSERT_TRUE(model.AddDevice(d));
    const UIEntry& e = model.Entry(0);
    EXPECT_EQ(e.name.size(), 127u);
    EXPECT_EQ(e.software.size(), 63u);
    EXPECT_EQ(e.model.size(), 19u);
    EXPECT_EQ(e.ipAddress.size(), 19u);
    ASSERT_TRUE(model.CreateFolder(std::string(300, 'p'), std::string(300, 'f')));
    EXPECT_EQ(model.Entry(1).name.size(), 127u);
    EXPECT_EQ(model.Entry(1).parent.size(), 127u);
}

// SetWatchTree sets the folder and everything below it, but not siblings under ROOT. After A's
// parent is made B, A and B form a loop; clearing from B must still end, and it reaches A.
TEST_F(ModelTest, WatchTreeCoversEverythingBelowAFolderAndSurvivesLoops) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "A"));
    ASSERT_TRUE(model.CreateFolder("A", "B"));
    ASSERT_TRUE(model.AddDevice(Device("d1", "B")));
    ASSERT_TRUE(model.AddDevice(Device("d2", "ROOT")));
    model.SetWatchTree(model.IndexOfName("A"), true);
    EXPECT_EQ(model.Entry(model.IndexOfName("A")).watch, 1);
    EXPECT_EQ(model.Entry(model.IndexOfName("B")).watch, 1);
    EXPECT_EQ(model.Entry(model.IndexOfName("d1")).watch, 1);
    EXPECT_EQ(model.Entry(model.IndexOfName("d2")).watch, 0);
    model.Entry(model.IndexOfName("A")).parent = "B";  // a loop a session file could hold
    model.SetWatchTree(model.IndexOfName("B"), false);
    EXPECT_EQ(model.Entry(model.IndexOfName("A")).watch, 0);
}

// Gives the log file a temporary folder to live in.
class CreateFolderLogTest : public testing::TempFolderTest {};

// With logging off no log file is created. With it on, the first entry in the Events section, read
// back up to 300 characters, holds the APP line for the folder.
TEST_F(CreateFolderLogTest, CreateFolderLogsOnlyWhenApplicationEventsAreWanted) {
    EventLog log;
    log.SetFileName(Data() / "t.ksl");
    ConsoleSettings settings;
    CUIStruct model;
    model.SetServices(nullptr, &log, &settings);
    settings.enableLogging = 0;
    ASSERT_TRUE(model.CreateFolder("ROOT", "quiet"));
    EXPECT_FALSE(std::filesystem::exists(Data() / "t.ksl"));
    settings.enableLogging = 1;
    ASSERT_TRUE(model.CreateFolder("ROOT", "Lab"));
    const std::string entry = platform::ReadProfileString(Data() / "t.ksl", "Events", "Event1", "", 300);
    EXPECT_NE(entry.find("APP    \t  Creating a new folder: \"Lab\""), std::string::npos) << entry;
}

// The second argument picks between the QN and VRX names. A MAC not found in the table, or one too
// short to read, yields "Unknown".
TEST(ModelFromMac, QnRowsResolveToVrxUnlessKindIsOne) {
    EXPECT_EQ(ModelFromMac("00:C0:4E:07:12:34", 1), "QN-4P (DB9)");
    EXPECT_EQ(ModelFromMac("00:C0:4E:07:12:34", 0), "VRX-4P (DB9)");
    EXPECT_EQ(ModelFromMac("00:C0:4E:2B:00:01", 2), "VRX-2P (DB9/2E)");
    EXPECT_EQ(ModelFromMac("00:C0:4E:FF:00:00", 1), "Unknown");
    EXPECT_EQ(ModelFromMac("00:C0:4E:12:00:00", 1), "VRX-32P");
    EXPECT_EQ(ModelFromMac("00:C0", 0), "Unknown");
}

// The table has 32 rows and ends with the "***" sentinel. PortCountOfModel gives 32 for "Unknown"
// and for the sentinel.
TEST(ModelTable, PortsTableOrderAndSentinel) {
    const auto table = ModelTable();
    ASSERT_EQ(table.size(), 32u);
    EXPECT_EQ(table.back().shortName, "***");
    EXPECT_EQ(table[25].longName, "Brevant N  1-Port");
    EXPECT_EQ(PortCountOfModel("VRX-16P (1E)"), 16);
    EXPECT_EQ(PortCountOfModel("Unknown"), 32);
    EXPECT_EQ(PortCountOfModel("***"), 32);
}

// Codes 11 and 12 also read ON-LINE and 13 reads ON-LINE (TCP); 14 and negative codes give empty
// text.
TEST(StatusText, Table) {
    const std::pair<int, const char*> cases[] = {
        {0, "OFF-LINE"},       {1, "ON-LINE"}, {2, "Rebooting"}, {7, "MAC doesn't match the IP"},
        {8, "ON-LINE (TCP)"},  {10, "New..."}, {11, "ON-LINE"},  {12, "ON-LINE"},
        {13, "ON-LINE (TCP)"}, {14, ""},       {-1, ""},
    };
    for (const auto& [code, text] : cases) {
        EXPECT_EQ(StatusText(code), text) << code;
    }
}

// ParseMacText accepts text with or without colons. ParseIpText puts the last number in the last
// byte, so "1.2" is {1,0,0,2}. A value over 255 wraps: 300 becomes 44.
TEST(TextHelpers, FormatAndParseAddresses) {
    const MacBytes mac{0x00, 0xC0, 0x4E, 0x0A, 0xFF, 0x01};
    EXPECT_EQ(FormatMac(mac), "00:C0:4E:0A:FF:01");
    EXPECT_EQ(ParseMacText("00:C0:4E:0A:FF:01"), mac);
    EXPECT_EQ(ParseMacText("00c04e0aff01"), mac);
    const IpBytes ip{198, 18, 0, 7};
    EXPECT_EQ(FormatIp(ip), "198.18.0.7");
    EXPECT_EQ(ParseIpText("198.18.0.7"), ip);
    EXPECT_EQ(ParseIpText("1.2"), (IpBytes{1, 0, 0, 2}));
    EXPECT_EQ(ParseIpText("300.1.1.1")[0], 300 % 256);
}

// Only the shape is checked: four dot-separated groups of up to three digits each, and at most 15
// characters.
TEST(TextHelpers, IsIpTextTable) {
    const std::pair<const char*, bool> cases[] = {
        {"10.0.0.1", true},
        {"255.255.255.255", true},
        {"1.2.3.", true},  // empty after the third dot
        {"", false},
        {"1.2.3", false},
        {"1234.1.1.1", false},
        {".1.1.1", false},
        {"1..1.1", false},
        {"1.1.1.1234", false},
        {"10.0.0.a", false},
        {"10.0.0.A", false},
        {"10.0.0.-1", false},
        {"10:0:0:1", false},
        {"1.1.1.1111111111", false},  // longer than 15
        {"999.999.999.999", true},    // digits only are checked, not ranges
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(IsIpText(text), expected) << text;
    }
}

TEST(TextHelpers, AddressFieldsAreFourNumbersAndMasksAreContiguous) {
    struct Case {
        std::string_view field;
        const char* text;
        const char* error;  // the start of the reason, or null when accepted
    };
    const Case cases[] = {
        {kIpAddressField, "198.18.0.7", nullptr},
        {kIpAddressField, "0.0.0.0", nullptr},
        {kIpAddressField, "255.255.255.255", nullptr},
        {kIpAddressField, "999.1.1.1", "is not four numbers"},
        {kIpAddressField, "256.1.1.1", "is not four numbers"},
        {kIpAddressField, "1.2.3", "is not four numbers"},
        {kIpAddressField, "1.2.3.4.5", "is not four numbers"},
        {kIpAddressField, "1.2.3.", "is not four numbers"},
        {kIpAddressField, "0001.2.3.4", "is not four numbers"},
        {kIpAddressField, " 1.2.3.4", "is not four numbers"},
        {kIpAddressField, "1.2.3.-4", "is not four numbers"},
        {kIpAddressField, "", "is not four numbers"},
        {kGatewayField, "255.0.255.0", nullptr},  // only a mask must be contiguous
        {kSubnetMaskField, "255.255.254.0", nullptr},
        {kSubnetMaskField, "0.0.0.0", nullptr},
        {kSubnetMaskField, "255.255.255.255", nullptr},
        {kSubnetMaskField, "255.0.255.0", "is not a mask"},
        {kSubnetMaskField, "0.255.255.255", "is not a mask"},
        {kSubnetMaskField, "255.255.255.1", "is not a mask"},
        {kSubnetMaskField, "999.0.0.0", "is not four numbers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.text);
        const std::string error = AddressFieldError(c.field, c.text);
        if (!c.error) {
            EXPECT_EQ(error, "");
            EXPECT_EQ(ParseDottedQuad(c.text).value_or(IpBytes{1, 1, 1, 1}), ParseIpText(c.text));
            continue;
        }
        EXPECT_EQ(error.find("\"" + std::string(c.field) + "\" \"" + c.text + "\" " + c.error), 0u) << error;
    }
}

// Names are cut to 127 characters before they are compared. So stored plus "-device" matches the
// folder, stored alone finds slot 0, and 126 characters are still free.
TEST_F(ModelTest, ALongNameIsComparedAsItWillBeStored) {
    const std::string stored(127, 'n');
    ASSERT_TRUE(model.CreateFolder("ROOT", stored + "-folder"));
    EXPECT_FALSE(model.IsNameFree(stored + "-device")) << "cut, it is the folder's name";
    EXPECT_EQ(model.IndexOfName(stored), 0);
    EXPECT_TRUE(model.IsNameFree(std::string(126, 'n')));
}

}  // namespace
}  // namespace ks::model
