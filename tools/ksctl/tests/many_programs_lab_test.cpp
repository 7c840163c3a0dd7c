// Several ksctl processes at once through the real frame service to simulated devices in the lab: every
// program sees every device once and none makes another fail or misreport a device.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "ksdrv/protocol.h"
#include "kslab/lab.h"
#include "platform/process.h"
#include "test_env.h"

namespace ksctl {
namespace {

using nlohmann::json;
using Mac = std::array<uint8_t, 6>;
using Command = std::vector<std::string>;

constexpr int kDevicesPerSegment = 4;
constexpr const char* kCommandTimeLimit = "120";  // seconds, for `timeout`

std::string MacText(const Mac& mac) {
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", mac[0], mac[1], mac[2], mac[3], mac[4],
                  mac[5]);
    return text;
}

Mac DeviceMac(int segment, int index) {
    return {0x00, 0xC0, 0x4E, 0x07, uint8_t(0x50 + segment), uint8_t(index + 1)};
}

std::string Fleet(int segment) {
    json devices = json::array();
    const std::string net = "198.18." + std::to_string(segment + 1) + ".";
    for (int i = 0; i < kDevicesPerSegment; ++i) {
        devices.push_back(
            {{"mac", MacText(DeviceMac(segment, i))},
             {"status", "application"},
             {"boot_version", "1.4"},
             {"app_version", "3.7"},
             {"software", "Ravelink 3.07"},
             {"ip",
              {{"address", net + std::to_string(10 + i)}, {"mask", "255.255.255.0"}, {"gateway", net + "1"}}},
             {"current_ip",
              {{"address", net + std::to_string(10 + i)},
               {"mask", "255.255.255.0"},
               {"gateway", net + "1"}}}});
    }
    return json{{"devices", devices}}.dump();
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t count = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        ++count;
    }
    return count;
}

class ManyProgramsLab : public ks::model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        TempFolderTest::SetUp();
        std::string error;
        ASSERT_TRUE(lab_.Start({Fleet(0), Fleet(1)}, &error)) << error;
        setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
    }
    void TearDown() override {
        lab_.Stop();
        TempFolderTest::TearDown();
    }

    static ks::platform::ProcessResult Ksctl(const Command& arguments) {
        Command argv = {"timeout", kCommandTimeLimit, KS_KSCTL};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return ks::platform::RunAndWait(argv);
    }
    // The commands started together, each in its own process; their results in the same order.
    static std::vector<ks::platform::ProcessResult> Together(const std::vector<Command>& commands) {
        std::vector<ks::platform::ProcessResult> results(commands.size());
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < commands.size(); ++i) {
            threads.emplace_back([&, i] { results[i] = Ksctl(commands[i]); });
        }
        for (auto& thread : threads) {
            thread.join();
        }
        return results;
    }
    // Every device of the lab named in `output` exactly once.
    static void ExpectEveryDevice(const std::string& output) {
        for (int segment = 0; segment < 2; ++segment) {
            for (int i = 0; i < kDevicesPerSegment; ++i) {
                const std::size_t count = Occurrences(output, MacText(DeviceMac(segment, i)));
                EXPECT_EQ(count, 1u) << " times in\n" << output;
            }
        }
    }

    ks::labtest::Lab lab_;
};

TEST_F(ManyProgramsLab, TwoScansAndAnIdentityReadAtOnceEachSeeEveryDevice) {
    const auto results = Together({{"macs"}, {"macs"}, {"scan"}, {"info", MacText(DeviceMac(1, 2))}});
    for (const auto& result : results) {
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
    // Each broadcast makes every device answer once more within the others' quiet windows: discovery takes a
    // device once per adapter per sweep, so each scan still lists each device once.
    for (std::size_t scan = 0; scan < 3; ++scan) {
        ExpectEveryDevice(results[scan].output);
    }
}

TEST_F(ManyProgramsLab, ScansBesideAOneMebibyteFirmwareLoadOnTheSameAdapter) {
    const Mac target = DeviceMac(0, 1);
    std::vector<uint8_t> image(1 << 20);
    uint32_t x = 12345;
    for (auto& byte : image) {
        x = x * 1103515245u + 12345u;
        byte = uint8_t(x >> 16);
    }
    const auto path = root_ / "image.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));

    ks::platform::ProcessResult load;
    std::thread loader([&] { load = Ksctl({"fw", MacText(target), path.string()}); });
    // Scans run while the load holds the adapter; the device being loaded may be in its boot loader or
    // not answer in between, every other device answers each time.
    for (int scan = 0; scan < 3; ++scan) {
        const auto found = Ksctl({"macs"});
        EXPECT_EQ(found.exitCode, 0) << found.output;
        for (int segment = 0; segment < 2; ++segment) {
            for (int i = 0; i < kDevicesPerSegment; ++i) {
                if (DeviceMac(segment, i) != target) {
                    EXPECT_EQ(Occurrences(found.output, MacText(DeviceMac(segment, i))), 1u) << found.output;
                }
            }
        }
    }
    loader.join();
    ASSERT_EQ(load.exitCode, 0) << load.output;
    const json region = lab_.Control(
        0, {{"op", "image"}, {"mac", MacText(target)}, {"source", "boot"}, {"address", 0}, {"hex", true}});
    ASSERT_EQ(region.value("size", 0u), image.size()) << region.dump().substr(0, 200);
    std::string expected;
    for (uint8_t byte : image) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", byte);
        expected += hex;
    }
    std::string got = region.value("hex", "");
    for (char& c : got) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    EXPECT_TRUE(got == expected) << "the image differs";
}

// Two poll loops over the default session take turns (the second waits for the first to end); a third over
// a session file of its own polls the same devices at the same time. None sees a device go off-line.
TEST_F(ManyProgramsLab, PollLoopsAtOnceReportNoFalseOffLine) {
    const std::string other = (root_ / "other.kss").string();
    for (int i = 0; i < kDevicesPerSegment; ++i) {
        const Command add = {"session", "add-device",
                             "--name",  "dev" + std::to_string(i + 1),
                             "--mac",   MacText(DeviceMac(0, i))};
        Command addOther = add;
        addOther.insert(addOther.end(), {"--session", other});
        for (const Command& command : {add, addOther}) {
            const auto added = Ksctl(command);
            ASSERT_EQ(added.exitCode, 0) << added.output;
        }
    }
    const Command poll = {"poll", "--count", "3", "--interval", "1"};
    Command pollOther = poll;
    pollOther.insert(pollOther.end(), {"--session", other});
    const auto results = Together({poll, poll, pollOther});
    for (const auto& result : results) {
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output.find("OFF-LINE"), std::string::npos) << result.output;
    }
    for (const Command& show : {Command{"session", "show"}, Command{"session", "show", other}}) {
        const auto shown = Ksctl(show);
        EXPECT_EQ(shown.output.find("OFF-LINE"), std::string::npos) << shown.output;
        for (int i = 0; i < kDevicesPerSegment; ++i) {
            EXPECT_NE(shown.output.find("dev" + std::to_string(i + 1)), std::string::npos) << shown.output;
        }
    }
}

// A client that opened one adapter and then does nothing, not even read, leaves the others alone.
TEST_F(ManyProgramsLab, AnIdleClientHoldingAnAdapterDisturbsNoOne) {
    const int idle = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    ASSERT_GE(idle, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, lab_.socketPath().c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::connect(idle, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    std::vector<uint8_t> name;
    for (char c : lab_.SegmentInterface(0)) {
        name.push_back(uint8_t(c));
        name.push_back(0);
    }
    const auto open =
        ks::drv::EncodeMessage(ks::drv::MessageType::Control, 1, ks::drv::kIoctlOpenDevice, 0, name);
    ASSERT_EQ(::send(idle, open.data(), open.size(), MSG_NOSIGNAL), ssize_t(open.size()));
    for (const Command& command : {Command{"macs"}, Command{"scan"}, Command{"macs"}}) {
        const auto result = Ksctl(command);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        ExpectEveryDevice(result.output);
    }
    ::close(idle);
}

}  // namespace
}  // namespace ksctl
