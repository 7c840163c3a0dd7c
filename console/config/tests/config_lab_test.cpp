// The configuration dialogue with simulated devices through real HTTP and HTTPS in the lab: reading and
// writing settings, protocol groups, credentials, redirects, configuration files moved between devices of
// different sizes, and ksctl's config commands end to end.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "config/config_transfer.h"
#include "config/settings_keys.h"
#include "config/web_form.h"
#include "config_lab_fixture.h"
#include "kslab/lab.h"
#include "model/device_status.h"
#include "model/session_file.h"

namespace ks::config::testing {
namespace {

using nlohmann::json;

// A: 32 ports over HTTP; B: 8 ports in secured mode (HTTPS); C: 16 ports; D: protocol firmware.
const char* kFleet = R"({"devices": [
    {"mac": "00:C0:4E:12:00:01", "software": "Streamhold 3.12", "security": 0, "lab_address": "198.18.1.10",
     "ip": {"address": "198.18.1.10", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:08:00:02", "software": "Streamhold 3.12", "security": 4, "lab_address": "198.18.1.11",
     "ip": {"address": "198.18.1.11", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:0B:00:03", "software": "Ravelink 3.09", "security": 0, "lab_address": "198.18.1.12",
     "ip": {"address": "198.18.1.12", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:07:00:04", "software": "Modbus 4.01", "security": 0, "lab_address": "198.18.1.13",
     "web": {"group_list_trailing_star": false, "protocol_groups": [
         {"name": "MODBUS", "text": "[MODBUS]ADDR=1, TIMEOUT=500"},
         {"name": "SERIAL PORT", "text": "[SERIAL PORT]BAUD=9600, PARITY=NONE"},
         {"name": "GATEWAY", "text": "[GATEWAY]MODE=TCP"}]}}]})";

// Each LabDevice repeats the MAC and address of one kFleet entry, so the model entry and the
// simulator refer to the same device; names and model strings exist only in the model.
constexpr LabDevice kA{"A32",         "00:C0:4E:12:00:01",  "VRX-32P",
                       "198.18.1.10", model::kStatusOnLine, "Streamhold 3.12"};
// B carries the secured status, which is why its reads go over HTTPS and port 80 of B is never
// asked.
constexpr LabDevice kB{"B8",          "00:C0:4E:08:00:02",         "VRX-8P (DB9)",
                       "198.18.1.11", model::kStatusOnLineSecured, "Streamhold 3.12"};
constexpr LabDevice kC{"C16",         "00:C0:4E:0B:00:03",  "VRX-16P (2E)",
                       "198.18.1.12", model::kStatusOnLine, "Ravelink 3.09"};
constexpr LabDevice kD{"D4",          "00:C0:4E:07:00:04",  "VRX-4P (DB9)",
                       "198.18.1.13", model::kStatusOnLine, "Modbus 4.01"};

// Answers a 401 from a script and counts the questions.
class ScriptedCredentials : public web::CredentialsProvider {
  public:
    // Counts every question and returns the same scripted answer each time; an unset answer
    // declines the prompt.
    std::optional<web::HttpCredentials> AskCredentials(const std::string&) override {
        ++asked;
        return answer;
    }
    std::optional<web::HttpCredentials> answer;
    int asked = 0;
};

class ConfigLab : public LabConfigTest {
  protected:
    // StartLab runs ConfigTest::SetUp itself and may skip the test when the lab cannot run.
    void SetUp() override { StartLab(kFleet, {kA, kB, kC, kD}); }
};

TEST_F(ConfigLab, ReadsTheFiveRecordsOverHttpAndHttps) {
    // Seeds one port value and one plain value on A, so the read-back records can be checked
    // against what the simulator holds.
    Set(kA, {{"web", {{"settings", {{"42_32", "115200"}, {"13", "75"}}}}}});
    // InHost runs the read through lab_.RunInHost and hands back its result.
    const SettingsRecordSet a = InHost([&] { return ReadDeviceSettings(LabServices(), kA.name); });
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(ReadValue(a[0], "10"), kA.ip);
    EXPECT_EQ(ReadValue(a[0], "13"), "75");
    // The port record (index 3) splits into 65 parts per port, so 32 ports give 2080; record 2
    // gives 1 part plus 4 per port, 1 + 128 = 129.
    EXPECT_EQ(SplitRecord(a[3]).size(), 32u * 65);
    EXPECT_EQ(ReadValue(a[3], "42_32"), "115200");
    EXPECT_EQ(SplitRecord(a[2]).size(), 1u + 32 * 4);

    const SettingsRecordSet b = InHost([&] { return ReadDeviceSettings(LabServices(), kB.name); });
    ASSERT_EQ(b.size(), 5u);
    // B has 8 ports: 8 * 65 = 520 parts.
    EXPECT_EQ(SplitRecord(b[3]).size(), 8u * 65);
    EXPECT_EQ(Web(kB)["reads"], 5);  // all five over HTTPS (port 80 of B is never asked)
}

TEST_F(ConfigLab, ReadingStopsAtTheFirstGroupNotDelivered) {
    // The simulator refuses A's second group, so only the first record survives after two
    // requests; B has no security record, so its read ends at four.
    Set(kA, {{"web", {{"access_errors", {"EMAIL_CONFIG"}}}}});
    Set(kB, {{"web", {{"security_record", false}}}});
    const SettingsRecordSet a = InHost([&] { return ReadDeviceSettings(LabServices(), kA.name); });
    ASSERT_EQ(a.size(), 1u);
    // The surviving record is the one beginning with key 10, the first group.
    EXPECT_TRUE(a[0].starts_with("10,\""));
    EXPECT_EQ(Web(kA)["reads"], 2);
    EXPECT_EQ(InHost([&] { return ReadDeviceSettings(LabServices(), kB.name); }).size(), 4u);
}

TEST_F(ConfigLab, ProtocolGroupsWithoutTrailingStar) {
    // D's group list has no trailing star; record 0 stays empty and record 1 joins all three
    // groups.
    const SettingsRecordSet d = InHost([&] { return ReadProtocolSettings(LabServices(), kD.name); });
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], "");
    // Each group text changes from "[MODBUS]ADDR=1, TIMEOUT=500" to "[MODBUS],ADDR=1,TIMEOUT=500":
    // a comma after the bracketed name and none of the spaces after commas.
    EXPECT_EQ(d[1], "[MODBUS],ADDR=1,TIMEOUT=500[SERIAL PORT],BAUD=9600,PARITY=NONE[GATEWAY],MODE=TCP");
    EXPECT_EQ(Web(kD)["reads"], 4);  // the list and three groups

    SettingsRecordSet records = d;
    // "QN,SERIAL PORT" names a protocol group; it is sent with the space removed from its name and
    // only the settings after the bracket as the value.
    ASSERT_EQ(
        InHost([&] { return WriteProtocolSettings(LabServices(), kD.name, {"QN,SERIAL PORT"}, records); }),
        1);
    EXPECT_EQ(Written(kD),
              (std::vector<std::pair<std::string, std::string>>{{"SERIALPORT", "BAUD=9600,PARITY=NONE"}}));
}

TEST_F(ConfigLab, WriteResultsAndSkippedEntries) {
    // kGroupCount empty records, of which only the first and the port record are filled.
    SettingsRecordSet records(kGroupCount);
    records[0] = R"(10,"198.18.1.11",11,"255.255.0.0",12,"not an address",13,"45")";
    records[3] = R"(41_08,"RS-422",41_09,"RS-485")";
    struct Case {
        ChangeList changes;
        int result;
        std::vector<std::pair<std::string, std::string>> written;
    };
    // Each case gives the keys to write, the expected return value and the exact pairs the
    // simulator must record; a case including key 11 returns 2 instead of 1.
    const Case cases[] = {
        {{"13"}, 1, {{"13", "45"}}},
        {{"13", "11"}, 2, {{"13", "45"}, {"11", "255.255.0.0"}}},
        // The last entries are skipped (port 9 of 8, no address): what is pending is still sent.
        {{"41_08", "41_09"}, 1, {{"41_08", "RS-422"}}},
        {{"13", "12"}, 1, {{"13", "45"}}},
    };
    // ClearReceived resets the simulator's record, so each case sees only its own single write
    // request.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changes.back());
        ClearReceived();
        EXPECT_EQ(InHost([&] { return WriteDeviceSettings(LabServices(), kB.name, c.changes, records); }),
                  c.result);
        EXPECT_EQ(Written(kB), c.written);
        EXPECT_EQ(Web(kB)["writes"], 1);
    }
    // After the loop the mask from the second case and the mode from the third have stayed on the
    // simulated device.
    EXPECT_EQ(Get(kB)["ip"]["mask"], "255.255.0.0");
    EXPECT_EQ(Get(kB)["web"]["settings"]["41_08"], "RS-422");
}

TEST_F(ConfigLab, AValueWithAmpersandAndEqualsArrivesAsOneValue) {
    SettingsRecordSet records(kGroupCount);
    records[1] = R"(21,"x&10=1.2.3.4")";
    ASSERT_EQ(InHost([&] { return WriteDeviceSettings(LabServices(), kA.name, {"21"}, records); }), 1);
    EXPECT_EQ(Written(kA), (std::vector<std::pair<std::string, std::string>>{{"21", "x&10=1.2.3.4"}}));
    const json device = Get(kA);
    EXPECT_EQ(device["web"]["settings"], (json{{"21", "x&10=1.2.3.4"}}));
    EXPECT_EQ(device["ip"]["address"], kA.ip);
    const SettingsRecordSet back = InHost([&] { return ReadDeviceSettings(LabServices(), kA.name); });
    ASSERT_GE(back.size(), 2u);
    EXPECT_EQ(ReadValue(back[1], "21"), "x&10=1.2.3.4");
}

TEST_F(ConfigLab, PasswordAcceptedOnceAndRefused) {
    Set(kB, {{"web", {{"user", "admin"}, {"password", "s3cret"}}}});
    ScriptedCredentials right;
    right.answer = web::HttpCredentials{"admin", "s3cret"};
    web::CKSHttpSession session(right, web::HttpTimeouts{std::chrono::seconds(2), std::chrono::seconds(10)});
    // The first read asks for credentials; the second reuses them for the same host, so the
    // provider is asked only once.
    EXPECT_EQ(InHost([&] { return ReadDeviceSettings(LabServices(session), kB.name); }).size(), 5u);
    EXPECT_EQ(InHost([&] { return ReadDeviceSettings(LabServices(session), kB.name); }).size(), 5u);
    EXPECT_EQ(right.asked, 1);  // kept for the host
    EXPECT_EQ(Web(kB)["last_user"], "admin");

    ScriptedCredentials wrong;
    wrong.answer = web::HttpCredentials{"admin", "guess"};
    web::CKSHttpSession other(wrong, web::HttpTimeouts{std::chrono::seconds(2), std::chrono::seconds(10)});
    ClearReceived();
    // With the wrong password nothing is read and the simulator logs at least two unauthorized
    // replies before the session gives up.
    EXPECT_TRUE(InHost([&] { return ReadDeviceSettings(LabServices(other), kB.name); }).empty());
    EXPECT_EQ(Web(kB)["reads"], 0);
    EXPECT_GE(Web(kB)["unauthorized"].get<int>(), 2);
}

TEST_F(ConfigLab, ARedirectIsAFailure) {
    // A answers with a redirect to C's address; the read fails and C receives no request, so
    // redirects are not followed.
    Set(kA, {{"web", {{"redirect", "http://198.18.1.12/home.asp"}}}});
    EXPECT_TRUE(InHost([&] { return ReadDeviceSettings(LabServices(), kA.name); }).empty());
    EXPECT_EQ(Web(kA)["requests"], 1);
    EXPECT_EQ(Web(kC)["requests"], 0);
}

TEST_F(ConfigLab, SixteenPortFileIntoEightPortDevice) {
    // C gets values on ports 8 and 16; the whole device is saved, then loaded into the 8-port B.
    Set(kC, {{"web", {{"settings", {{"41_08", "RS-422"}, {"41_16", "RS-485"}}}}}});
    ScriptedSelector all = SelectAll();
    const auto file = File("c16.bvc");
    ASSERT_EQ(InHost([&] { return SaveDeviceConfigToFile(LabServices(), all, kC.name, file); }), 1);

    ChangeList keys;
    SettingsRecordSet records;
    // The file's address is C's own (taken): only its mask and gateway go, so the result is 2.
    EXPECT_EQ(InHost([&] {
                  return LoadConfigFileIntoDevice(LabServices(), all, file, kB.name, true, keys, records);
              }),
              2);
    const auto written = Written(kB);
    ASSERT_FALSE(written.empty());
    // Five-character keys such as "41_16" carry the port number from position 3, so none may name
    // a port above 8, and key 10 is never sent.
    for (const auto& [key, value] : written) {
        if (key.size() == 5) {
            EXPECT_LE(std::stoi(key.substr(3)), 8) << key;
        }
        EXPECT_NE(key, "10");
    }
    EXPECT_EQ(Get(kB)["web"]["settings"]["41_08"], "RS-422");
    // B keeps its own address because the file's address is already taken by C.
    EXPECT_EQ(Get(kB)["ip"]["address"], kB.ip);
    EXPECT_LE(Web(kB)["writes"].get<int>(), 10);  // batched
}

TEST_F(ConfigLab, CloneOfPortThree) {
    // Port 3 of A gets values that the clone must spread to every port of B.
    Set(kA, {{"web", {{"settings", {{"42_03", "19200"}, {"41_03", "RS-485"}}}}}});
    ScriptedSelector all = SelectAll();
    const auto file = File("a32.bvc");
    ASSERT_EQ(InHost([&] { return SaveDeviceConfigToFile(LabServices(), all, kA.name, file); }), 1);

    // Clone Port of port 03 and port 03's serial and listen-port items.
    ScriptedSelector clone([](FieldTree& tree) {
        // Each leaf must exist in the tree built from the file; a failed ASSERT inside the lambda
        // only leaves the lambda.
        for (const char* key : {"40_03", "41_03", "42_03", "4E_03", "6D_03"}) {
            FieldNode* leaf = FindLeaf(tree, key);
            ASSERT_NE(leaf, nullptr) << key;
            SetChecked(tree, *leaf, true);
        }
    });
    ChangeList keys;
    SettingsRecordSet records;
    ASSERT_EQ(InHost([&] {
                  return LoadConfigFileIntoDevice(LabServices(), clone, file, kB.name, true, keys, records);
              }),
              1);
    const json settings = Get(kB)["web"]["settings"];
    // Cloning copies port 3's mode and baud rate to all eight ports of B.
    for (int port = 1; port <= 8; ++port) {
        EXPECT_EQ(settings[PortKey("41", port)], "RS-485") << port;
        EXPECT_EQ(settings[PortKey("42", port)], "19200") << port;
    }
    // The listen-port items go only to port 3, with A's values; port 1 gets none and the clone key
    // itself is never written.
    EXPECT_EQ(settings["4E_03"], "10003");
    EXPECT_EQ(settings["6D_03"], "20003");
    EXPECT_FALSE(settings.contains("4E_01"));
    EXPECT_FALSE(settings.contains("40_03"));
    // Two keys times eight ports plus the two listen-port items of port 3: 18 pairs.
    EXPECT_EQ(Written(kB).size(), 2u * 8 + 2);
}

TEST_F(ConfigLab, FileWithOnlyDeviceIdIsCorrupted) {
    const auto file = File("id-only.bvc");
    // A file holding only the device identity section is refused before any selection or request.
    std::ofstream(file) << "[Device ID]\r\nName=A32\r\nMAC Address=00:C0:4E:12:00:01\r\n";
    ScriptedSelector all = SelectAll();
    ChangeList keys;
    SettingsRecordSet records;
    EXPECT_EQ(InHost([&] {
                  return LoadConfigFileIntoDevice(LabServices(), all, file, kA.name, true, keys, records);
              }),
              0);
    EXPECT_EQ(all.asked, 0);
    EXPECT_EQ(Web(kA)["requests"], 0);
    EXPECT_TRUE(Logged("is either empty or corrupted"));
}

TEST_F(ConfigLab, FileWithoutSecuritySectionLeavesSecurityAlone) {
    // A has no security record, so its saved file lacks that section; B's A1 value must survive
    // the load.
    Set(kA, {{"web", {{"security_record", false}, {"settings", {{"14", "20"}}}}}});
    Set(kB, {{"web", {{"settings", {{"A1", "1"}}}}}});
    ScriptedSelector all = SelectAll();
    const auto file = File("no-security.bvc");
    ASSERT_EQ(InHost([&] { return SaveDeviceConfigToFile(LabServices(), all, kA.name, file); }), 1);
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text.find("[Security Settings]"), std::string::npos);

    ChangeList keys;
    SettingsRecordSet records;
    EXPECT_EQ(InHost([&] {
                  return LoadConfigFileIntoDevice(LabServices(), all, file, kB.name, true, keys, records);
              }),
              2);
    // No written key begins with 'A', so B's A1 keeps its earlier value.
    for (const auto& [key, value] : Written(kB)) {
        EXPECT_NE(key[0], 'A') << key;
    }
    EXPECT_EQ(Get(kB)["web"]["settings"]["A1"], "1");
    EXPECT_EQ(Get(kB)["web"]["settings"]["14"], "20");
}

// ksctl config save from one device and load into another, then read back, through the session file.
TEST_F(ConfigLab, KsctlRoundTrip) {
    Set(kA, {{"web", {{"settings", {{"13", "33"}, {"41_02", "RS-422"}, {"21", "plant a"}}}}}});
    // No frame service in this lab: the library ksctl may load must not start one.
    setenv("KSDRV_SOCKET", File("no-ksdrv.sock").c_str(), 1);
    // The start command is set to the shell command true, which exits at once with success.
    setenv("KSDRV_START_COMMAND", "true", 1);
    const auto session = File("lab.kss");
    // ksctl runs as a separate process, so the model is saved to a session file it can read.
    ASSERT_TRUE(model::SessionFiles().SaveSession(model_, session, false));
    const auto file = File("round.bvc");
    // Runs ksctl inside the lab's host network namespace through ip netns exec, always appending
    // --session; returns the exit status and fills *output.
    auto ksctl = [&](std::vector<std::string> args, std::string* output) {
        std::vector<std::string> argv = {"ip", "netns", "exec", lab_.hostNamespace(), KS_KSCTL};
        argv.insert(argv.end(), args.begin(), args.end());
        argv.insert(argv.end(), {"--session", session.string()});
        return labtest::RunCommand(argv, output);
    };
    std::string output;
    ASSERT_EQ(ksctl({"config", "save", kA.name, file.string(), "--keys", "13,41_02,21"}, &output), 0)
        << output;
    ASSERT_EQ(ksctl({"config", "load", file.string(), kB.name, kC.name, "--keys", "13,41_02,21"}, &output), 0)
        << output;
    // The load reports one tab-separated line per device: name, result and "loaded".
    EXPECT_NE(output.find("B8\t1\tloaded"), std::string::npos) << output;
    EXPECT_NE(output.find("C16\t1\tloaded"), std::string::npos) << output;
    for (const LabDevice& d : {kB, kC}) {
        EXPECT_EQ(Get(d)["web"]["settings"], (json{{"13", "33"}, {"21", "plant a"}, {"41_02", "RS-422"}}));
    }
    ASSERT_EQ(ksctl({"config", "read", kB.name, "--json"}, &output), 0) << output;
    // Parsing starts at the first '{', so any text printed before the JSON is skipped.
    const json read = json::parse(output.substr(output.find('{')));
    EXPECT_EQ(read["groups"]["NETWORK_CONFIG"]["13"], "33");
    EXPECT_EQ(read["groups"]["PORT_CONFIG"]["41_02"], "RS-422");

    ASSERT_EQ(ksctl({"config", "write", kC.name, "13=12", "21=a&b"}, &output), 0) << output;
    EXPECT_EQ(Get(kC)["web"]["settings"]["21"], "a&b");
    ASSERT_EQ(ksctl({"config", "reset", kC.name}, &output), 0) << output;
    // The reset command reaches C exactly once.
    EXPECT_EQ(Web(kC)["resets"], 1);
}

}  // namespace
}  // namespace ks::config::testing
