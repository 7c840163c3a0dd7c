// TCP administration against ksdevsim devices at their 198.18 lab addresses, from the lab's host namespace;
// and ksctl tcp, which loads the real libkslib.so, over the same devices.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"
#include "kslib.h"
#include "platform/settings_store.h"
#include "tcp_admin.h"

namespace ks::lib {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// The one device every test addresses, on lab segment 0. kAddress and kAddressText are the same
// address in byte form and dotted form.
constexpr char kMac[] = "00:C0:4E:07:10:01";
constexpr std::array<uint8_t, 4> kAddress = {198, 18, 1, 10};
constexpr char kAddressText[] = "198.18.1.10";

// Keys in extra replace the defaults at the top level through json::update, so a caller can
// override one field and keep the rest.
json Device(const json& extra = json::object()) {
    json device = {
        {"mac", kMac},
        {"software", "Ravelink 3.07"},
        {"security", 0},
        {"variant", 2},
        {"lab_address", kAddressText},
        {"current_ip", {{"address", kAddressText}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}};
    device.update(extra);
    return device;
}

class TcpAdminLab : public ::testing::Test {
  protected:
    // Skips when the lab cannot run here. The temporary folder holds the config home, the firmware
    // images and the device's dumped image, and TearDown removes it.
    void SetUp() override {
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        // Shortened pauses (for ksctl too): the messages, not the pace, are under test here.
        ::setenv("KSLIB_TIME_SCALE", "0.1", 1);
        char folder[] = "/tmp/kslib-tcplab-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        dir_ = folder;
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        // Short bounds for the silent devices; the device answers well within them otherwise.
        const auto key = ks::platform::SettingsKey::OpenOrCreate(kLibSettingsKey);
        // The bounds are written before the lab starts, so each test begins with the same short
        // connect and reply limits.
        ASSERT_TRUE(key);
        ASSERT_TRUE(key->Write(kConnectTimeoutValue, "500"));
        ASSERT_TRUE(key->Write(kReplyTimeoutValue, "1000"));
        std::string error;
        // One segment with one device, which is why every Control call below uses segment 0.
        ASSERT_TRUE(lab_.Start({json{{"devices", {Device()}}}.dump()}, &error)) << error;
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
    }
    void TearDown() override {
        lab_.Stop();
        // dir_ stays empty when SetUp skipped or mkdtemp failed, so nothing is removed in those
        // cases.
        if (!dir_.empty()) {
            fs::remove_all(dir_);
        }
    }

    // A failing ASSERT here ends only this helper; the calling test carries on.
    void SetDevice(const json& change) {
        const json reply = lab_.Control(0, {{"op", "set"}, {"mac", kMac}, {"device", change}});
        ASSERT_TRUE(reply.value("ok", false)) << reply.dump();
    }
    json Received() { return lab_.Control(0, {{"op", "received"}, {"mac", kMac}}); }

    fs::path WriteImage(std::size_t size) {
        image_.resize(size);
        for (std::size_t i = 0; i < size; ++i) {
            // Each byte is i*13 plus i/509, cut to 8 bits: byte 1 is 13, and byte 510 is 6631 mod
            // 256 = 231. The i/509 term shifts the pattern every 509 bytes, so it does not simply
            // repeat every 256 bytes, and a chunk placed at the wrong offset fails the comparison.
            image_[i] = uint8_t(i * 13 + i / 509);
        }
        // The size in the name keeps each size's file apart. image_ holds only the last image
        // written, and that is what DeviceImage is compared with.
        const fs::path path = dir_ / ("image-" + std::to_string(size) + ".bin");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(image_.data()), long(size));
        return path;
    }

    // The image the device assembled from the LOAD messages.
    Bytes DeviceImage() {
        const fs::path out = dir_ / "device-image.bin";
        // Asks the lab to write the image the device assembled over TCP into the file, then reads
        // the whole file back.
        const json reply =
            lab_.Control(0, {{"op", "image"}, {"mac", kMac}, {"source", "tcp"}, {"file", out}});
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        std::ifstream in(out, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // ksctl in the host namespace, where the device addresses are routed.
    int Ksctl(const std::vector<std::string>& args, std::string* output) {
        // ip netns exec runs ksctl inside the lab's host namespace. The result is the exit status
        // that RunCommand reports.
        std::vector<std::string> argv = {"ip", "netns", "exec", lab_.hostNamespace(), KS_KSCTL};
        argv.insert(argv.end(), args.begin(), args.end());
        return ks::labtest::RunCommand(argv, output);
    }

    ks::labtest::Lab lab_;
    fs::path dir_;
    Bytes image_;
};

TEST_F(TcpAdminLab, QueryReadsTheDevicesReply) {
    Bytes reply(kTcpQueryReplySize);
    KSStatus status = 0;
    lab_.RunInHost(
        [&] { status = KSIpGetDeviceInfo(kAddress.data(), reply.data(), uint32_t(reply.size()), nullptr); });
    ASSERT_EQ(status, KS_STATUS_SUCCESS);
    // The reply starts with the device's address, holds the software string at byte 24 and the MAC
    // at byte 88, and byte 111 must equal 2, matching the variant Device() sets.
    EXPECT_TRUE(std::equal(kAddress.begin(), kAddress.end(), reply.begin()));
    EXPECT_STREQ(reinterpret_cast<const char*>(&reply[24]), "Ravelink 3.07");
    const uint8_t mac[] = {0x00, 0xC0, 0x4E, 0x07, 0x10, 0x01};
    EXPECT_EQ(std::memcmp(&reply[88], mac, 6), 0);
    EXPECT_EQ(reply[111], 2);
    EXPECT_EQ(Received()["received"]["tcp"]["queries"], 1);
}

TEST_F(TcpAdminLab, FirmwareArrivesWholeInEverySize) {
    for (const std::size_t size : {std::size_t(0), std::size_t(1401), std::size_t(300 * 1024)}) {
        SCOPED_TRACE(size);
        // Counters are cleared before each size, so every check below counts one load only.
        ASSERT_TRUE(lab_.Control(0, {{"op", "clear_received"}}).value("ok", false));
        const fs::path path = WriteImage(size);
        KSStatus status = 0;
        lab_.RunInHost(
            [&] { status = KSIpLoadFirmwareFileToDevice(kAddress.data(), path.c_str(), nullptr); });
        ASSERT_EQ(status, KS_STATUS_SUCCESS);
        const json tcp = Received()["received"]["tcp"];
        // LOAD messages are the size divided by kTcpLoadMax, rounded up. Size 0 gives 0, so no
        // LOAD is sent and goto_sequence must be 0; larger counts are compared modulo 256.
        const std::size_t loads = (size + kTcpLoadMax - 1) / kTcpLoadMax;
        EXPECT_EQ(tcp["load_messages"], loads) << tcp.dump();
        EXPECT_EQ(tcp["sequence_errors"], 0) << tcp.dump();
        EXPECT_EQ(tcp["offset_errors"], 0) << tcp.dump();
        EXPECT_EQ(tcp["goto_sequence"], loads % 256) << tcp.dump();
        EXPECT_EQ(tcp["resets"], 0);
        // The empty image is checked through the counters only.
        if (size > 0) {
            EXPECT_EQ(DeviceImage(), image_);
        }
    }
}

TEST_F(TcpAdminLab, ResetBeforeLoadWordResetsTheDeviceFirst) {
    // The device asks for a reset before a load, so exactly one reset must come first and the
    // image must still arrive whole.
    SetDevice({{"tcp_reset_before_load", 1}});
    const fs::path path = WriteImage(5000);
    KSStatus status = 0;
    lab_.RunInHost([&] { status = KSIpLoadFirmwareFileToDevice(kAddress.data(), path.c_str(), nullptr); });
    ASSERT_EQ(status, KS_STATUS_SUCCESS);
    const json tcp = Received()["received"]["tcp"];
    EXPECT_EQ(tcp["resets"], 1) << tcp.dump();
    EXPECT_EQ(DeviceImage(), image_);
}

TEST_F(TcpAdminLab, SilentAndClosingDevicesFailWithinTheirBounds) {
    for (const char* fault : {"no_answer", "hang", "close"}) {
        SCOPED_TRACE(fault);
        // Each fault replaces the previous one on the device. All three must end in
        // KS_STATUS_UNSUCCESSFUL within the bounds written in SetUp.
        SetDevice({{"faults", {{"tcp", fault}}}});
        Bytes reply(kTcpQueryReplySize);
        KSStatus status = 0;
        lab_.RunInHost([&] {
            status = KSIpGetDeviceInfo(kAddress.data(), reply.data(), uint32_t(reply.size()), nullptr);
        });
        EXPECT_EQ(status, KS_STATUS_UNSUCCESSFUL);
    }
}

TEST_F(TcpAdminLab, SplitReplyIsReadOnceAsDesigned) {
    SetDevice({{"faults", {{"tcp", "split"}}}});
    // Prefilled with 0xEE so that any byte the one receive never wrote can be recognised.
    Bytes reply(kTcpQueryReplySize, 0xEE);
    KSStatus status = 0;
    lab_.RunInHost(
        [&] { status = KSIpGetDeviceInfo(kAddress.data(), reply.data(), uint32_t(reply.size()), nullptr); });
    EXPECT_EQ(status, KS_STATUS_SUCCESS);
    EXPECT_TRUE(std::equal(kAddress.begin(), kAddress.end(), reply.begin()));
    // The second segment came too late for the one receive.
    EXPECT_EQ(reply.back(), 0xEE);
}

TEST_F(TcpAdminLab, KsctlTcpCommands) {
    ::setenv("KSDRV_START_COMMAND", "true", 1);
    std::string output;
    ASSERT_EQ(Ksctl({"tcp", "info", kAddressText, "--json"}, &output), 0) << output;
    // Any text before the first brace is skipped, so only the JSON object is parsed.
    const json info = json::parse(output.substr(output.find('{')));
    EXPECT_EQ(info["address"], kAddressText);
    EXPECT_EQ(info["mac"], kMac);
    EXPECT_EQ(info["software"], "Ravelink 3.07");
    EXPECT_EQ(info["resetBeforeLoad"], false);
    // Loading the library for a TCP command sends no frame: no priming sweep reached the device.
    EXPECT_EQ(Received()["received"]["id_queries"], 0);

    const fs::path path = WriteImage(3000);
    ASSERT_EQ(Ksctl({"tcp", "fw", kAddressText, path.string()}, &output), 0) << output;
    EXPECT_EQ(DeviceImage(), image_);

    ASSERT_EQ(Ksctl({"tcp", "reset", kAddressText}, &output), 0) << output;
    // Counters are not cleared in this test, so a count of 1 also requires that the earlier fw
    // command, with resetBeforeLoad false, sent no reset.
    EXPECT_EQ(Received()["received"]["tcp"]["resets"], 1);

    SetDevice({{"faults", {{"tcp", "close"}}}});
    // A device that closes the connection makes ksctl exit with 1 and name the address and port in
    // its message.
    EXPECT_EQ(Ksctl({"tcp", "info", kAddressText}, &output), 1);
    EXPECT_NE(
        output.find(
            "ksctl: the device at 198.18.1.10 did not answer the query on port 4606 (status 0xC0000001)"),
        std::string::npos)
        << output;
    // An address with only three parts is refused with exit status 2, which keeps it apart from 1,
    // a device that fails.
    EXPECT_EQ(Ksctl({"tcp", "info", "198.18.1"}, &output), 2);
}

TEST_F(TcpAdminLab, KsctlSecureQueryOfASecuredDevice) {
    SetDevice({{"security", 0x04}});
    std::string output;
    // With security set to 0x04 the device must report itself secured, and the --secure query must
    // take exactly one TLS handshake.
    ASSERT_EQ(Ksctl({"tcp", "info", kAddressText, "--secure", "--json"}, &output), 0) << output;
    const json info = json::parse(output.substr(output.find('{')));
    EXPECT_EQ(info["mac"], kMac);
    EXPECT_EQ(info["secured"], true);
    EXPECT_EQ(Received()["received"]["tcp"]["tls_handshakes"], 1);
}

}  // namespace
}  // namespace ks::lib
