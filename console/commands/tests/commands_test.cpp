// The commands on a console core over the fake device link, as either front end runs them.
#include <gtest/gtest.h>

#include <fstream>

#include "commands/device_commands.h"
#include "commands/scan_command.h"
#include "commands/session_commands.h"
#include "commands/session_file_commands.h"
#include "fake_link.h"
#include "model/console.h"
#include "model/log_viewer.h"

namespace ks::commands {
namespace {

using model::testing::FakeLink;
using model::testing::RecordingHub;
using model::testing::RecordingObserver;
using Strings = std::vector<std::string>;

class CommandsTest : public model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        console = std::make_unique<model::Console>(prompter, hub, observer, link, link,
                                                   model::SessionFiles(Data()));
        console->settings.enableLogging = 1;
        console->settings.logAppEvents = 1;
        console->log.SetFileName(Data() / "KSPLog.ksl");
        session = std::make_unique<Session>(Session{*console, files, progress});
        ASSERT_TRUE(console->model.CreateFolder("ROOT", "F"));
        ASSERT_TRUE(console->model.CreateFolder("F", "S"));
        AddDevice("A", "00:06:77:00:00:01", "198.18.0.10");
        AddDevice("B", "00:06:77:00:00:02", "198.18.0.11");
    }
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

TEST_F(CommandsTest, RenameChecksTheNameAndLogs) {
    struct Case {
        std::string oldName, text;
        Outcome outcome;
        std::string name;   // the entry's name afterwards
        std::string title;  // the box shown, if any
    };
    const std::string longName(121, 'y');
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
        prompter.entries.clear();
        std::string given;
        EXPECT_EQ(Rename(*session, c.oldName, c.text, &given), c.outcome) << c.text;
        if (c.outcome == Outcome::Done) {
            EXPECT_EQ(given, c.name);
        }
        EXPECT_EQ(console->model.IndexOfName(c.name) >= 0, c.outcome != Outcome::NoSuchEntry) << c.text;
        EXPECT_EQ(prompter.entries.empty() ? "" : prompter.entries.front().title, c.title) << c.text;
    }
    EXPECT_EQ(Entry(std::string(120, 's') + " ...").parent, "F");
    // The viewer shows 254 characters of an entry: the new name's start is enough.
    EXPECT_TRUE(Logged("Device \"A\" renamed to \"yyyyyyyyyy"));
    EXPECT_TRUE(Logged("Folder \"S\" renamed to \"ssssssssss"));
}

TEST_F(CommandsTest, MoveRefusesLoopsAndUnknownNamesAndRecounts) {
    EXPECT_EQ(Move(*session, "S", {"F"}), Outcome::IntoItself);
    EXPECT_EQ(Move(*session, "nowhere", {"A"}), Outcome::NoSuchFolder);
    EXPECT_EQ(Move(*session, "S", {"A", "ghost", "B"}), Outcome::NoSuchEntry);
    EXPECT_EQ(Entry("A").parent, "S");
    EXPECT_EQ(Entry("B").parent, "F");
    EXPECT_EQ(Move(*session, "ROOT", {"S", "B"}), Outcome::Done);
    EXPECT_EQ(Entry("S").parent, "ROOT");
    EXPECT_EQ(model::CountsOf(Entry("S").itemCount()).total, 1);
    EXPECT_EQ(model::CountsOf(Entry("F").itemCount()).total, 0);
}

TEST_F(CommandsTest, AddFolderAndDelete) {
    EXPECT_EQ(AddFolder(*session, "nowhere", "G"), Outcome::NoSuchFolder);
    EXPECT_EQ(AddFolder(*session, "F", "ROOT"), Outcome::Refused);
    EXPECT_EQ(AddFolder(*session, "F", "A"), Outcome::Refused);
    ASSERT_EQ(prompter.entries.size(), 2u);
    EXPECT_EQ(prompter.entries[0].text, kNewFolderTakenText);
    EXPECT_EQ(AddFolder(*session, "S", "G"), Outcome::Done);
    EXPECT_EQ(Entry("G").parent, "S");

    EXPECT_EQ(Delete(*session, "ghost"), Outcome::NoSuchEntry);
    EXPECT_EQ(Delete(*session, "F"), Outcome::Done);
    EXPECT_LT(console->model.IndexOfName("A"), 0);
    EXPECT_LT(console->model.IndexOfName("G"), 0);
    EXPECT_TRUE(Logged("User issued the \"Delete\" command for folder \"F\" and all of its contents"));
}

// Cut to its field, a longer name would equal the first one here and could not be found as given.
TEST_F(CommandsTest, NewNamesLongerThanTheirFieldAreNotStored) {
    const std::string fits(model::NameText::kMaxLength, 'n');
    const int count = console->model.Count();
    ASSERT_EQ(AddFolder(*session, "ROOT", fits), Outcome::Done);
    EXPECT_EQ(AddFolder(*session, "ROOT", fits + "-more"), Outcome::Failed);
    model::NewDeviceInput input;
    input.name = fits + "-device";
    input.folder = "ROOT";
    input.ipAddress = "198.18.0.20";
    EXPECT_EQ(ks::commands::AddDevice(*session, input), Outcome::Failed);
    EXPECT_EQ(console->model.Count(), count + 1);
}

TEST_F(CommandsTest, RebootReportsEachDeviceInListOrder) {
    link.resetStatus = KS_STATUS_SUCCESS;
    std::vector<std::pair<std::string, Outcome>> heard;
    const auto each = [&](const std::string& name, Outcome o) { heard.emplace_back(name, o); };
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

    EXPECT_EQ(SetIpSettings(*session, "A", {"198.18.0.20", "", "198.18.0.2"}, &sent), Outcome::Done);
    EXPECT_TRUE(sent);
    EXPECT_EQ(Entry("A").ipAddress, "198.18.0.20");
    EXPECT_EQ(Entry("A").subnetMask, "255.255.254.0");
    EXPECT_EQ(Entry("A").gateway, "198.18.0.2");
    ASSERT_EQ(link.ipSettingsSent.size(), 1u);
    EXPECT_EQ(model::FormatIp(link.ipSettingsSent[0].addr), "198.18.0.20");
}

// Records: A (known, unknown prefix but in the session), a new 32-port device, the same device again, a
// secured one with no current address, an unknown prefix; and a folder already named like the new device.
TEST_F(CommandsTest, ScanAddsOnlyNewKnownModelsIntoScanResults) {
    ASSERT_TRUE(console->model.CreateFolder("ROOT", "Device 12:12:34"));
    KSAllInfo secured = model::testing::Record("00:C0:4E:08:00:02", "0.0.0.0", model::kSecurityTls);
    model::testing::PutIp(secured.ipAddr, "198.18.0.30");
    model::testing::PutIp(secured.ipMask, "255.255.255.0");
    model::testing::PutIp(secured.ipGate, "198.18.0.2");
    link.sweep = {model::testing::Record("00:06:77:00:00:01"),
                  model::testing::Record("00:C0:4E:12:12:34", "198.18.0.20"),
                  model::testing::Record("00:C0:4E:12:12:34", "198.18.0.20"), secured,
                  model::testing::Record("00:07:00:00:00:09", "198.18.0.40")};
    ScanResult result;
    EXPECT_EQ(ScanNetwork(*session, ScanStart::PendingScan, &result), Outcome::Done);
    EXPECT_TRUE(prompter.entries.empty());
    EXPECT_EQ(result.found, 5);
    EXPECT_EQ(result.added, (Strings{"Device 12:12:34 (2)", "Device 08:00:02"}));
    EXPECT_TRUE(result.showResults);
    EXPECT_EQ(console->model.IndexOfMac("00:07:00:00:00:09"), -1);

    const model::UIEntry& plain = Entry("Device 12:12:34 (2)");
    EXPECT_EQ(plain.parent, "Scan Results");
    EXPECT_EQ(plain.model, "VRX-32P");
    EXPECT_EQ(plain.ipAddress, "198.18.0.20");
    EXPECT_EQ(plain.status, model::kStatusOnLine);
    EXPECT_EQ(plain.detection, model::kDetectionMac);
    const model::UIEntry& secure = Entry("Device 08:00:02");
    EXPECT_EQ(secure.model, "VRX-8P (DB9)");
    EXPECT_EQ(secure.ipAddress, "198.18.0.30");
    EXPECT_EQ(secure.gateway, "198.18.0.2");
    EXPECT_EQ(secure.ipState, 2);
    EXPECT_EQ(secure.status, model::kStatusOnLineSecured);
    EXPECT_EQ(secure.security, model::kSecurityTls);

    EXPECT_TRUE(Logged("User issued the \"Scan Network\" command"));
    EXPECT_TRUE(Logged("\"Scan Network\" detected a new device: \"Device 08:00:02\""));
    EXPECT_FALSE(console->busy.IsSet());
    EXPECT_EQ(observer.panes[model::kPaneStatus], "Ready ");
    EXPECT_EQ(observer.panes[kPaneProgress], "");
}

TEST_F(CommandsTest, ScanOfKnownDevicesRemovesTheFolderItMade) {
    link.sweep = {model::testing::Record("00:06:77:00:00:01"), model::testing::Record("00:06:77:00:00:02")};
    prompter.answers = {platform::PromptAnswer::Yes};
    ScanResult result;
    EXPECT_EQ(ScanNetwork(*session, ScanStart::Asked, &result), Outcome::Done);
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(prompter.entries[0].text, kScanQuestion);
    EXPECT_TRUE(result.added.empty());
    EXPECT_FALSE(result.showResults);
    EXPECT_FALSE(console->model.FolderExists("Scan Results"));

    // A folder that was there before stays, and is shown.
    ASSERT_TRUE(console->model.CreateFolder("ROOT", "Scan Results"));
    prompter.answers = {platform::PromptAnswer::Yes};
    EXPECT_EQ(ScanNetwork(*session, ScanStart::Asked, &result), Outcome::Done);
    EXPECT_TRUE(result.showResults);
    EXPECT_TRUE(console->model.FolderExists("Scan Results"));
}

TEST_F(CommandsTest, ScanWithoutAnswersTellsWhy) {
    struct Case {
        KSStatus status;
        std::string text, title, event;
    };
    const Case cases[] = {
        {KS_STATUS_DRIVER_UNREACHABLE, std::string(kDriverSilentText), "Warning ...",
         "Protocol Driver didn't respond!"},
        {KS_STATUS_SUCCESS, std::string(kNothingFoundText), "Scan Network",
         "\"Scan Network\" failed to find any deviceson the local network"},
    };
    link.sweep = {model::testing::Record("00:C0:4E:12:12:34")};
    for (const Case& c : cases) {
        link.sweepStatus = c.status;
        prompter.entries.clear();
        ScanResult result;
        EXPECT_EQ(ScanNetwork(*session, ScanStart::PendingScan, &result), Outcome::Failed);
        ASSERT_EQ(prompter.entries.size(), 1u);
        EXPECT_EQ(prompter.entries[0].text, c.text);
        EXPECT_EQ(prompter.entries[0].title, c.title);
        EXPECT_TRUE(Logged(c.event));
        EXPECT_EQ(result.driverSilent, c.status == KS_STATUS_DRIVER_UNREACHABLE);
        EXPECT_TRUE(result.added.empty());
        EXPECT_FALSE(console->busy.IsSet());
        EXPECT_EQ(observer.panes[model::kPaneStatus], "Ready ");
    }
    EXPECT_FALSE(console->model.FolderExists("Scan Results"));
}

TEST_F(CommandsTest, ScanAnsweredNoDoesNothing) {
    prompter.answers = {platform::PromptAnswer::No};
    EXPECT_EQ(ScanNetwork(*session, ScanStart::Asked, nullptr), Outcome::Refused);
    EXPECT_TRUE(link.Calls().empty());
    EXPECT_FALSE(Logged("User issued the \"Scan Network\" command"));
}

// Hands out the queued paths, one per request, and notes what was asked.
class QueuedFiles final : public FileChooser {
  public:
    std::optional<std::filesystem::path> Choose(const FileRequest& request) override {
        asked.push_back(request.title);
        if (paths.empty()) {
            return std::nullopt;
        }
        auto path = paths.front();
        paths.erase(paths.begin());
        return path;
    }
    std::vector<std::filesystem::path> paths;
    Strings asked;
};

// Save As, then Open of a corrupted file and of the saved one, then New Session whose save is cancelled.
TEST_F(CommandsTest, SessionFilesSurviveACorruptedOpen) {
    QueuedFiles chooser;
    Session withFiles{*console, chooser, progress};
    ASSERT_TRUE(console->files.WriteNotes("00:06:77:00:00:01", "rack 4"));
    const auto saved = root_ / "plant.kss";
    chooser.paths = {saved};
    EXPECT_EQ(SaveSessionAs(withFiles), Outcome::Done);
    EXPECT_TRUE(Logged("User saved the current session as \"" + saved.string() + "\""));
    EXPECT_TRUE(std::filesystem::exists(root_ / "plant.ksn"));

    const auto corrupted = root_ / "corrupted.kss";
    std::ofstream(corrupted) << "not a session";
    prompter.answers = {platform::PromptAnswer::No};
    chooser.paths = {corrupted};
    EXPECT_EQ(OpenSession(withFiles), Outcome::Failed);
    ASSERT_EQ(prompter.entries.size(), 2u);
    EXPECT_EQ(prompter.entries[0].text, kSaveCurrentSessionText);
    EXPECT_EQ(prompter.entries[0].title, "Open Session");
    EXPECT_EQ(prompter.entries[1].text, kSessionCorruptedText);
    EXPECT_EQ(prompter.entries[1].title, "Load Session...");
    EXPECT_TRUE(Logged("The selected session was corrupted: \"" + corrupted.string() + "\""));
    EXPECT_EQ(std::filesystem::file_size(saved) > 0, true);

    prompter.entries.clear();
    chooser.paths = {saved};
    std::filesystem::path opened;
    EXPECT_EQ(OpenSession(withFiles, &opened), Outcome::Done);
    EXPECT_TRUE(prompter.entries.empty());  // nothing to save: the failed open left the model empty
    EXPECT_EQ(opened, saved);
    EXPECT_EQ(Entry("A").parent, "F");
    EXPECT_EQ(console->files.ReadNotes("00:06:77:00:00:01"), "rack 4");

    // Yes, then the save dialog cancelled: nothing is thrown away.
    prompter.answers = {platform::PromptAnswer::Yes};
    EXPECT_EQ(NewSession(withFiles), Outcome::Refused);
    EXPECT_GE(console->model.IndexOfName("A"), 0);
    prompter.answers = {platform::PromptAnswer::Cancel};
    EXPECT_EQ(NewSession(withFiles), Outcome::Refused);
    prompter.answers = {platform::PromptAnswer::No};
    EXPECT_EQ(NewSession(withFiles), Outcome::Done);
    EXPECT_TRUE(console->model.LiveEntries().empty());
    EXPECT_EQ(console->files.ReadNotes("00:06:77:00:00:01"), "");
    EXPECT_EQ(observer.panes[kPaneDevices], "0");
    EXPECT_TRUE(Logged("User opened a new session"));
    EXPECT_EQ(chooser.asked,
              (Strings{"Save Session As ...", "Open Session", "Open Session", "Save Session As ..."}));

    // A folder that cannot hold the file.
    chooser.paths = {root_ / "missing" / "x.kss"};
    EXPECT_EQ(SaveSessionAs(withFiles), Outcome::Failed);
    EXPECT_EQ(prompter.entries.back().text, kSessionNotSavedText);
}

}  // namespace
}  // namespace ks::commands
