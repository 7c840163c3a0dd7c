// Saving devices to configuration files and loading files into devices, against a real HTTP server.
#include "config/config_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

#include "config/config_file.h"
#include "config/page_records.h"
#include "config/settings_keys.h"
#include "config_fixture.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "test_device_server.h"

namespace ks::config {
namespace {

using testing::ConfigTest;
using testing::Pairs;
using testing::ScriptedSelector;
using testing::SelectAll;
using testing::TestDeviceServer;

// The first record as the test server serves it; its key 13 value "60" reappears in the file as
// "TCP Keepalive Timeout".
constexpr const char* kNetwork = R"(10,"127.0.0.1",11,"255.255.255.0",12,"127.0.0.254",13,"60",14,"10")";
constexpr const char* kEmail =
    R"(20,"198.18.0.25",21,"host",22,"ops@example.com",23,"dev@example.com",24,"1")";
// RFC1006 record with one connection entry, port suffix _01.
constexpr const char* kRfc1006 = R"(80,"102",81_01,"T1",82_01,"198.18.0.9",83_01,"102",84_01,"U1")";
// Served as the security group, so a save writes a Security Settings section.
constexpr const char* kSecurity = R"(A0,"1",A1,"0",A2,"1",A3,"0")";

// Four items per port; port 3 alone has RS-485 and 115200, and the listen items are "40" and "50"
// plus the two-digit port, so port 3 gives "4003" and "5003".
std::string PortRecord(int ports) {
    std::vector<RecordItem> items;
    for (int port = 1; port <= ports; ++port) {
        // Drops the first character of the suffix, leaving the two digits seen in values such as
        // "4003".
        const std::string nn = PortSuffix(port).substr(1);
        items.push_back({PortKey("41", port), port == 3 ? "RS-485" : "RS-232"});
        items.push_back({PortKey("42", port), port == 3 ? "115200" : "9600"});
        items.push_back({PortKey("4E", port), "40" + nn});
        items.push_back({PortKey("6D", port), "50" + nn});
    }
    return JoinItems(items);
}

// Keeps the keys in order, duplicates included.
std::vector<std::string> KeysOf(const Pairs& pairs) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : pairs) {
        keys.push_back(key);
    }
    return keys;
}

// The section names of a file in order.
std::vector<std::string> Sections(const std::filesystem::path& file) {
    std::vector<std::string> sections;
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
        // The files use CRLF, so a trailing '\r' is removed before testing for a section header.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.starts_with('[')) {
            // Drops the first and last characters, turning "[Device ID]" into "Device ID".
            sections.push_back(line.substr(1, line.size() - 2));
        }
    }
    return sections;
}

class ConfigTransferTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        // One 8-port device served by the local test server, which answers all five groups.
        AddDevice("Dev", "VRX-8P (DB9)");
        server_.SetRead("NETWORK_CONFIG", kNetwork);
        server_.SetRead("EMAIL_CONFIG", kEmail);
        server_.SetRead("RFC1006_CONFIG", kRfc1006);
        server_.SetRead("PORT_CONFIG", PortRecord(8));
        server_.SetRead("SECURITY_CONFIG", kSecurity);
    }
    ConfigServices Services() { return ConfigTest::Services(server_.Port()); }

    // Fresh keys and records on each call make the selection be asked every time; write false
    // loads without sending to the device.
    int Load(const std::filesystem::path& file, FieldSelector& selector, bool write = true) {
        ChangeList keys;
        SettingsRecordSet records;
        return LoadConfigFileIntoDevice(Services(), selector, file, "Dev", write, keys, records);
    }

    TestDeviceServer server_;
};

TEST_F(ConfigTransferTest, SavesTheSelectedSettingsOfADevice) {
    ScriptedSelector selector = SelectAll();
    const auto file = File("dev.bvc");
    // A full save returns 1, and the tree offered carries the save title.
    ASSERT_EQ(SaveDeviceConfigToFile(Services(), selector, "Dev", file), 1);
    EXPECT_EQ(selector.lastTree.title, "Save Configuration ...");

    // Sections appear in this order: identity, network, email, RFC1006, one per port, then
    // security.
    std::vector<std::string> expected{"Device ID", "Network Settings", "Email Settings", "RFC1006 Settings"};
    for (int port = 1; port <= 8; ++port) {
        expected.push_back(PortSectionName(port));
    }
    expected.push_back("Security Settings");
    EXPECT_EQ(Sections(file), expected);
    const auto id = platform::ReadProfileSection(file, "Device ID");
    EXPECT_EQ(id,
              (std::vector<std::string>{"Device Name=Dev", "MAC Address=00:C0:4E:08:00:01",
                                        "Device Model=VRX-8P (DB9)", "Software Version=Streamhold 3.12"}));
    const ConfigFile config(file);
    EXPECT_EQ(config.ReadValue("Network Settings", "TCP Keepalive Timeout"), "60");
    EXPECT_EQ(config.ReadValue("RFC1006 Settings", "ConnectTo IP 01"), "198.18.0.9");
    EXPECT_EQ(config.ReadValue("Port 03 Settings", "Baud Rate"), "115200");
    EXPECT_EQ(config.ReadValue("Port 03 Settings", "Idle Timer"), "") << "missing from the record: empty";
    // No Clone Port key is written when the record has no clone item for the port.
    EXPECT_FALSE(platform::ProfileHasKey(file, "Port 03 Settings", "Clone Port"));
    EXPECT_EQ(config.ReadValue("Security Settings", "Enable Secure Data Mode"), "1");
    EXPECT_TRUE(
        Logged("Saved the selected settings of device \"Dev\" in the file \"" + file.string() + "\""));

    ScriptedSelector nothing;
    // A selector that checks nothing gives -1; a path inside the nonexistent folder "none" gives
    // 0, each with its own log line.
    EXPECT_EQ(SaveDeviceConfigToFile(Services(), nothing, "Dev", file), -1);
    EXPECT_TRUE(Logged("User did not select any settings to be saved"));
    EXPECT_EQ(SaveDeviceConfigToFile(Services(), selector, "Dev", File("none/dev.bvc")), 0);
    EXPECT_TRUE(Logged("Failed to save the selected settings of device \"Dev\" in the file \"" +
                       File("none/dev.bvc").string() + "\""));
}

TEST_F(ConfigTransferTest, AFailedSaveLeavesNoPartOfAFile) {
    // A device name with a newline makes the save fail; no partial file appears, and an existing
    // file keeps its old contents.
    AddDevice("Line\nBreak", "VRX-8P (DB9)");
    ScriptedSelector all = SelectAll();
    const auto file = File("partial.bvc");
    EXPECT_EQ(SaveDeviceConfigToFile(Services(), all, "Line\nBreak", file), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(platform::WriteFileAtomically(file, "kept"));
    EXPECT_EQ(SaveDeviceConfigToFile(Services(), all, "Line\nBreak", file), 0);
    std::ifstream in(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "kept");
}

TEST_F(ConfigTransferTest, ClonePort03SavedAndLoadedSetsEveryPortButTheListenPorts) {
    // Checks the Port 03 node under Port Settings plus the clone leaf 40_03 of port 3.
    auto checkPort3 = [](FieldTree& tree) {
        for (FieldNode& group : tree.root.children) {
            for (FieldNode& port : group.children) {
                if (group.text == "Port Settings" && port.text == "Port 03") {
                    SetChecked(tree, port, true);
                }
            }
        }
        SetChecked(tree, *FindLeaf(tree, "40_03"), true);
    };
    ScriptedSelector saveSelector(checkPort3);
    const auto file = File("clone.bvc");
    ASSERT_EQ(SaveDeviceConfigToFile(Services(), saveSelector, "Dev", file), 1);
    // Only the identity and port 3 sections are written, and Clone Port=1 comes first in the port
    // section.
    EXPECT_EQ(Sections(file), (std::vector<std::string>{"Device ID", "Port 03 Settings"}));
    EXPECT_EQ(platform::ReadProfileSection(file, "Port 03 Settings").front(), "Clone Port=1");

    ScriptedSelector loadSelector(checkPort3);
    EXPECT_EQ(Load(file, loadSelector), 1);
    // Every key of port 03 goes to all eight ports with port 03's value; the listen ports stay per port.
    std::map<std::string, std::string> written;
    for (const auto& [key, value] : server_.WrittenPairs()) {
        // emplace returns false for a key already in the map, so every key must be sent once.
        EXPECT_TRUE(written.emplace(key, value).second) << key << " sent twice";
    }
    // Two of the port keys (4E and 6D) go to port 3 only and the rest go to all 8 ports:
    // (keysOfPort - 2) * 8 + 2 pairs.
    const int keysOfPort = kWritablePortRowLast - kWritablePortRowFirst + 1;
    EXPECT_EQ(written.size(), static_cast<std::size_t>((keysOfPort - 2) * 8 + 2));
    for (const auto& [key, value] : written) {
        const std::string code = key.substr(0, 2);
        if (code == "4E" || code == "6D") {
            EXPECT_EQ(PortOfKey(key), 3) << key;
        } else {
            // Every other key carries port 3's value, whichever port it names.
            EXPECT_EQ(value, written.at(PortKey(code, 3))) << key;
        }
    }
    EXPECT_EQ(written.at("41_07"), "RS-485");
    EXPECT_EQ(written.at("42_01"), "115200");
    EXPECT_EQ(written.at("4E_03"), "4003");
}

TEST_F(ConfigTransferTest, ASixteenPortFileLoadsOnlyTheDevicesEightPorts) {
    // Sixteen port sections, each with Mode and Baud Rate, for a device that has eight ports.
    std::string text = "[Device ID]\r\nDevice Name=Big\r\n";
    for (int port = 1; port <= 16; ++port) {
        text += "[" + PortSectionName(port) + "]\r\nMode=RS-422\r\nBaud Rate=38400\r\n";
    }
    const auto file = File("sixteen.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(file, text));

    ScriptedSelector all = SelectAll();
    EXPECT_EQ(Load(file, all), 1);
    // The last group of the tree holds the ports and lists only the device's eight.
    EXPECT_EQ(all.lastTree.root.children.back().children.size(), 8u) << "the tree offers the device's ports";
    Pairs written = server_.WrittenPairs();
    // Eight ports times two keys: 16 pairs.
    EXPECT_EQ(written.size(), 16u);
    for (const auto& [key, value] : written) {
        EXPECT_LE(PortOfKey(key), 8) << key;
    }

    // Keys handed in by the caller skip the selection; ports above eight are still not sent.
    ChangeList keys{"41_07", "41_12", "42_16", "42_08"};
    SettingsRecordSet records;
    ScriptedSelector unused;
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), unused, file, "Dev", true, keys, records), 1);
    EXPECT_EQ(unused.asked, 0);
    EXPECT_EQ(server_.Writes().back(), (Pairs{{"41_07", "RS-422"}, {"42_08", "38400"}}));
}

TEST_F(ConfigTransferTest, AFileWithOnlyTheDeviceIdIsEmptyOrCorrupted) {
    const auto file = File("id.bvc");
    // Only the identity section, so the load returns 0 without asking; a missing file also returns
    // 0, and neither sends a request.
    ASSERT_TRUE(platform::WriteFileAtomically(
        file, "[Device ID]\r\nDevice Name=Dev\r\nMAC Address=00:C0:4E:08:00:01\r\n"));
    ScriptedSelector all = SelectAll();
    EXPECT_EQ(Load(file, all), 0);
    EXPECT_EQ(all.asked, 0);
    EXPECT_TRUE(
        Logged("The selected configuration file, \"" + file.string() + "\", is either empty or corrupted"));
    EXPECT_EQ(Load(File("missing.bvc"), all), 0);
    EXPECT_TRUE(server_.Targets().empty());
}

TEST_F(ConfigTransferTest, AFileWithoutSecurityLeavesTheSecuritySettingsAlone) {
    // An empty security read leaves the section out of the saved file.
    server_.SetRead("SECURITY_CONFIG", "");
    ScriptedSelector all = SelectAll();
    const auto file = File("nosec.bvc");
    ASSERT_EQ(SaveDeviceConfigToFile(Services(), all, "Dev", file), 1);
    const auto sections = Sections(file);
    EXPECT_EQ(std::count(sections.begin(), sections.end(), "Security Settings"), 0);

    server_.SetRead("SECURITY_CONFIG", kSecurity);
    EXPECT_EQ(Load(file, all), 2) << "the file's IP address is written too";
    // None of the sent keys begins with 'A', so the device's security settings are untouched.
    for (const std::string& key : KeysOf(server_.WrittenPairs())) {
        EXPECT_NE(key[0], 'A') << key;
    }
    EXPECT_TRUE(Logged("Device \"Dev\" accepted the new settings loaded from \"" + file.string() + "\""));
}

TEST_F(ConfigTransferTest, AnAddressThatIsNotOneRefusesTheWholeFile) {
    struct Case {
        const char* lines;
        const char* error;
    };
    // Each case holds a file line and the error text expected, or nullptr when the line must be
    // accepted.
    const Case cases[] = {
        {"IP Address=999.1.1.1", "\"IP Address\" \"999.1.1.1\" is not four numbers 0-255"},
        {"Subnet Mask=255.0.255.0", "\"Subnet Mask\" \"255.0.255.0\" is not a mask"},
        {"Subnet Mask=255.255.0", "\"Subnet Mask\" \"255.255.0\" is not four numbers 0-255"},
        {"Default Gateway=bad", "\"Default Gateway\" \"bad\" is not four numbers 0-255"},
        {"Default Gateway=1.2.3.4 ", nullptr},  // values are trimmed
        {"IP Address=", nullptr},               // empty: not given
    };
    ScriptedSelector all = SelectAll();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const auto file = File("bad.bvc");
        ASSERT_TRUE(platform::WriteFileAtomically(
            file, "[Device ID]\r\nDevice Name=Dev\r\n[Network Settings]\r\n" + std::string(c.lines) +
                      "\r\nTCP Keepalive Timeout=5\r\n"));
        // The same path is rewritten for every case, so the cached profile is dropped to read this
        // case's contents.
        platform::ForgetProfileCache();
        // Loaded without writing, so only the model entry could change and no request reaches the
        // server.
        const int result = Load(file, all, false);
        if (!c.error) {
            EXPECT_EQ(result, 1);
            continue;
        }
        EXPECT_EQ(result, 0);
        ASSERT_FALSE(prompter_.entries.empty());
        EXPECT_NE(prompter_.entries.back().text.find(c.error), std::string::npos)
            << prompter_.entries.back().text;
        EXPECT_EQ(prompter_.entries.back().icon, platform::PromptIcon::Error);
        // A refused file leaves the model entry with AddDevice's mask.
        EXPECT_EQ(Entry("Dev").subnetMask, "255.255.255.0") << "nothing of the file is taken";
    }
    EXPECT_TRUE(server_.Targets().empty());
}

TEST_F(ConfigTransferTest, AddressesFromTheFile) {
    const auto file = File("net.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(
        file,
        "[Device ID]\r\nDevice Name=Dev\r\n"
        "[Network Settings]\r\nIP Address=198.18.0.77\r\nSubnet Mask=255.255.0.0\r\n"
        "[Email Settings]\r\nEmail Sender=x@y\r\n"));
    ScriptedSelector all = SelectAll();

    // Without writing only the entry's mask is taken.
    EXPECT_EQ(Load(file, all, false), 1);
    // Loading without writing sends nothing to the server.
    EXPECT_TRUE(server_.Targets().empty());
    EXPECT_EQ(Entry("Dev").subnetMask, "255.255.0.0");
    EXPECT_EQ(Entry("Dev").gateway, "127.0.0.254");
    EXPECT_EQ(Entry("Dev").ipAddress, "127.0.0.1");

    // Writing returns 2, sends address, mask and the email key 23 in one request, and updates the
    // model's address.
    EXPECT_EQ(Load(file, all), 2);
    EXPECT_EQ(server_.Writes().back(), (Pairs{{"10", "198.18.0.77"}, {"11", "255.255.0.0"}, {"23", "x@y"}}));
    EXPECT_EQ(Entry("Dev").ipAddress, "198.18.0.77");
    EXPECT_TRUE(actions_.ipSettings.empty()) << "a full set writes the addresses over the web";
}

TEST_F(ConfigTransferTest, AFailedFullWriteFallsBackToTheAdminProtocolForAddresses) {
    // An empty write reply counts as a failed write.
    server_.SetWriteReply("");
    const auto file = File("net.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(file,
                                              "[Device ID]\r\nDevice Name=Dev\r\n"
                                              "[Network Settings]\r\nSubnet Mask=255.255.0.0\r\n"
                                              "[Email Settings]\r\nEmail Sender=x@y\r\n"));
    ScriptedSelector all = SelectAll();
    // The failed full write still returns 2 because the addresses go to the device through
    // SendIpSettings.
    EXPECT_EQ(Load(file, all), 2);
    EXPECT_EQ(actions_.ipSettings, std::vector<std::string>{"Dev"});

    // When the admin action fails as well the load returns 0 and logs the failure.
    actions_.result = false;
    EXPECT_EQ(Load(file, all), 0);
    EXPECT_TRUE(
        Logged("Device \"Dev\" failed to accept the new settings loaded from \"" + file.string() + "\""));

    // Without addresses a failed write is a failure.
    ChangeList keys{"23"};
    SettingsRecordSet records;
    // Only key 23 is written, so there is no address fallback and the failed write returns 0.
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), all, file, "Dev", true, keys, records), 0);
}

TEST_F(ConfigTransferTest, ProtocolFiles) {
    const auto file = File("protocol.bvc");
    const ConfigFile config(file);
    // Builds the file through ConfigFile: prepare, write the identity and gateway, append the
    // protocol text, then commit.
    ASSERT_TRUE(config.PrepareForWriting());
    ASSERT_TRUE(WriteDeviceId(config, {"Dev", "", "", ""}));
    ASSERT_TRUE(config.WriteValue("Network Settings", "Default Gateway", "127.0.0.9"));
    // The protocol text is split at each bracketed name into one write per group, each value
    // keeping its trailing comma.
    ASSERT_TRUE(config.AppendProtocolSection("[MODBUS],Slave=1,[GENERAL],Name=x"));
    ASSERT_TRUE(config.Commit());

    ScriptedSelector all = SelectAll();
    // The gateway goes to the device through SendIpSettings and into the model entry, so the
    // result is 2.
    EXPECT_EQ(Load(file, all), 2) << "the gateway goes over the admin protocol";
    EXPECT_EQ(server_.Writes(),
              (std::vector<testing::Pairs>{{{"MODBUS", "Slave=1,"}}, {{"GENERAL", "Name=x,"}}}));
    EXPECT_EQ(actions_.ipSettings, std::vector<std::string>{"Dev"});
    EXPECT_EQ(Entry("Dev").gateway, "127.0.0.9");

    // A refused protocol write without addresses is reported as a failure.
    server_.SetWriteReply("Access Error");
    // "QN,MODBUS" selects the protocol group alone; with no address keys the refused write returns
    // 0.
    ChangeList keys{"QN,MODBUS"};
    SettingsRecordSet records;
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), all, file, "Dev", true, keys, records), 0);
}

TEST_F(ConfigTransferTest, OneSelectionServesEveryDevice) {
    const auto file = File("dev.bvc");
    ScriptedSelector all = SelectAll();
    ASSERT_EQ(SaveDeviceConfigToFile(Services(), all, "Dev", file), 1);
    ChangeList keys;
    SettingsRecordSet records;
    ScriptedSelector once = SelectAll();
    // The first call fills keys and records; the second reuses them, so the selector is asked once
    // and the same writes repeat, doubling the count.
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), once, file, "Dev", true, keys, records), 2);
    const std::size_t firstWrites = server_.WriteQueries().size();
    EXPECT_FALSE(keys.empty());
    EXPECT_EQ(records.size(), 5u);
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), once, file, "Dev", true, keys, records), 2);
    EXPECT_EQ(once.asked, 1);
    EXPECT_EQ(server_.WriteQueries().size(), 2 * firstWrites);

    ScriptedSelector nothing;
    ChangeList none;
    SettingsRecordSet fresh;
    // Empty lists with a selector that checks nothing return -1.
    EXPECT_EQ(LoadConfigFileIntoDevice(Services(), nothing, file, "Dev", true, none, fresh), -1);
    EXPECT_TRUE(Logged("User didn't select any of the settings to be loaded"));
}

TEST_F(ConfigTransferTest, WindowSaveWritesTheAddressFieldsAndTellsTheUser) {
    // Network-only window values; the save writes the three address fields to the file.
    WindowSettings window{"Dev", ConfigKind::NetworkOnly, {}, "198.18.0.5", "255.255.0.0", "198.18.0.1", 8};
    ScriptedSelector nothing;
    const auto file = File("window.bvc");
    // Nothing selected: returns false and shows one warning prompt.
    EXPECT_FALSE(SaveWindowSettingsToFile(Services(), nothing, window, file));
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, "You didn't select any fields!");
    EXPECT_EQ(prompter_.entries[0].title, "Save Settings to a File");
    EXPECT_EQ(prompter_.entries[0].icon, platform::PromptIcon::Warning);

    ScriptedSelector all = SelectAll();
    EXPECT_TRUE(SaveWindowSettingsToFile(Services(), all, window, file));
    EXPECT_EQ(prompter_.entries.back().text, "Current configuration was saved to the selected file.");
    EXPECT_EQ(prompter_.entries.back().title, "Save Configuration");
    // The network section holds exactly the three address lines.
    EXPECT_EQ(platform::ReadProfileSection(file, "Network Settings"),
              (std::vector<std::string>{"IP Address=198.18.0.5", "Subnet Mask=255.255.0.0",
                                        "Default Gateway=198.18.0.1"}));
    EXPECT_TRUE(Logged("Saved the current settings to \"" + file.string() + "\""));

    // A path in the nonexistent folder "none" returns false with an error prompt.
    EXPECT_FALSE(SaveWindowSettingsToFile(Services(), all, window, File("none/window.bvc")));
    EXPECT_EQ(prompter_.entries.back().text, "Unable to save the current configuration!");
    EXPECT_EQ(prompter_.entries.back().icon, platform::PromptIcon::Error);
}

TEST_F(ConfigTransferTest, WindowLoadBuildsPageRecordsFromTheSelection) {
    const auto file = File("window.bvc");
    ASSERT_TRUE(platform::WriteFileAtomically(file,
                                              "[Device ID]\r\nDevice Name=Dev\r\n"
                                              "[Network Settings]\r\nTCP Keepalive Timeout=90\r\n"
                                              "[Port 02 Settings]\r\nMode=RS-422\r\n"
                                              "[Security Settings]\r\nEnable SNMP=1\r\n"));
    // Checks the root and also the port 2 clone leaf 40_02.
    ScriptedSelector selector([](FieldTree& tree) {
        SetChecked(tree, tree.root, true);
        SetChecked(tree, *FindLeaf(tree, "40_02"), true);
    });
    SettingsRecordSet pages;
    ASSERT_TRUE(
        LoadWindowSettingsFromFile(Services(), selector, "Dev", ConfigKind::WebSettings, file, pages));
    // One record per group in order; the two groups the file lacks stay empty, the clone leaf adds
    // 40_02 "1" before Mode, and Enable SNMP becomes A1.
    EXPECT_EQ(pages, (SettingsRecordSet{R"(13,"90")", "", "", R"(40_02,"1",41_02,"RS-422")", R"(A1,"1")"}));
    EXPECT_TRUE(server_.Targets().empty()) << "nothing is sent before Apply";
    // The load itself stays silent; this separate call shows the prompt and writes the log line.
    AnnounceWindowLoad(Services(), file);
    EXPECT_EQ(prompter_.entries.back().text, "The selected fields are updated.\t");
    EXPECT_TRUE(Logged("Updated the current settings using \"" + file.string() + "\""));

    ScriptedSelector nothing;
    EXPECT_FALSE(
        LoadWindowSettingsFromFile(Services(), nothing, "Dev", ConfigKind::WebSettings, file, pages));
    EXPECT_EQ(prompter_.entries.back().text, "You didn't select any fields!\t");
    // A missing file gives the error prompt; these prompt texts end with a tab.
    EXPECT_FALSE(LoadWindowSettingsFromFile(Services(), nothing, "Dev", ConfigKind::WebSettings,
                                            File("x.bvc"), pages));
    EXPECT_EQ(prompter_.entries.back().text, "The selected configuration file is either empty or invalid!\t");
    EXPECT_EQ(prompter_.entries.back().icon, platform::PromptIcon::Error);
}

TEST(PageRecordsFromSelection, TakesTheFileItemsOfTheSelectedKeys) {
    const SettingsRecordSet file = {R"(10,"1.2.3.4",13,"60",)", R"(21,"h",)", R"(80,"102",81_01,"T",)",
                                    R"(40_01,"",41_01,"RS-232",)", ""};
    // Items follow the selection order within each group ("13" before "10"); keys absent from the
    // file, such as 15 and A0, add nothing, and trailing commas are dropped.
    EXPECT_EQ(
        PageRecordsFromSelection({"13", "10", "81_01", "41_01", "40_01", "15", "A0"}, file),
        (SettingsRecordSet{R"(13,"60",10,"1.2.3.4")", "", R"(81_01,"T")", R"(41_01,"RS-232",40_01,"")", ""}));
    // Network and RFC1006 items only come from records that begin with their own keys.
    const SettingsRecordSet odd = {R"(Foo,"1",13,"60",)", "", R"(Bar,"2",81_01,"T",)", "", ""};
    EXPECT_EQ(PageRecordsFromSelection({"13", "81_01"}, odd), SettingsRecordSet(5));
}

}  // namespace
}  // namespace ks::config
