// The commands on a console core over the fake device link, as either front end runs them.
#include <gtest/gtest.h>

#include "commands/device_commands.h"
#include "commands/session_commands.h"
#include "fake_link.h"
#include "model/console.h"
#include "model/log_viewer.h"

namespace ks::commands {
namespace {

using model::testing::FakeLink;
using model::testing::RecordingHub;
using model::testing::RecordingObserver;
using Strings = std::vector<std::string>;

// Builds a console over FakeLink for both link roles, with recording prompter, hub and observer
// and session files in the temporary Data folder. Its tree is ROOT > F > S, with devices A and B
// placed directly in F.
class CommandsTest : public model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        console = std::make_unique<model::Console>(prompter, hub, observer, link, link,
                                                   model::SessionFiles(Data()));
        // Logging and app events are switched on so that Logged can search the viewer text of
        // KSPLog.ksl.
        console->settings.enableLogging = 1;
        console->settings.logAppEvents = 1;
        console->log.SetFileName(Data() / "KSPLog.ksl");
        session = std::make_unique<Session>(Session{*console, files, progress});
        // S is created inside F, which the move test needs to provoke a loop and the delete test
        // needs to remove nested contents.
        ASSERT_TRUE(console->model.CreateFolder("ROOT", "F"));
        ASSERT_TRUE(console->model.CreateFolder("F", "S"));
        AddDevice("A", "00:06:77:00:00:01", "198.18.0.10");
        AddDevice("B", "00:06:77:00:00:02", "198.18.0.11");
    }
    // Both devices share mask, gateway and MAC detection, and their MACs differ only in the last
    // byte, so the reboot calls can tell them apart.
    void AddDevice(const std::string& name, const std::string& mac, const std::string& ip) {
        model::UIEntry e;
        e.name = name;
        e.macAddress = mac;
        e.ipAddress = ip;
        e.subnetMask = "255.255.254.0";
        e.gateway = "198.18.0.1";
        e.detection = model::kDetectionMac;
        e.parent = "F";
        ASSERT_TRUE(console->model.AddDevice(e));
    }
    const model::UIEntry& Entry(std::string_view name) {
        return console->model.Entry(console->model.IndexOfName(name));
    }
    // The event log as the viewer shows it.
    std::string LogText() { return model::BuildViewerText(Data() / "KSPLog.ksl", model::ViewerFilter{}, 0); }
    bool Logged(const std::string& text) { return LogText().find(text) != std::string::npos; }

    FakeLink link;
    platform::RecordingPrompter prompter;
    RecordingHub hub;
    RecordingObserver observer;
    NoFiles files;
    NoProgress progress;
    std::unique_ptr<model::Console> console;
    std::unique_ptr<Session> session;
};

// The cases run in order on one model, so each sees the renames made by the cases before it.
TEST_F(CommandsTest, RenameChecksTheNameAndLogs) {
    struct Case {
        std::string oldName, text;
        Outcome outcome;
        std::string name;   // the entry's name afterwards
        std::string title;  // the box shown, if any
    };
    // The name has 121 characters. A rename keeps 120 of them, appends " ...", and shows an error
    // box while still returning Done.
    const std::string longName(121, 'y');
    // The sixth case fails because A's new name is already the cut-down long y name, so S cannot
    // take it.
    const Case cases[] = {
        {"A", "B", Outcome::Refused, "A", "Duplicate Name"},
        {"A", " -- ", Outcome::Unchanged, "A", ""},
        {"A", "A", Outcome::Unchanged, "A", ""},
        {"nothing", "C", Outcome::NoSuchEntry, "nothing", ""},
        {"A", longName, Outcome::Done, std::string(120, 'y') + " ...", "Device Name Error"},
        {"S", longName, Outcome::Refused, "S", "Duplicate Name"},
        {"S", std::string(121, 's'), Outcome::Done, std::string(120, 's') + " ...", "Folder Name Error ..."},
    };
    for (const Case& c : cases) {
        // Recorded boxes are cleared per case, so the title compared is only the box this rename
        // showed.
        prompter.entries.clear();
        std::string given;
        EXPECT_EQ(Rename(*session, c.oldName, c.text, &given), c.outcome) << c.text;
        if (c.outcome == Outcome::Done) {
            EXPECT_EQ(given, c.name);
        }
        // For NoSuchEntry the expected name is the missing old name and must still be absent. In
        // every other case the expected name must exist.
        EXPECT_EQ(console->model.IndexOfName(c.name) >= 0, c.outcome != Outcome::NoSuchEntry) << c.text;
        EXPECT_EQ(prompter.entries.empty() ? "" : prompter.entries.front().title, c.title) << c.text;
    }
    // A renamed folder keeps its place under F.
    EXPECT_EQ(Entry(std::string(120, 's') + " ...").parent, "F");
    // The viewer shows 254 characters of an entry: the new name's start is enough.
    EXPECT_TRUE(Logged("Device \"A\" renamed to \"yyyyyyyyyy"));
    EXPECT_TRUE(Logged("Folder \"S\" renamed to \"ssssssssss"));
}

TEST_F(CommandsTest, MoveRefusesLoopsAndUnknownNamesAndRecounts) {
    // Moving F into S fails because S lies inside F.
    EXPECT_EQ(Move(*session, "S", {"F"}), Outcome::IntoItself);
    EXPECT_EQ(Move(*session, "nowhere", {"A"}), Outcome::NoSuchFolder);
    // The names are worked in order. A is moved before "ghost" stops the command, so B stays in F.
    EXPECT_EQ(Move(*session, "S", {"A", "ghost", "B"}), Outcome::NoSuchEntry);
    EXPECT_EQ(Entry("A").parent, "S");
    EXPECT_EQ(Entry("B").parent, "F");
    // Afterwards S holds only A and F holds nothing, so the recounted totals are 1 and 0.
    EXPECT_EQ(Move(*session, "ROOT", {"S", "B"}), Outcome::Done);
    EXPECT_EQ(Entry("S").parent, "ROOT");
    EXPECT_EQ(model::CountsOf(Entry("S").itemCount()).total, 1);
    EXPECT_EQ(model::CountsOf(Entry("F").itemCount()).total, 0);
}

TEST_F(CommandsTest, AddFolderAndDelete) {
    EXPECT_EQ(AddFolder(*session, "nowhere", "G"), Outcome::NoSuchFolder);
    EXPECT_EQ(AddFolder(*session, "F", "ROOT"), Outcome::Refused);
    EXPECT_EQ(AddFolder(*session, "F", "A"), Outcome::Refused);
    // Only the two taken-name refusals show a box; the unknown parent does not.
    ASSERT_EQ(prompter.entries.size(), 2u);
    EXPECT_EQ(prompter.entries[0].text, kNewFolderTakenText);
    EXPECT_EQ(AddFolder(*session, "S", "G"), Outcome::Done);
    EXPECT_EQ(Entry("G").parent, "S");

    EXPECT_EQ(Delete(*session, "ghost"), Outcome::NoSuchEntry);
    // Deleting F takes everything nested in it, including A and the new folder G inside S.
    EXPECT_EQ(Delete(*session, "F"), Outcome::Done);
    EXPECT_LT(console->model.IndexOfName("A"), 0);
    EXPECT_LT(console->model.IndexOfName("G"), 0);
    EXPECT_TRUE(Logged("User issued the \"Delete\" command for folder \"F\" and all of its contents"));
}

TEST_F(CommandsTest, RebootReportsEachDeviceInListOrder) {
    link.resetStatus = KS_STATUS_SUCCESS;
    std::vector<std::pair<std::string, Outcome>> heard;
    const auto each = [&](const std::string& name, Outcome o) { heard.emplace_back(name, o); };
    // F is a folder, so it is reported as NoSuchEntry and the command returns that. B and A are
    // still rebooted in the order given.
    EXPECT_EQ(Reboot(*session, {"B", "F", "A"}, each), Outcome::NoSuchEntry);
    EXPECT_EQ(heard, (std::vector<std::pair<std::string, Outcome>>{
                         {"B", Outcome::Done}, {"F", Outcome::NoSuchEntry}, {"A", Outcome::Done}}));
    EXPECT_EQ(link.Calls(), (Strings{"mac reset 00:06:77:00:00:02", "mac reset 00:06:77:00:00:01"}));
    EXPECT_TRUE(Logged("User issued the \"Reboot\" command for device \"B\""));
}

TEST_F(CommandsTest, IpSettingsRefuseAnAddressInUseAndKeepEmptyFields) {
    bool sent = true;
    EXPECT_EQ(SetIpSettings(*session, "A", {"198.18.0.11", "", ""}, &sent), Outcome::AddressTaken);
    EXPECT_EQ(Entry("A").ipAddress, "198.18.0.10");
    EXPECT_TRUE(link.ipSettingsSent.empty());

    // Empty fields keep the entry's current value: the mask stays, while the address and gateway
    // are replaced and sent once.
    EXPECT_EQ(SetIpSettings(*session, "A", {"198.18.0.20", "", "198.18.0.2"}, &sent), Outcome::Done);
    EXPECT_TRUE(sent);
    EXPECT_EQ(Entry("A").ipAddress, "198.18.0.20");
    EXPECT_EQ(Entry("A").subnetMask, "255.255.254.0");
    EXPECT_EQ(Entry("A").gateway, "198.18.0.2");
    ASSERT_EQ(link.ipSettingsSent.size(), 1u);
    EXPECT_EQ(model::FormatIp(link.ipSettingsSent[0].addr), "198.18.0.20");
}

}  // namespace
}  // namespace ks::commands
