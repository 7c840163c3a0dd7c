// The web form exchanges against a real HTTP server on 127.0.0.1.
#include "config/web_form.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/settings_keys.h"
#include "config_fixture.h"
#include "test_device_server.h"

namespace ks::config {
namespace {

using testing::ConfigTest;
using testing::Pairs;
using testing::TestDeviceServer;

// These records are both the replies the server gives to the five reads and the source of the
// values written. Key 13 is "60", so writing key 13 sends 13=60.
constexpr const char* kNetwork = R"(10,"127.0.0.1",11,"255.255.255.0",12,"127.0.0.254",13,"60",14,"10")";
constexpr const char* kEmail =
    R"(20,"198.18.0.25",21,"host",22,"ops@example.com",23,"dev@example.com",24,"1")";
constexpr const char* kRfc1006 = R"(80,"102",81_01,"T1",82_01,"198.18.0.9",83_01,"102",84_01,"U1")";
constexpr const char* kSecurity = R"(A0,"1",A1,"0")";

// The port record of a device: Mode, Baud Rate, listen port and UDP listen port per port.
std::string PortRecord(int ports) {
    // Each port gets mode (41), baud rate (42) and the two listen ports (4E, 6D). Port 3 alone is
    // RS-485 at 115200, so cloned values are easy to spot. Listen ports are "40" or "50" plus a
    // two-digit port number (port 3 gives 4003 and 5003); from port 10 on no zero is inserted.
    std::vector<RecordItem> items;
    for (int port = 1; port <= ports; ++port) {
        const std::string n = std::to_string(port);
        items.push_back({PortKey("41", port), port == 3 ? "RS-485" : "RS-232"});
        items.push_back({PortKey("42", port), port == 3 ? "115200" : "9600"});
        items.push_back({PortKey("4E", port), "40" + std::string(n.size() < 2 ? "0" : "") + n});
        items.push_back({PortKey("6D", port), "50" + std::string(n.size() < 2 ? "0" : "") + n});
    }
    return JoinItems(items);
}

class WebFormTest : public ConfigTest {
  protected:
    void SetUp() override {
        ConfigTest::SetUp();
        AddDevice("Dev", "VRX-8P (DB9)");
        server_.SetRead("NETWORK_CONFIG", kNetwork);
        server_.SetRead("EMAIL_CONFIG", kEmail);
        server_.SetRead("RFC1006_CONFIG", kRfc1006);
        server_.SetRead("PORT_CONFIG", PortRecord(8));
        server_.SetRead("SECURITY_CONFIG", kSecurity);
    }
    // The services are aimed at the fake server's port. A port nothing listens on makes the device
    // unreachable.
    ConfigServices Services() { return ConfigTest::Services(server_.Port()); }
    // These are the same five records the server returns, in the order they are read.
    SettingsRecordSet Records() const { return {kNetwork, kEmail, kRfc1006, PortRecord(8), kSecurity}; }

    TestDeviceServer server_;
};

// A fourth argument of 13 turns the URL to HTTPS, and 0 leaves the device with no URL. Refused
// addresses and unknown names return "" without any prompt.
TEST_F(WebFormTest, DeviceUrlAndItsRefusals) {
    AddDevice("Secure", "VRX-8P (DB9)", "198.18.0.12", 13);
    AddDevice("Off", "VRX-8P (DB9)", "198.18.0.13", 0);
    AddDevice("NoIp", "VRX-8P (DB9)", "");
    AddDevice("Zero", "VRX-8P (DB9)", "0.0.0.0");
    AddDevice("Broadcast", "VRX-8P (DB9)", "255.255.255.255");
    const ConfigServices services = Services();
    EXPECT_EQ(DeviceUrl(services, "Dev"), "HTTP://127.0.0.1/home.asp");
    EXPECT_EQ(DeviceUrl(services, "Secure"), "HTTPS://198.18.0.12/home.asp");
    for (const char* name : {"Off", "NoIp", "Zero", "Broadcast", "Unknown"}) {
        EXPECT_EQ(DeviceUrl(services, name), "") << name;
    }
    EXPECT_TRUE(prompter_.entries.empty());

    // A second device with Dev's address makes Dev's URL empty and shows exactly one warning.
    // Reading then yields nothing and sends no request.
    AddDevice("Twin", "VRX-8P (DB9)", "127.0.0.1");
    EXPECT_EQ(DeviceUrl(services, "Dev"), "");
    ASSERT_EQ(prompter_.entries.size(), 1u);
    EXPECT_EQ(prompter_.entries[0].text, "Duplicate IP address detected !\t");
    EXPECT_EQ(prompter_.entries[0].title, "Warning ...");
    EXPECT_EQ(ReadDeviceSettings(services, "Dev").size(), 0u);
    EXPECT_TRUE(server_.Targets().empty()) << "nothing is sent without an address";
}

// Each group is one READ in a fixed order. The wait message is shown once, and a depth of 0
// afterwards means every opening was matched by a closing.
TEST_F(WebFormTest, ReadsTheFiveRecords) {
    const SettingsRecordSet records = ReadDeviceSettings(Services(), "Dev");
    EXPECT_EQ(records, Records());
    EXPECT_EQ(server_.Targets(), (std::vector<std::string>{
                                     "/goforms/READ?DATA=NETWORK_CONFIG", "/goforms/READ?DATA=EMAIL_CONFIG",
                                     "/goforms/READ?DATA=RFC1006_CONFIG", "/goforms/READ?DATA=PORT_CONFIG",
                                     "/goforms/READ?DATA=SECURITY_CONFIG"}));
    EXPECT_EQ(wait_.shown, std::vector<std::string>{"Please Wait ..."});
    EXPECT_EQ(wait_.depth, 0);
}

// A refused group ends the read: only the records before it come back, and no further request is
// sent (two targets). An empty security reply still leaves four records, while an empty network
// reply gives none.
TEST_F(WebFormTest, ReadingStopsAtTheFirstGroupNotDelivered) {
    server_.SetRead("EMAIL_CONFIG", "Access Error: not allowed");
    EXPECT_EQ(ReadDeviceSettings(Services(), "Dev"), SettingsRecordSet{kNetwork});
    EXPECT_EQ(server_.Targets().size(), 2u);

    server_.SetRead("EMAIL_CONFIG", kEmail);
    server_.SetRead("SECURITY_CONFIG", "");
    EXPECT_EQ(ReadDeviceSettings(Services(), "Dev").size(), 4u) << "a device without security record";

    server_.SetRead("NETWORK_CONFIG", "");
    EXPECT_TRUE(ReadDeviceSettings(Services(), "Dev").empty());
}

TEST_F(WebFormTest, UnreachableDeviceReadsNothing) {
    // The server is created and destroyed inside the lambda, leaving a port with no listener.
    const uint16_t closedPort = [] {
        TestDeviceServer gone;
        return gone.Port();
    }();
    EXPECT_TRUE(ReadDeviceSettings(ConfigTest::Services(closedPort), "Dev").empty());
    // The connection object opens without the device; its failed list still yields the empty first text.
    EXPECT_EQ(ReadProtocolSettings(ConfigTest::Services(closedPort), "Dev"), SettingsRecordSet{""});
    EXPECT_EQ(WriteDeviceSettings(ConfigTest::Services(closedPort), "Dev", {"13"}, Records()), 0);
}

// A failure reads: device name, the request target, then the reason. Statuses 302, 500 and 401
// stop the first request (NETWORK_CONFIG). Status 0 with a refused email reply fails at
// EMAIL_CONFIG instead.
TEST_F(WebFormTest, AFailedReadOrWriteSaysWhatHappened) {
    struct Case {
        const char* what;
        int status;
        const char* emailReply;
        const char* reason;
    };
    const Case cases[] = {
        {"redirect", 302, kEmail,
         "device \"Dev\": /goforms/READ?DATA=NETWORK_CONFIG failed: HTTP status 302 (a redirect, "
         "not "
         "followed)"},
        {"server error", 500, kEmail,
         "device \"Dev\": /goforms/READ?DATA=NETWORK_CONFIG failed: HTTP status 500"},
        {"credentials", 401, kEmail,
         "device \"Dev\": /goforms/READ?DATA=NETWORK_CONFIG failed: a user name and password are asked "
         "for "
         "(HTTP 401) and none were given"},
        {"group refused", 0, "Access Error: not allowed",
         "device \"Dev\": /goforms/READ?DATA=EMAIL_CONFIG failed: the device refused it (\"Access Error\")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        server_.SetStatus(c.status);
        server_.SetRead("EMAIL_CONFIG", c.emailReply);
        std::string failure;
        ReadDeviceSettings(Services(), "Dev", &failure);
        EXPECT_EQ(failure, c.reason);
    }
    // The status is reset to 0 so the write reaches the WRITE route and its "Access Error" reply.
    // Its target shows the query 13=60 that was refused.
    server_.SetStatus(0);
    server_.SetWriteReply("Access Error");
    std::string failure;
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"13"}, Records(), &failure), 0);
    EXPECT_EQ(failure,
              "device \"Dev\": /goforms/WRITE?13=60 failed: the device refused it (\"Access Error\")");

    failure.clear();
    AddDevice("Off", "VRX-8P (DB9)", "198.18.0.13", 0);
    EXPECT_TRUE(ReadDeviceSettings(Services(), "Off", &failure).empty());
    // Comparing find() with 0 checks only that the message begins with this text, not what
    // follows.
    EXPECT_EQ(failure.find("device \"Off\" has no web address to use"), 0u) << failure;

    const uint16_t closedPort = [] {
        TestDeviceServer gone;
        return gone.Port();
    }();
    failure.clear();
    EXPECT_TRUE(ReadDeviceSettings(ConfigTest::Services(closedPort), "Dev", &failure).empty());
    EXPECT_EQ(failure.find("device \"Dev\": /goforms/READ?DATA=NETWORK_CONFIG failed: no answer ("), 0u)
        << failure;
}

// The group list is split at '*' with no trailing star. A group name with a space is
// percent-encoded in its request. Unlike the settings read, a refused group (GENERAL) is skipped
// and the next one is still read. The first record is always the empty text; the sections are
// concatenated into the second.
TEST_F(WebFormTest, ProtocolGroupsAnnouncedWithoutTrailingStar) {
    server_.SetRead("WHAT_DO_YOU_HAVE", "MODBUS*GENERAL*SERIAL PORT");
    server_.SetRead("MODBUS", "[MODBUS]Slave=1, Timeout=200");
    server_.SetRead("GENERAL", "Access Error");
    server_.SetRead("SERIAL PORT", "[SERIAL PORT]Baud=9600");
    const SettingsRecordSet records = ReadProtocolSettings(Services(), "Dev");
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], "");
    EXPECT_EQ(records[1], "[MODBUS],Slave=1,Timeout=200[SERIAL PORT],Baud=9600");
    const auto targets = server_.Targets();
    ASSERT_EQ(targets.size(), 4u) << "the list and three group requests";
    EXPECT_EQ(targets[3], "/goforms/READ?DATA=SERIAL%20PORT");

    server_.SetRead("WHAT_DO_YOU_HAVE", "");
    EXPECT_EQ(ReadProtocolSettings(Services(), "Dev"), SettingsRecordSet{""});
}

// Values are looked up across all five records: 13 in the network record, 21 in the email record,
// 41_02 in the port record. Key 15 is absent and still goes out with an empty value. "Z9" and ""
// are dropped. Everything fits in one WRITE, and the result is 1.
TEST_F(WebFormTest, WritesTheListedKeysWithTheirValues) {
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"13", "21", "41_02", "A1", "15", "Z9", ""}, Records()),
              1);
    ASSERT_EQ(server_.Writes().size(), 1u);
    EXPECT_EQ(server_.Writes()[0],
              (Pairs{{"13", "60"}, {"21", "host"}, {"41_02", "RS-232"}, {"A1", "0"}, {"15", ""}}));
}

// The result is 1 for ordinary keys and 2 once an address key such as 11 is written. In the second
// record 10 is already taken by "Other", 11 is malformed and 12 has a four-digit part, so only
// 13=61 is sent.
TEST_F(WebFormTest, AddressKeysNeedAReboot) {
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"13"}, Records()), 1);
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"11"}, Records()), 2);

    // Invalid or taken addresses are dropped silently; the others are still written.
    AddDevice("Other", "VRX-8P (DB9)", "198.18.0.50");
    SettingsRecordSet records = Records();
    records[0] = R"(10,"198.18.0.50",11,"255.255.x.0",12,"1.2.3.4567",13,"61")";
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"10", "11", "12", "13"}, records), 1);
    EXPECT_EQ(server_.Writes().back(), (Pairs{{"13", "61"}}));
}

// 41_09 has no port on an eight-port device and is skipped, yet the queued 13 is still sent.
// Likewise, key 14 is queued before the invalid 10 is skipped, and 14 goes out with an empty value
// because records[0] lacks it.
TEST_F(WebFormTest, ASkippedLastEntryStillSendsWhatIsPending) {
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"13", "41_09"}, Records()), 1);
    SettingsRecordSet records = Records();
    records[0] = R"(10,"not an address",13,"60")";
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"14", "10"}, records), 1);
    EXPECT_EQ(server_.Writes(), (std::vector<Pairs>{{{"13", "60"}}, {{"14", ""}}}));
}

// '&', '=', '#', '%', '+', '/', '?' and spaces in values must be percent-encoded so the pairs
// decode back to exactly these texts.
TEST_F(WebFormTest, ValuesArriveAsTheSameText) {
    SettingsRecordSet records = Records();
    records[1] = R"(21,"x&10=1.2.3.4",22,"ops#1@example.com",23,"50% off + more / ok?")";
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", {"21", "22", "23"}, records), 1);
    ASSERT_EQ(server_.Writes().size(), 1u);
    EXPECT_EQ(server_.Writes()[0],
              (Pairs{{"21", "x&10=1.2.3.4"}, {"22", "ops#1@example.com"}, {"23", "50% off + more / ok?"}}));
    // The decoder above lets a bare '%' through, so the wire text itself is compared.
    EXPECT_EQ(server_.WriteQueries()[0],
              "21=x%2610%3D1.2.3.4&22=ops%231%40example.com&23=50%25%20off%20%2B%20more%20%2F%20ok%3F");
}

TEST_F(WebFormTest, CloningSendsAPortsValuesToAllPortsButTheListenPorts) {
    AddDevice("Four", "VRX-4P (DB9)", "127.0.0.1");
    {
        auto lock = model_.Hold();
        model_.Entry(model_.IndexOfName("Dev")).ipAddress = "198.18.0.99";  // leaves 127.0.0.1 to "Four"
    }
    SettingsRecordSet records = Records();
    records[3] = PortRecord(4);
    // Starting with 40_03 clones port 3. The baud rate (42) and mode (41) go to all four ports
    // with port 3's values, while 4E_03 and 6D_03 are written only for port 3. 40_03 itself sends
    // no pair.
    EXPECT_EQ(WriteDeviceSettings(Services(), "Four", {"40_03", "42_03", "4E_03", "6D_03", "41_03"}, records),
              1);
    EXPECT_EQ(server_.WrittenPairs(), (Pairs{{"42_01", "115200"},
                                             {"42_02", "115200"},
                                             {"42_03", "115200"},
                                             {"42_04", "115200"},
                                             {"4E_03", "4003"},
                                             {"6D_03", "5003"},
                                             {"41_01", "RS-485"},
                                             {"41_02", "RS-485"},
                                             {"41_03", "RS-485"},
                                             {"41_04", "RS-485"}}));
}

// Trace: 20 rounds × (8 + 8 + 1) = 340 expected pairs. One cloned entry is at most 8 × 13 = 104
// characters, which bounds how far a batch may run past kWriteBatchLimit.
TEST_F(WebFormTest, BatchesCloseOnceTheyPass1450Characters) {
    // 8 ports, cloning on, then every key of port 1 again and again: each cloned entry adds 8 pairs.
    ChangeList changes{"40_01"};
    std::vector<std::string> expectedKeys;
    for (int round = 0; round < 20; ++round) {
        for (const char* code : {"41", "42", "4E"}) {
            changes.push_back(PortKey(code, 1));
            if (std::string(code) == "4E") {
                expectedKeys.push_back("4E_01");
            } else {
                for (int port = 1; port <= 8; ++port) {
                    expectedKeys.push_back(PortKey(code, port));
                }
            }
        }
    }
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", changes, Records()), 1);

    const auto queries = server_.WriteQueries();
    ASSERT_GT(queries.size(), 2u);
    std::size_t longestEntry = 8 * std::string("42_08=115200&").size();
    for (std::size_t i = 0; i + 1 < queries.size(); ++i) {
        // Sent only once past the limit, so at most one entry's pairs beyond it.
        EXPECT_GE(queries[i].size(), kWriteBatchLimit) << i;
        EXPECT_LE(queries[i].size(), kWriteBatchLimit + longestEntry) << i;
        EXPECT_NE(queries[i].back(), '&');
    }
    std::vector<std::string> keys;
    for (const auto& [key, value] : server_.WrittenPairs()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, expectedKeys) << "every pair once, in order";
}

// Each 41_01 entry clones to 8 pairs of 13 characters, so 40 entries would need several batches.
// After the first refused reply, however, no second WRITE is sent and the result is 0.
TEST_F(WebFormTest, AFailedWriteStopsAtOnce) {
    server_.SetWriteReply("Access Error");
    ChangeList changes{"40_01"};
    for (int i = 0; i < 40; ++i) {
        changes.push_back("41_01");
    }
    EXPECT_EQ(WriteDeviceSettings(Services(), "Dev", changes, Records()), 0);
    EXPECT_EQ(server_.WriteQueries().size(), 1u);
}

// Only "QN," entries name groups, so "10" is ignored. Each group is its own WRITE keyed by the
// name without spaces, with its text including the trailing comma. A group missing from the record
// sends an empty value. The record is rewritten to its wire form in place.
TEST_F(WebFormTest, WritesProtocolGroups) {
    SettingsRecordSet records{"", "***MODBUS***,Slave=1,Mode=RTU&x,***GEN ERAL***,Name=a#b,"};
    EXPECT_EQ(
        WriteProtocolSettings(Services(), "Dev", {"QN,GEN ERAL", "10", "QN,MISSING", "QN,MODBUS"}, records),
        1);
    EXPECT_EQ(records[1], "[MODBUS],Slave=1,Mode=RTU&x,[GEN ERAL],Name=a#b,")
        << "turned to its wire form in place";
    EXPECT_EQ(server_.Writes(),
              (std::vector<Pairs>{
                  {{"GENERAL", "Name=a#b,"}}, {{"MISSING", ""}}, {{"MODBUS", "Slave=1,Mode=RTU&x,"}}}));

    // An empty reply counts as failure, so only the first of the two groups is sent (4 queries in
    // total). A record set without a second record also returns 0.
    server_.SetWriteReply("");
    EXPECT_EQ(WriteProtocolSettings(Services(), "Dev", {"QN,MODBUS", "QN,GEN ERAL"}, records), 0);
    EXPECT_EQ(server_.WriteQueries().size(), 4u);
    SettingsRecordSet tooShort{""};
    EXPECT_EQ(WriteProtocolSettings(Services(), "Dev", {"QN,MODBUS"}, tooShort), 0);
}

// A successful reset marks the device rebooting and logs it. An empty reply returns 0 and leaves
// the status alone. A device with no usable address returns 0 but is marked as failed to reboot
// and logged.
TEST_F(WebFormTest, ResetOverTheWeb) {
    EXPECT_EQ(ResetDeviceOverWeb(Services(), "Dev"), 1);
    EXPECT_EQ(server_.Targets().back(), "/goforms/resetUnit");
    EXPECT_EQ(Entry("Dev").status, model::kStatusRebooting);
    EXPECT_TRUE(Logged("Device \"Dev\" is rebooting"));

    model_.SetStatus("Dev", model::kStatusOnLine);
    server_.SetResetReply("");
    EXPECT_EQ(ResetDeviceOverWeb(Services(), "Dev"), 0);
    EXPECT_EQ(Entry("Dev").status, model::kStatusOnLine) << "a refused reset changes nothing";

    AddDevice("Gone", "VRX-8P (DB9)", "0.0.0.0");
    EXPECT_EQ(ResetDeviceOverWeb(Services(), "Gone"), 0);
    EXPECT_EQ(Entry("Gone").status, model::kStatusRebootFailed);
    EXPECT_TRUE(Logged("Device \"Gone\" failed to reboot"));
}

// The restore is a WRITE with FUNC=RESTORE_PORT_SETTINGS. A reply containing "Access Error" makes
// it return false.
TEST_F(WebFormTest, RestorePortDefaults) {
    EXPECT_TRUE(RestorePortDefaults(Services(), "Dev"));
    EXPECT_EQ(server_.Targets().back(), "/goforms/WRITE?FUNC=RESTORE_PORT_SETTINGS");
    EXPECT_TRUE(Logged("Port settings for \"Dev\" is set to Factory Default settings"));
    server_.SetRestoreReply("Access Error");
    EXPECT_FALSE(RestorePortDefaults(Services(), "Dev"));
}

// Letters, digits and - _ . ~ stay as they are. Every other byte becomes %XX in upper-case hex, so
// the two UTF-8 bytes of é give %C3%A9. A reply fails when it is empty or contains "Access Error"
// anywhere.
TEST(EncodeQueryComponent, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(EncodeQueryComponent("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(EncodeQueryComponent("a&b=c#d e%f+\xC3\xA9"), "a%26b%3Dc%23d%20e%25f%2B%C3%A9");
    EXPECT_TRUE(IsFailedReply(""));
    EXPECT_TRUE(IsFailedReply("xx Access Error yy"));
    EXPECT_FALSE(IsFailedReply("OK"));
}

}  // namespace
}  // namespace ks::config
