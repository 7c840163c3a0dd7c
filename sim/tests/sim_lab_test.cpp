// ksdevsim over real veth links, seen from the lab's host namespace through a raw socket of our own, without
// the frame service.
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include "admin_frame.h"
#include "kslab/lab.h"
#include "wire.h"

namespace ks::sim {
namespace {

using labtest::Lab;
using nlohmann::json;

// Segment 0 holds three devices: one with software text and security 0, one with variant 1,
// security 4 and explicit IP settings, and one in its boot loader with no application. Segment 1
// holds a single device.
const char* kPlant = R"({"devices": [
    {"mac": "00:C0:4E:07:00:01", "software": "Ravelink 3.07 05/12", "security": 0, "lab_address": "198.18.1.10"},
    {"mac": "00:C0:4E:1D:00:02", "variant": 1, "security": 4, "lab_address": "198.18.1.11",
     "ip": {"address": "198.18.1.11", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:20:00:03", "status": "boot_loader", "app_type": "none", "lab_address": "198.18.1.12"}]})";
const char* kOffice = R"({"devices": [{"mac": "00:C0:4E:09:00:04", "lab_address": "198.18.2.10"}]})";

// Bytes 6 to 11 of an Ethernet frame are its source MAC; the frame must be at least 12 bytes long.
std::string SourceOf(const std::vector<uint8_t>& frame) {
    Mac mac{};
    std::copy_n(frame.begin() + 6, 6, mac.begin());
    return FormatMac(mac);
}

// Used only on literal MACs that parse.
Mac MacOf(const char* text) {
    return *ParseMac(text);
}

// Starts a lab of two segments running only the simulators, and skips when LabSkipReason gives a
// reason.
class SimLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = labtest::LabSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        std::string error;
        ASSERT_TRUE(lab.Start({kPlant, kOffice}, &error)) << error;
    }

    // Sends a control request to one segment's simulator and records a test failure unless the
    // reply says ok. The reply is returned either way.
    json Ask(size_t segment, const json& request) {
        json reply = lab.Control(segment, request);
        EXPECT_EQ(reply["ok"], true) << request << " → " << reply;
        return reply;
    }

    static labtest::LabOptions SimulatorsOnly() {
        labtest::LabOptions options;
        options.startDriver = false;
        return options;
    }

    Lab lab{SimulatorsOnly()};
};

// A broadcast ID query on segment 0 gets one reply per segment-0 device, in fleet order, each
// addressed to the test's own MAC. Segment 1 hears nothing of it.
TEST_F(SimLab, EachSegmentAnswersWithItsOwnDevicesInFleetOrder) {
    lab.RunInHost([&] {
        Wire plant(lab.SegmentInterface(0));
        Wire office(lab.SegmentInterface(1));
        ASSERT_TRUE(plant.ok() && office.ok());
        plant.SendIdQuery(kBroadcastMac);
        const auto replies = plant.Collect();
        ASSERT_EQ(replies.size(), 3u);
        EXPECT_EQ(SourceOf(replies[0]), "00:C0:4E:07:00:01");
        EXPECT_EQ(SourceOf(replies[1]), "00:C0:4E:1D:00:02");
        EXPECT_EQ(SourceOf(replies[2]), "00:C0:4E:20:00:03");
        for (const auto& reply : replies) {
            EXPECT_EQ(std::vector<uint8_t>(reply.begin(), reply.begin() + 6),
                      std::vector<uint8_t>(plant.mac().begin(), plant.mac().end()));
        }
        // What travels is exactly the reply the codec builds: no padding on the way.
        Identity first;
        first.software = "Ravelink 3.07 05/12";
        first.security = 0;
        EXPECT_EQ(replies[0],
                  BuildIdReply(MacOf("00:C0:4E:07:00:01"), plant.mac(), first, EntryListFault::None));
        // Byte 29 carries the second device's variant of 1, and byte 26 the boot-loader status of
        // 0 for the third.
        EXPECT_EQ(replies[1][29], 1);
        EXPECT_EQ(replies[2][26], 0);
        // A short 100 ms wait is enough to show that nothing crossed over to the other segment.
        EXPECT_TRUE(office.Collect(100).empty());

        office.SendIdQuery(kBroadcastMac);
        const auto officeReplies = office.Collect();
        ASSERT_EQ(officeReplies.size(), 1u);
        EXPECT_EQ(SourceOf(officeReplies[0]), "00:C0:4E:09:00:04");
    });
    // Only one query reached this device: the broadcast sent on segment 0.
    EXPECT_EQ(Ask(0, {{"op", "received"}, {"mac", "00:C0:4E:07:00:01"}})["received"]["id_queries"], 1);
}

// Unicast queries to a device of the other segment or to an unknown MAC get no answer. A query to
// a device on this segment gets exactly one.
TEST_F(SimLab, FramesForOtherMacsAreIgnored) {
    lab.RunInHost([&] {
        Wire plant(lab.SegmentInterface(0));
        ASSERT_TRUE(plant.ok());
        plant.SendIdQuery(MacOf("00:C0:4E:09:00:04"));  // a device of the other segment
        plant.SendIdQuery(MacOf("00:C0:4E:07:00:99"));
        EXPECT_TRUE(plant.Collect().empty());
        plant.SendIdQuery(MacOf("00:C0:4E:1D:00:02"));
        const auto replies = plant.Collect();
        ASSERT_EQ(replies.size(), 1u);
        EXPECT_EQ(SourceOf(replies[0]), "00:C0:4E:1D:00:02");
    });
}

TEST_F(SimLab, IpSettingsSetAreStoredEchoedAndReadBack) {
    const Mac device = MacOf("00:C0:4E:1D:00:02");
    lab.RunInHost([&] {
        Wire plant(lab.SegmentInterface(0));
        ASSERT_TRUE(plant.ok());
        // The 12 payload bytes are address, mask and gateway, four bytes each.
        plant.Send(device, kAdminIpInfoSet, {198, 18, 1, 50, 255, 255, 0, 0, 198, 18, 1, 254});
        const auto echo = plant.Collect();
        ASSERT_EQ(echo.size(), 1u);
        // Byte 19 of the echo carries the command, and the settings read back are the ones just
        // set.
        EXPECT_EQ(echo[0][19], kAdminIpInfoSet);
        EXPECT_EQ(ReadIpSettings(echo[0]),
                  (IpSettings{{198, 18, 1, 50}, {255, 255, 0, 0}, {198, 18, 1, 254}}));

        // The stored-settings get carries 12 zero bytes and the current-settings get carries none;
        // each draws one answer.
        plant.Send(device, kAdminIpInfoGet, std::vector<uint8_t>(12));
        plant.Send(device, kAdminIpInfoGetCur, {});
        const auto answers = plant.Collect();
        ASSERT_EQ(answers.size(), 2u);
        EXPECT_EQ(ReadIpSettings(answers[0])->address, (Ipv4{198, 18, 1, 50}));
        EXPECT_EQ(ReadIpSettings(answers[1])->address, (Ipv4{198, 18, 1, 11}));  // until the device restarts
    });
    // The device's log keeps each set as an address, mask and gateway object, and counts each kind
    // of get.
    const json received = Ask(0, {{"op", "received"}, {"mac", "00:C0:4E:1D:00:02"}})["received"];
    EXPECT_EQ(received["ip_settings_set"],
              json::parse(R"([{"address":"198.18.1.50","mask":"255.255.0.0","gateway":"198.18.1.254"}])"));
    EXPECT_EQ(received["ip_info_gets"], 1);
    EXPECT_EQ(received["ip_info_get_curs"], 1);
}

// Fault changes sent over the control channel apply from the next query on. Silent drops the first
// reply. drop_first_replies 1 drops the next one. truncate_reply 40 cuts the third to 40 bytes.
// With the cut off and a 150 ms delay, the fourth reply needs the longer wait.
TEST_F(SimLab, KnobsChangedBetweenExchanges) {
    const char* mac = "00:C0:4E:07:00:01";
    lab.RunInHost([&] {
        Wire plant(lab.SegmentInterface(0));
        ASSERT_TRUE(plant.ok());
        Ask(0, {{"op", "set"}, {"mac", mac}, {"device", {{"faults", {{"silent", true}}}}}});
        plant.SendIdQuery(MacOf(mac));
        EXPECT_TRUE(plant.Collect().empty());

        Ask(0, {{"op", "set"},
                {"mac", mac},
                {"device",
                 {{"faults", {{"silent", false}, {"drop_first_replies", 1}, {"truncate_reply", 40}}}}}});
        plant.SendIdQuery(MacOf(mac));
        EXPECT_TRUE(plant.Collect().empty());
        plant.SendIdQuery(MacOf(mac));
        const auto cut = plant.Collect();
        ASSERT_EQ(cut.size(), 1u);
        EXPECT_EQ(cut[0].size(), 40u);  // a veth link delivers short frames as they were sent

        Ask(0, {{"op", "set"},
                {"mac", mac},
                {"device", {{"faults", {{"truncate_reply", 0}, {"reply_delay_ms", 150}}}}}});
        plant.SendIdQuery(MacOf(mac));
        EXPECT_EQ(plant.Collect(1000).size(), 1u);
    });
    const json received = Ask(0, {{"op", "received"}, {"mac", mac}})["received"];
    // Four queries were heard. The silenced one is counted neither as dropped nor as sent, which
    // leaves one dropped and two sent.
    EXPECT_EQ(received["id_queries"], 4);
    EXPECT_EQ(received["replies_dropped"], 1);
    EXPECT_EQ(received["replies_sent"], 2);
}

// On segment 1 a device is added and the original removed, so a broadcast there finds only the new
// one. AddSegment numbers the new segment 2, after the two existing ones.
TEST_F(SimLab, DevicesAndSegmentsComeAndGo) {
    Ask(1, {{"op", "add"}, {"device", {{"mac", "00:C0:4E:0A:00:05"}}}});
    Ask(1, {{"op", "remove"}, {"mac", "00:C0:4E:09:00:04"}});
    std::string error;
    const auto added = lab.AddSegment(R"({"devices": [{"mac": "00:C0:4E:12:00:06"}]})", &error);
    ASSERT_TRUE(added) << error;
    EXPECT_EQ(*added, 2u);
    lab.RunInHost([&] {
        Wire office(lab.SegmentInterface(1));
        Wire third(lab.SegmentInterface(2));
        ASSERT_TRUE(office.ok() && third.ok());
        office.SendIdQuery(kBroadcastMac);
        const auto officeReplies = office.Collect();
        ASSERT_EQ(officeReplies.size(), 1u);
        EXPECT_EQ(SourceOf(officeReplies[0]), "00:C0:4E:0A:00:05");
        third.SendIdQuery(kBroadcastMac);
        const auto thirdReplies = third.Collect();
        ASSERT_EQ(thirdReplies.size(), 1u);
        EXPECT_EQ(SourceOf(thirdReplies[0]), "00:C0:4E:12:00:06");
    });
    ASSERT_TRUE(lab.RemoveSegment(2, &error)) << error;
    // Once removed, the segment's simulator no longer answers control requests.
    EXPECT_EQ(lab.Control(2, {{"op", "ping"}})["ok"], false);
    // The namespace goes away in the background; its link follows it.
    bool gone = false;
    // Polls up to 100 times, 20 ms apart (about 2 s), for the segment's interface to disappear
    // from the host namespace.
    for (int i = 0; i < 100 && !gone; ++i) {
        lab.RunInHost([&] { gone = if_nametoindex(lab.SegmentInterface(2).c_str()) == 0; });
        if (!gone)
            usleep(20000);
    }
    EXPECT_TRUE(gone);
}

// A variant of 300 in the second segment makes Start fail. The error names the field's path, and
// neither the host namespace nor segment 0's namespace is left behind.
TEST(SimLabStart, ALabThatCannotStartLeavesNothingBehind) {
    if (auto reason = labtest::LabSkipReason(); !reason.empty())
        GTEST_SKIP() << reason;
    labtest::LabOptions options;
    options.startDriver = false;
    Lab lab(options);
    std::string error;
    EXPECT_FALSE(
        lab.Start({kPlant, R"({"devices": [{"mac": "00:C0:4E:07:00:01", "variant": 300}]})"}, &error));
    EXPECT_NE(error.find("fleet.devices[0].variant"), std::string::npos) << error;
    std::string namespaces;
    labtest::RunCommand({"ip", "netns", "list"}, &namespaces);
    EXPECT_EQ(namespaces.find(lab.hostNamespace()), std::string::npos) << namespaces;
    EXPECT_EQ(namespaces.find(lab.SegmentNamespace(0)), std::string::npos) << namespaces;
}

}  // namespace
}  // namespace ks::sim
