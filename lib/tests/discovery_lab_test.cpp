// Discovery through the real ksdrvd over veth links to simulated devices, at the protocol's own times.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"
#include "kslib.h"

namespace {

using Mac = std::array<uint8_t, 6>;
using nlohmann::json;

// Row 7 and row 0x2B are discoverable, row 2 is not; 00:06:77 is the vendor prefix.
const Mac kA = {0x00, 0xC0, 0x4E, 0x07, 0x10, 0x01};
const Mac kB = {0x00, 0xC0, 0x4E, 0x02, 0x10, 0x02};
const Mac kC = {0x00, 0x06, 0x77, 0x15, 0x20, 0x01};
const Mac kD = {0x00, 0xC0, 0x4E, 0x2B, 0x30, 0x01};

// Writes the six bytes as upper-case hex pairs joined by colons. For example, kA gives
// "00:C0:4E:07:10:01", which is 17 characters plus the NUL the 18-byte buffer holds.
std::string MacText(const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

// The stored settings (ip) and the current ones (current_ip) differ in address, mask and gateway.
// A record therefore shows which reply reached ipAddr and which reached curIpAddr.
json Device(const Mac& mac, int variant, const std::string& software) {
    return {{"mac", MacText(mac)},
            {"status", "application"},
            {"app_type", "ravelink"},
            {"boot_version", "1.4"},
            {"app_version", "3.7"},
            {"variant", variant},
            {"software", software},
            {"security", 0},
            {"ip", {{"address", "198.18.1.10"}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}},
            {"current_ip", {{"address", "198.18.1.20"}, {"mask", "255.255.0.0"}, {"gateway", "198.18.1.2"}}}};
}

// Start takes one of these strings per adapter, in adapter order.
std::string Fleet(const std::vector<json>& devices) {
    return json{{"devices", devices}}.dump();
}

std::vector<Mac> Macs(const std::vector<KSAllInfo>& records, uint32_t count) {
    std::vector<Mac> macs;
    for (uint32_t i = 0; i < count; ++i) {
        Mac mac;
        std::memcpy(mac.data(), records[i].mac, 6);
        macs.push_back(mac);
    }
    return macs;
}

class DiscoveryLab : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every test is skipped, with the lab's own reason, before its body can start the lab.
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
    }

    // A lab that fails to start fails the test with its error text. Afterwards KSDRV_SOCKET points
    // the library at this lab's socket, and the default NIC index goes back to -1, so a choice
    // left by an earlier test cannot shape this sweep.
    void Start(const std::vector<std::string>& fleets) {
        std::string error;
        ASSERT_TRUE(lab_.Start(fleets, &error)) << error;
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        KSMacSetDefaultNicIndex(-1);
    }

    // A: every pass-through field set, secured; B: boot loader on a row that is not discoverable;
    // C: the vendor prefix, Streamhold; D: plain. Spread over three adapters.
    void StartThreeAdapters() {
        json a = Device(kA, 1, "Ravelink 3.07 05/12");
        // The expected record in RecordBytesOverThreeAdapters sets nothing for these two bytes.
        // Its whole-record comparison therefore requires that they do not show up in the record.
        a["id_bytes_27"] = {0x27, 0x28};
        a["id_word_30"] = {0x30, 0x31, 0x32, 0x33};
        a["id_byte_34"] = 0x34;
        a["id_byte_35"] = 0x35;
        a["id_byte_38"] = 0x38;
        a["security"] = 0x0C;
        json b = Device(kB, 0, "Boot 1.4");
        b["status"] = "boot_loader";
        json c = Device(kC, 0, "Streamhold 1.02");
        c["app_type"] = "streamhold";
        json d = Device(kD, 0, "Ravelink 2.14");
        // Three fleets make three adapters: A and B answer on the first, C on the second and D on
        // the third. This is the order the sweeps return them in.
        Start({Fleet({a, b}), Fleet({c}), Fleet({d})});
    }

    ks::labtest::Lab lab_;
};

TEST_F(DiscoveryLab, RecordBytesOverThreeAdapters) {
    StartThreeAdapters();
    std::vector<KSAllInfo> records(200);
    uint32_t count = 0;
    // Structure version 4 with flags 0 asks for everything. MACs come back in adapter order and,
    // within an adapter, in fleet order.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 200, &count, 0), KS_STATUS_ANSWERED);
    ASSERT_EQ(Macs(records, count), (std::vector<Mac>{kA, kB, kC, kD}));

    // The record is value-initialised, so padding and every field the device does not supply are
    // zero. The memcmp over the whole struct then demands that the library leave those same bytes
    // zero.
    KSAllInfo expected{};
    std::memcpy(expected.mac, kA.data(), 6);
    // An application gives status 1, and the boot loader's 0 is checked on records[1].
    expected.status = 1;
    const uint8_t word30[4] = {0x30, 0x31, 0x32, 0x33};
    std::memcpy(expected.idWord30, word30, 4);
    expected.idByte34 = 0x34;
    expected.idByte35 = 0x35;
    // A ravelink app_type gives 0x0100, and streamhold gives 0x0200 on records[2].
    expected.appType = 0x0100;
    expected.idByte38 = 0x38;
    expected.bootMajor = 1;
    expected.bootMinor = 4;
    expected.appMajor = 3;
    expected.appMinor = 7;
    expected.ipValid = 1;
    // Each array holds address, mask and gateway, four bytes each: from ip for the stored settings
    // and from current_ip for the current ones.
    const uint8_t stored[12] = {198, 18, 1, 10, 255, 255, 255, 0, 198, 18, 1, 1};
    const uint8_t current[12] = {198, 18, 1, 20, 255, 255, 0, 0, 198, 18, 1, 2};
    std::memcpy(expected.ipAddr, stored, 12);
    expected.curIpValid = 1;
    std::memcpy(expected.curIpAddr, current, 12);
    std::strcpy(expected.software, "Ravelink 3.07 05/12");
    expected.variant = 1;
    expected.security = 0x0C;
    EXPECT_EQ(0, std::memcmp(&records[0], &expected, sizeof expected));

    EXPECT_EQ(records[1].status, 0);  // boot loader
    EXPECT_EQ(uint16_t(records[2].appType), 0x0200);
    EXPECT_STREQ(records[2].software, "Streamhold 1.02");
    EXPECT_EQ(records[3].curIpValid, 1);
    const KSAllInfo zero{};
    EXPECT_EQ(0, std::memcmp(&records[4], &zero, sizeof zero));
}

TEST_F(DiscoveryLab, EveryFlag) {
    StartThreeAdapters();
    struct Case {
        uint32_t flags;
        std::vector<Mac> macs;
    };
    const Case cases[] = {
        {0x01, {kA, kC, kD}}, {0x20, {kC}}, {0x04, {kA}}, {0x08, {kB, kC, kD}}, {0x01 | 0x08, {kC, kD}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::vector<KSAllInfo> records(200);
        uint32_t count = 0;
        // Every case adds 0x02, which skips the IP phase, so record 0 has both valid flags clear.
        // Combined flags keep the devices common to both lists: 0x01 keeps {A, C, D} and 0x08
        // keeps {B, C, D}, so 0x01 | 0x08 keeps C and D.
        ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 200, &count, c.flags | 0x02),
                  KS_STATUS_ANSWERED);
        EXPECT_EQ(Macs(records, count), c.macs);
        EXPECT_EQ(records[0].ipValid, 0);
        EXPECT_EQ(records[0].curIpValid, 0);
    }
    // 0x10: only the current settings are asked.
    std::vector<KSAllInfo> records(200);
    uint32_t count = 0;
    // 0x01 leaves A, C and D, and 0x10 fills only the current settings, so three records come
    // back.
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 200, &count, 0x11), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 3u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(records[i].ipValid, 0);
        EXPECT_EQ(records[i].curIpValid, 1);
    }
    // The 33-byte records take only the stored settings.
    std::vector<KSDeviceAndIpInfo> small(200);
    ASSERT_EQ(KSMacGetDeviceAndIpInfoForAllDevices(small.data(), 200, &count, 0x10), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 4u);
    EXPECT_EQ(small[3].ipValid, 1);
    EXPECT_EQ(small[3].ipAddr[3], 10);
}

TEST_F(DiscoveryLab, MacListAndDefaultAdapter) {
    StartThreeAdapters();
    std::vector<uint8_t> macs(6 * 200);
    uint32_t count = 0;
    ASSERT_EQ(KSMacGetDeviceMacList(macs.data(), 200, &count), KS_STATUS_SUCCESS);
    ASSERT_EQ(count, 4u);
    // With six bytes per entry, offset 18 starts the fourth entry, D.
    EXPECT_EQ(0, std::memcmp(&macs[18], kD.data(), 6));
    // Room for three of the four devices gives NO_MEMORY, with count 3, the capacity.
    EXPECT_EQ(KSMacGetDeviceMacList(macs.data(), 3, &count), KS_STATUS_NO_MEMORY);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(KSMacGetDeviceMacList(nullptr, 3, &count), KS_STATUS_INVALID_PARAMETER);

    // With three adapters, index 2 is accepted and 3 gives DRIVER_UNREACHABLE, while 100 is
    // refused as an invalid parameter.
    EXPECT_EQ(KSMacSetDefaultNicIndex(2), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacSetDefaultNicIndex(3), KS_STATUS_DRIVER_UNREACHABLE);
    EXPECT_EQ(KSMacSetDefaultNicIndex(100), KS_STATUS_INVALID_PARAMETER);
    EXPECT_EQ(KSMacSetDefaultNicIndex(-1), KS_STATUS_SUCCESS);
}

TEST_F(DiscoveryLab, HostileRepliesAreReadWithinTheirBytes) {
    json cut = Device(kA, 0, "CUT SHORT");
    // At 43 bytes the reply ends before byte 44, where the scripted suite reads the application
    // major. Software and both version bytes therefore stay empty.
    cut["faults"] = {{"truncate_reply", 43}};
    json oversized = Device(kB, 0, "OVER");
    oversized["faults"] = {{"bad_entry_list", "oversized_length"}};
    json open = Device(kC, 0, "OPEN");
    open["security"] = 4;
    open["faults"] = {{"bad_entry_list", "no_terminator"}};
    json unterminated = Device(kD, 0, "NO NUL");
    unterminated["faults"] = {{"bad_entry_list", "unterminated_text"}};
    Start({Fleet({cut, oversized, open, unterminated})});
    std::vector<KSAllInfo> records(200);
    uint32_t count = 0;
    ASSERT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 200, &count, 0x02), KS_STATUS_ANSWERED);
    ASSERT_EQ(count, 4u);
    EXPECT_STREQ(records[0].software, "");
    EXPECT_EQ(records[0].appMajor, 0);
    EXPECT_EQ(records[0].appMinor, 0);
    EXPECT_STREQ(records[1].software, "");  // its one entry claims more bytes than arrived
    // An entry list without a terminator still yields its complete entries.
    EXPECT_STREQ(records[2].software, "OPEN");
    EXPECT_EQ(records[2].security, 4);
    EXPECT_STREQ(records[3].software, "NO NUL");
    for (uint32_t i = 0; i < count; ++i) {
        // The last byte of software stays NUL in each record, whatever length the reply claimed.
        EXPECT_EQ(records[i].software[255], '\0');
    }
}

TEST_F(DiscoveryLab, FailureStatuses) {
    json silent = Device(kA, 0, "quiet");
    silent["faults"] = {{"silent", true}};
    // A silent device and an empty adapter mean nothing answers, so the call fails and clears
    // count from 9 to 0.
    Start({Fleet({silent}), Fleet({})});
    std::vector<KSAllInfo> records(4);
    uint32_t count = 9;
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 4, &count, 0x11), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(count, 0u);
    std::vector<uint8_t> macs(6 * 4);
    EXPECT_EQ(KSMacGetDeviceMacList(macs.data(), 4, &count), KS_STATUS_UNSUCCESSFUL);

    ::setenv("KSDRV_SOCKET", (lab_.socketPath() + ".absent").c_str(), 1);
    // With an absent socket the full-record call reports DRIVER_UNREACHABLE, while the 33-byte
    // call reports only UNSUCCESSFUL.
    EXPECT_EQ(KSMacGetAllInfoForAllDevices(4, records.data(), 4, &count, 0x11), KS_STATUS_DRIVER_UNREACHABLE);
    std::vector<KSDeviceAndIpInfo> small(4);
    EXPECT_EQ(KSMacGetDeviceAndIpInfoForAllDevices(small.data(), 4, &count, 0), KS_STATUS_UNSUCCESSFUL);
}

}  // namespace
