// The per-device operations and the firmware load through the real ksdrvd over veth links to simulated
// devices and their boot loaders, at the protocol's own times. What the devices received is read back over
// the simulator's control channel.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"
#include "kslib.h"

namespace {

using Mac = std::array<uint8_t, 6>;
using nlohmann::json;

// Row 7: style 1, load base 0; row 37: load base 0x08000100, start 0x01000800.
const Mac kA = {0x00, 0xC0, 0x4E, 0x07, 0x40, 0x01};
// kB sits on row 37, so its image loads at kBaseB; kC shares kA's row so that a reset aimed at kA
// can be checked not to reach it.
const Mac kB = {0x00, 0xC0, 0x4E, 37, 0x40, 0x02};
const Mac kC = {0x00, 0xC0, 0x4E, 0x07, 0x40, 0x03};
// Configured as silent in its own test, so it never answers.
const Mac kSilent = {0x00, 0xC0, 0x4E, 0x07, 0x40, 0x5E};
// Row 37's load base, where kB's boot loader receives the image.
constexpr uint32_t kBaseB = 0x08000100;

// Formats as upper-case, colon-separated hex; 17 characters plus the NUL fill the 18-byte buffer.
std::string MacText(const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

json Device(const Mac& mac, int segment) {
    const std::string net = "198.18." + std::to_string(segment + 1) + ".";
    return {{"mac", MacText(mac)},
            {"status", "application"},
            {"boot_version", "1.4"},
            {"app_version", "3.7"},
            {"software", "Ravelink 3.07"},
            {"ip", {{"address", net + "10"}, {"mask", "255.255.255.0"}, {"gateway", net + "1"}}},
            {"current_ip", {{"address", net + "20"}, {"mask", "255.255.0.0"}, {"gateway", net + "2"}}}};
}

std::string Fleet(const std::vector<json>& devices) {
    return json{{"devices", devices}}.dump();
}

// A linear congruential generator keyed by the seed gives each image a reproducible pseudo-random
// fill; taking bits 16-23 avoids the low bits, which repeat with a short period.
std::vector<uint8_t> Image(std::size_t size, unsigned seed) {
    std::vector<uint8_t> image(size);
    uint32_t x = seed * 2654435761u + 1;
    for (auto& byte : image) {
        x = x * 1103515245u + 12345u;
        byte = uint8_t(x >> 16);
    }
    return image;
}

// Two hex digits per byte; the i + 1 bound drops a trailing odd digit.
std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

class MacOpsLab : public ::testing::Test {
  protected:
    void SetUp() override {
        // The skip happens before the folder is made, so folder_ stays empty and TearDown skips
        // the removal.
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // A folder per process keeps concurrent test runs apart.
        folder_ = std::filesystem::temp_directory_path() / ("kslib-maclab-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // Restores automatic adapter choice so that an index pinned in one test cannot affect the
        // next.
        KSMacSetDefaultNicIndex(-1);
        if (!folder_.empty()) {
            std::filesystem::remove_all(folder_);
        }
    }

    void Start(const std::vector<std::string>& fleets) {
        std::string error;
        ASSERT_TRUE(lab_.Start(fleets, &error)) << error;
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        KSMacSetDefaultNicIndex(-1);
    }

    json Control(std::size_t segment, const json& request) {
        json reply = lab_.Control(segment, request);
        // Every control request must answer ok; on failure the message shows both the request and
        // the reply.
        EXPECT_TRUE(reply.value("ok", false)) << request.dump() << " -> " << reply.dump();
        return reply;
    }
    json Received(std::size_t segment, const Mac& mac) {
        return Control(segment, {{"op", "received"}, {"mac", MacText(mac)}});
    }
    void SetFaults(std::size_t segment, const Mac& mac, const json& faults) {
        Control(segment, {{"op", "set"}, {"mac", MacText(mac)}, {"device", {{"faults", faults}}}});
    }

    std::string WriteImage(const std::vector<uint8_t>& image, const std::string& name) {
        const auto path = folder_ / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        return path.string();
    }

    // The boot loader's memory: one region at `base` holding exactly `image`, or nothing for an empty one.
    void ExpectImage(std::size_t segment, const Mac& mac, uint32_t base, const std::vector<uint8_t>& image) {
        // The regions the boot loader recorded; a correct load leaves exactly one, starting at
        // base.
        const json regions = Received(segment, mac)["received"]["boot"]["image"];
        if (image.empty()) {
            EXPECT_TRUE(regions.empty()) << regions.dump();
            return;
        }
        ASSERT_EQ(regions.size(), 1u) << regions.dump();
        const json region = Control(
            segment,
            {{"op", "image"}, {"mac", MacText(mac)}, {"source", "boot"}, {"address", base}, {"hex", true}});
        EXPECT_EQ(region.value("size", 0u), image.size());
        EXPECT_TRUE(FromHex(region.value("hex", "")) == image) << "image differs";
    }

    ks::labtest::Lab lab_;
    std::filesystem::path folder_;
};

TEST_F(MacOpsLab, IdentityIpSettingsAndReset) {
    // kA and kC share segment 0 and kB is alone on segment 1, so the resets below can be counted
    // per device and per adapter.
    Start({Fleet({Device(kA, 0), Device(kC, 0)}), Fleet({Device(kB, 1)})});

    std::vector<uint8_t> reply(1494);
    uint32_t length = 0;
    ASSERT_EQ(KSMacGetDeviceInfo(kB.data(), reply.data(), uint32_t(reply.size()), &length),
              KS_STATUS_SUCCESS);
    ASSERT_GE(length, 26u);
    // Reply index n is frame byte n + 20: index 6 is status byte 26, and indices 19-20 are the
    // boot version bytes 39-40.
    EXPECT_EQ(0, std::memcmp(reply.data(), kB.data(), 6));  // reply byte 20 on: the device's MAC
    EXPECT_EQ(reply[6], 1);                                 // application running
    EXPECT_EQ(reply[19], 1);                                // boot loader 1.4
    EXPECT_EQ(reply[20], 4);
    // A 10-byte buffer still succeeds, with both the copy and the reported length cut to 10.
    ASSERT_EQ(KSMacGetDeviceInfo(kB.data(), reply.data(), 10, &length), KS_STATUS_SUCCESS);
    EXPECT_EQ(length, 10u);

    KSIpInfo stored{}, current{};
    ASSERT_EQ(KSMacGetDeviceIpInfo(kB.data(), &stored, &current), KS_STATUS_SUCCESS);
    const uint8_t expectStored[12] = {198, 18, 2, 10, 255, 255, 255, 0, 198, 18, 2, 1};
    const uint8_t expectCurrent[12] = {198, 18, 2, 20, 255, 255, 0, 0, 198, 18, 2, 2};
    EXPECT_EQ(0, std::memcmp(&stored, expectStored, 12));
    EXPECT_EQ(0, std::memcmp(&current, expectCurrent, 12));

    // Each KSIpInfo is 12 bytes of address, mask and gateway, which is why memcmp compares 12
    // bytes.
    const KSIpInfo settings = {{198, 18, 2, 77}, {255, 255, 255, 128}, {198, 18, 2, 126}};
    ASSERT_EQ(KSMacSetDeviceIpInfo(kB.data(), &settings), KS_STATUS_SUCCESS);
    const json sets = Received(1, kB)["received"]["ip_settings_set"];
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0],
              (json{{"address", "198.18.2.77"}, {"mask", "255.255.255.128"}, {"gateway", "198.18.2.126"}}));
    // A null current pointer is accepted when only the stored settings are wanted; they now read
    // back as set.
    ASSERT_EQ(KSMacGetDeviceIpInfo(kB.data(), &stored, nullptr), KS_STATUS_SUCCESS);
    EXPECT_EQ(0, std::memcmp(&stored, &settings, 12));

    // One device; then every device on every adapter.
    ASSERT_EQ(KSMacResetDevice(kA.data()), KS_STATUS_SUCCESS);
    EXPECT_EQ(Received(0, kA)["received"]["resets"], 1);
    EXPECT_EQ(Received(0, kC)["received"]["resets"], 0);
    EXPECT_EQ(Received(1, kB)["received"]["resets"], 0);
    const Mac all = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    // The all-ones MAC reaches every device on every adapter, so each reset count rises by one.
    ASSERT_EQ(KSMacResetDevice(all.data()), KS_STATUS_SUCCESS);
    EXPECT_EQ(Received(0, kA)["received"]["resets"], 2);
    EXPECT_EQ(Received(0, kC)["received"]["resets"], 1);
    EXPECT_EQ(Received(1, kB)["received"]["resets"], 1);
}

TEST_F(MacOpsLab, WrongEchoThenRightOneAndAWrongEchoAlone) {
    Start({Fleet({Device(kA, 0)})});
    const KSIpInfo settings = {{198, 18, 1, 50}, {255, 255, 255, 0}, {198, 18, 1, 1}};
    // A wrong gateway echo followed by a right one is accepted after a single set frame.
    SetFaults(0, kA, {{"wrong_ip_echo", "gateway"}, {"right_ip_echo_after_wrong", true}});
    EXPECT_EQ(KSMacSetDeviceIpInfo(kA.data(), &settings), KS_STATUS_SUCCESS);
    EXPECT_EQ(Received(0, kA)["received"]["ip_info_sets"], 1);

    SetFaults(0, kA, {{"wrong_ip_echo", "mask"}, {"right_ip_echo_after_wrong", false}});
    EXPECT_EQ(KSMacSetDeviceIpInfo(kA.data(), &settings), KS_STATUS_UNSUCCESSFUL);
    // With only wrong echoes, the set is sent three more times before the call fails.
    EXPECT_EQ(Received(0, kA)["received"]["ip_info_sets"], 1 + 3);
}

TEST_F(MacOpsLab, DeviceMovedToAnotherAdapter) {
    Start({Fleet({Device(kA, 0)}), Fleet({})});
    std::vector<uint8_t> reply(64);
    uint32_t length = 0;
    ASSERT_EQ(KSMacGetDeviceInfo(kA.data(), reply.data(), uint32_t(reply.size()), &length),
              KS_STATUS_SUCCESS);
    // The move happens after the first query found the device on adapter 0.
    Control(0, {{"op", "remove"}, {"mac", MacText(kA)}});
    Control(1, {{"op", "add"}, {"device", Device(kA, 1)}});
    // The second query still succeeds, now finding the device on adapter 1.
    ASSERT_EQ(KSMacGetDeviceInfo(kA.data(), reply.data(), uint32_t(reply.size()), &length),
              KS_STATUS_SUCCESS);
    // The cache now names the new adapter: the next query goes there alone.
    Control(1, {{"op", "clear_received"}});
    ASSERT_EQ(KSMacGetDeviceInfo(kA.data(), reply.data(), uint32_t(reply.size()), &length),
              KS_STATUS_SUCCESS);
    EXPECT_EQ(Received(1, kA)["received"]["id_queries"], 1);
}

TEST_F(MacOpsLab, SilentDevice) {
    json silent = Device(kSilent, 0);
    silent["faults"] = {{"silent", true}};
    Start({Fleet({silent})});
    std::vector<uint8_t> reply(64);
    uint32_t length = 0;
    // The adapters as the library's load would have listed them (a sweep enumerates).
    std::vector<uint8_t> macs(6 * 4);
    uint32_t count = 0;
    // Fails because the only device is silent; clearing afterwards keeps these queries out of the
    // count below.
    EXPECT_EQ(KSMacGetDeviceMacList(macs.data(), 4, &count), KS_STATUS_UNSUCCESSFUL);
    Control(0, {{"op", "clear_received"}});
    // Three scans with two sweeps after each.
    EXPECT_EQ(KSMacGetDeviceInfo(kSilent.data(), reply.data(), uint32_t(reply.size()), &length),
              KS_STATUS_NOT_FOUND);
    // Fifteen ID queries reach the device, 3 * 3 for the scans and 3 * 2 for the sweeps, before
    // the call reports NOT_FOUND.
    EXPECT_EQ(Received(0, kSilent)["received"]["id_queries"], 3 * 3 + 3 * 2);
    // Pinned to its adapter: one exchange.
    ASSERT_EQ(KSMacSetDefaultNicIndex(0), KS_STATUS_SUCCESS);
    KSIpInfo stored{};
    // Pinned to adapter 0, the IP query and the firmware load each fail, and no boot block is
    // written.
    EXPECT_EQ(KSMacGetDeviceIpInfo(kSilent.data(), &stored, nullptr), KS_STATUS_UNSUCCESSFUL);
    const std::string path = WriteImage(Image(2500, 1), "silent.bin");
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kSilent.data(), path.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Received(0, kSilent)["received"]["boot"]["writes"], 0);
}

TEST_F(MacOpsLab, FirmwareImagesArriveByteForByte) {
    Start({Fleet({Device(kA, 0)}), Fleet({Device(kB, 1)})});
    struct Case {
        std::size_t size;
        std::size_t segment;
        Mac mac;
        uint32_t base;
    };
    const Case cases[] = {
        {1, 0, kA, 0},
        {2500, 1, kB, kBaseB},
        {3000, 0, kA, 0},
        {1401, 1, kB, kBaseB},
        {300 * 1024 + 17, 1, kB, kBaseB},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Cleared for each case so that the write, GO and rejection counts belong to this load
        // alone.
        Control(c.segment, {{"op", "clear_received"}, {"mac", MacText(c.mac)}});
        const auto image = Image(c.size, unsigned(c.size));
        const std::string path = WriteImage(image, "image-" + std::to_string(c.size) + ".bin");
        ASSERT_EQ(KSMacLoadFirmwareFileToDevice(c.mac.data(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
        const json received = Received(c.segment, c.mac);
        EXPECT_EQ(received["running"], "application");
        // One boot write per started 1000-byte block: 2500 bytes need 3, 1401 need 2, and 300 *
        // 1024 + 17 = 307217 bytes need 308.
        EXPECT_EQ(received["received"]["boot"]["writes"], (c.size + 999) / 1000);
        EXPECT_EQ(received["received"]["boot"]["gos"], 1);
        EXPECT_EQ(received["received"]["boot"]["rejected"], 0);
        ExpectImage(c.segment, c.mac, c.base, image);
    }
    const json go = Received(1, kB)["received"]["boot"]["last_go"];
    // The last GO went to kB and carries the value 12 and row 37's start address, matching what
    // BuildGo writes.
    EXPECT_EQ(go, (json{{"value", 12}, {"start", 0x01000800}}));

    // An empty image never reaches the device: no reset into the boot loader, no GO.
    Control(0, {{"op", "clear_received"}, {"mac", MacText(kA)}});
    const std::string empty = WriteImage({}, "empty.bin");
    // The load fails without the device leaving its application.
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kA.data(), empty.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    json untouched = Received(0, kA);
    EXPECT_EQ(untouched["running"], "application");
    EXPECT_EQ(untouched["received"]["boot"]["gos"], 0);
}

TEST_F(MacOpsLab, BrokenAcknowledgmentsFollowedByGoodOnes) {
    Start({Fleet({Device(kB, 0)})});
    const auto image = Image(2500, 7);
    const std::string path = WriteImage(image, "acks.bin");
    struct Case {
        const char* name;
        json faults;
        uint32_t writes;
    };
    // kB's 2500-byte image is three blocks, and each write beyond three is a resend: a corrupt
    // checksum costs one, a corrupt marker followed by a good acknowledgment costs none, and two
    // dropped acknowledgments cost two.
    const Case cases[] = {
        {"corrupt checksum, resent", {{"corrupt_boot_acks", 1}, {"corrupt_boot_ack", "checksum"}}, 4},
        {"corrupt marker then the right one",
         {{"corrupt_boot_acks", 1}, {"corrupt_boot_ack", "marker"}, {"good_ack_after_corrupt", true}},
         3},
        {"two dropped, resent twice", {{"drop_boot_acks", 2}}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Control(0, {{"op", "clear_received"}, {"mac", MacText(kB)}});
        json faults = c.faults;
        // Set to false where a case omits it, so every SetFaults call states the flag explicitly.
        faults["good_ack_after_corrupt"] = c.faults.value("good_ack_after_corrupt", false);
        SetFaults(0, kB, faults);
        ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kB.data(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
        EXPECT_EQ(Received(0, kB)["received"]["boot"]["writes"], c.writes);
        ExpectImage(0, kB, kBaseB, image);
    }
    // Three dropped: the block fails after its third send.
    Control(0, {{"op", "clear_received"}, {"mac", MacText(kB)}});
    // Three dropped acknowledgments use up the first block's three sends, so the load fails and no
    // GO follows.
    SetFaults(0, kB, {{"drop_boot_acks", 3}});
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kB.data(), path.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(Received(0, kB)["received"]["boot"]["writes"], 3);
    EXPECT_EQ(Received(0, kB)["received"]["boot"]["gos"], 0);
}

TEST_F(MacOpsLab, ResetAndGoFaults) {
    Start({Fleet({Device(kB, 0)})});
    const auto image = Image(1500, 3);
    const std::string path = WriteImage(image, "faults.bin");
    // Still reporting its application after three resets: loaded anyway.
    SetFaults(0, kB, {{"after_reset", "boot_loader_reporting_application"}});
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kB.data(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
    // Three resets are sent before the load goes ahead anyway.
    EXPECT_EQ(Received(0, kB)["received"]["resets"], 3);
    ExpectImage(0, kB, kBaseB, image);
    // Never back in the application after BOOT_GO: every block acknowledged, and still a failure.
    Control(0, {{"op", "clear_received"}, {"mac", MacText(kB)}});
    SetFaults(0, kB, {{"after_reset", "boot_loader"}, {"stay_in_boot_loader_after_go", true}});
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kB.data(), path.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    const json received = Received(0, kB)["received"];
    // 1500 bytes are two blocks, both acknowledged, and one GO was sent, yet the load fails
    // because the device stays in the boot loader.
    EXPECT_EQ(received["boot"]["acks_sent"], 2);
    EXPECT_EQ(received["boot"]["gos"], 1);
}

}  // namespace
