// The firmware load over MAC against a scripted frame service: the whole exchange byte for byte, block
// headers by the row's style, retries after a broken acknowledgment, the progress rule.
#include "firmware.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "device_cache.h"
#include "device_ops.h"
#include "fake_devices.h"
#include "kslib.h"
#include "platform/trace.h"
#include "port.h"

namespace ks::lib {
namespace {

using testing::Bytes;
using testing::FakeDevice;
using testing::FakeDevices;
using testing::FakeFrameService;
using testing::MacBytes;

// Acknowledgment waits of 200 ms keep the silent cases short; the lab tests run the protocol's own times.
const bool kShortWaits = (::setenv("KSLIB_TIME_SCALE", "0.1", 1), true);

// Order matches SetAdapters and the FakeDevices list, so index 0 is kNic0 and index 1 is kNic1.
const MacBytes kNic0 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x10};
const MacBytes kNic1 = {0x02, 0x00, 0x00, 0x00, 0x00, 0x11};
// Row 37: style 1, load base 0x08000100, start 0x01000800.
const MacBytes kDev = {0x00, 0x20, 0x4A, 37, 0x00, 0x01};

// Little-endian, matching how FakeDevices decodes addresses.
void Put32(Bytes& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(v >> (8 * i)));
    }
}

// The range is inclusive, and the result is 0xFF minus the low byte of the sum. For a correct
// acknowledgment, bytes 0x02 and 0x88 give 0xFF - 0x8A = 0x75, the value the broken-acknowledgment
// traces expect.
uint8_t Sum(const Bytes& bytes, std::size_t from, std::size_t to) {
    unsigned sum = 0;
    for (std::size_t i = from; i <= to; ++i) {
        sum += bytes[i];
    }
    return uint8_t(0xFF - (sum & 0xFF));
}

// Destination, source, then bytes 12 to 19. Bytes 17 and 18 carry the length, low byte first. Byte
// 19 is the command that FakeDevices dispatches on; 0x01 routes to its boot handling.
Bytes BootHeader(const MacBytes& to, const MacBytes& from, uint16_t length) {
    Bytes frame(to.begin(), to.end());
    frame.insert(frame.end(), from.begin(), from.end());
    frame.insert(frame.end(), {0x11, 0xFE, 0xAA, 0x00, 0x01, uint8_t(length), uint8_t(length >> 8), 0x01});
    return frame;
}

// BOOT_WRITE_MEM as the boot loader must receive it, written out by hand.
Bytes BootWrite(const MacBytes& to, const MacBytes& from, int style, uint32_t target, const Bytes& data) {
    const std::size_t n = data.size();
    // The header length is n+26 for style 0 and n+10 for style 1, so a 1000-byte block under style
    // 1 gives 1010.
    Bytes frame = BootHeader(to, from, uint16_t(n + (style == 0 ? 26 : 10)));
    // Byte 20 is the marker. Bytes 21 and 22 hold the boot length, n+6 for the command and address
    // around the data. Command 8 fills bytes 23 and 24, the target bytes 25 to 28, and the data
    // starts at 29. The checksum lands at 29+n and covers bytes 21 through 28+n. For n=1000, the
    // checksum sits at byte 1029, the last byte of the padded 1030-byte frame.
    frame.insert(frame.end(), {0x7E, uint8_t(n + 6), uint8_t((n + 6) >> 8), 0x08, 0x00});
    Put32(frame, target);
    frame.insert(frame.end(), data.begin(), data.end());
    frame.push_back(Sum(frame, 21, 28 + n));
    frame.resize(1030, 0);
    return frame;
}

Bytes BootGo(const MacBytes& to, const MacBytes& from, uint32_t start) {
    Bytes frame = BootHeader(to, from, 14);
    // Boot length 10 covers the command plus two 32-bit values. Command 5 is followed by the value
    // 12 at bytes 25 to 28, then the start address at 29 to 32, where FakeDevices reads goAddress.
    // The checksum goes at byte 33.
    frame.insert(frame.end(), {0x7E, 0x0A, 0x00, 0x05, 0x00});
    Put32(frame, 12);
    Put32(frame, start);
    frame.push_back(Sum(frame, 21, 32));
    frame.resize(1030, 0);
    return frame;
}

// i*31 cycles every 256 bytes because 31 is odd, and i/256 shifts each following 256-byte run:
// byte 256 is 1 where byte 0 is 0. A block written at the wrong offset therefore shows up in the
// comparison.
Bytes Image(std::size_t size) {
    Bytes image(size);
    for (std::size_t i = 0; i < size; ++i) {
        image[i] = uint8_t(i * 31 + i / 256);
    }
    return image;
}

// The callback receives only the percentage, so calls are collected in a global that SetUp clears.
std::vector<int32_t> gProgress;
void RecordProgress(int32_t percent) {
    gProgress.push_back(percent);
}

class FirmwareTest : public ::testing::Test {
  protected:
    // The socket must be exported and the responder installed before EnumerateAdapters connects.
    // The cache is emptied and marked primed, so a load searches the devices itself.
    void SetUp() override {
        ASSERT_TRUE(kShortWaits);
        service_.Export();
        service_.SetAdapters({{"nic0", kNic0}, {"nic1", kNic1}});
        service_.SetResponder(devices_.Responder());
        ASSERT_TRUE(EnumerateAdapters());
        ASSERT_EQ(KSMacSetDefaultNicIndex(-1), KS_STATUS_SUCCESS);
        DeviceCacheClear();
        // As after a priming that heard nothing: the searches below start from an empty cache.
        DeviceCacheMarkPrimed();
        // The folder name uses the process id, so concurrent test processes don't share image
        // files.
        folder_ = std::filesystem::temp_directory_path() / ("kslib-fw-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder_);
        gProgress.clear();
    }
    // Restores the default index and clears trace masks that some tests enable, so later tests
    // don't inherit them.
    void TearDown() override {
        KSMacSetDefaultNicIndex(-1);
        ks::platform::SetLibraryTraceMasks({});
        std::filesystem::remove_all(folder_);
    }

    std::string WriteImage(const Bytes& image) {
        // Named by size, so writing two images of equal size reuses one file.
        const auto path = folder_ / ("image-" + std::to_string(image.size()) + ".bin");
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), image.size());
        return path.string();
    }

    // With no argument, returns every written frame; otherwise only frames whose byte 19 equals
    // the command.
    std::vector<Bytes> Written(int command = -1) {
        std::vector<Bytes> out;
        for (const auto& w : service_.Written()) {
            if (command < 0 || (w.frame.size() > 19 && w.frame[19] == command)) {
                out.push_back(w.frame);
            }
        }
        return out;
    }

    // The device's memory as one run from `base`.
    Bytes Memory(const MacBytes& mac, uint32_t base) {
        // The map iterates in ascending address order. Each block must start where the previous
        // one ended, so a gap or an overlap fails before the joined bytes are compared. An unknown
        // MAC yields an empty run.
        return devices_.With(mac, [base](FakeDevice& d) {
            Bytes joined;
            for (const auto& [address, bytes] : d.memory) {
                EXPECT_EQ(address, base + joined.size());
                joined.insert(joined.end(), bytes.begin(), bytes.end());
            }
            return joined;
        });
    }

    // Declared before service_, so it is destroyed after it. The service's destructor joins the
    // handle threads that call back into devices_ through the responder.
    FakeDevices devices_{{kNic0, kNic1}};
    FakeFrameService service_;
    std::filesystem::path folder_;
};

// 2500 bytes load as blocks of 1000, 1000 and 500.
TEST_F(FirmwareTest, WholeExchangeByteForByte) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    const Bytes image = Image(2500);
    ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(image).c_str(), RecordProgress),
              KS_STATUS_SUCCESS);

    const auto written = Written();
    std::string commands;
    for (const auto& frame : written) {
        commands += std::to_string(frame[19]) + " ";
    }
    // Search, reset, query (boot loader), three writes, go, query (application).
    ASSERT_EQ(commands, "2 5 2 1 1 1 1 2 ");
    // The load base of row 37 as given for kDev.
    const uint32_t base = 0x08000100;
    EXPECT_EQ(written[3], BootWrite(kDev, kNic0, 1, base, Bytes(image.begin(), image.begin() + 1000)));
    EXPECT_EQ(written[4],
              BootWrite(kDev, kNic0, 1, base + 1000, Bytes(image.begin() + 1000, image.begin() + 2000)));
    EXPECT_EQ(written[5], BootWrite(kDev, kNic0, 1, base + 2000, Bytes(image.begin() + 2000, image.end())));
    EXPECT_EQ(written[6], BootGo(kDev, kNic0, 0x01000800));
    EXPECT_EQ(Memory(kDev, base), image);
}

// Every device is on adapter 1, so frames carry kNic1 as source. 1401 bytes give a 1000-byte
// block, a 401-byte block and a go. The written log accumulates across cases, so only frames after
// `before` are counted.
TEST_F(FirmwareTest, HeaderLengthBaseAndStartFollowTheRow) {
    struct Case {
        MacBytes mac;
        int style;
        uint32_t base;
        uint32_t start;
    };
    const Case cases[] = {
        {{0x00, 0x20, 0x4A, 6, 0x00, 0x02}, 0, 0x00010000, 0x00001000},
        {{0x00, 0x20, 0x4A, 2, 0x00, 0x03}, 0, 0, 0},
        {{0x00, 0x20, 0x4A, 16, 0x00, 0x04}, 1, 0x00100000, 0x00000010},
        {{0x00, 0x06, 0x77, 37, 0x00, 0x05}, 1, 0, 0},  // the vendor prefix takes row 21
        {{0x00, 0x20, 0x4A, 200, 0x00, 0x06}, 1, 0, 0},
    };
    const Bytes image = Image(1401);
    const std::string path = WriteImage(image);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mac[3]);
        devices_.Add(FakeDevice{.mac = c.mac, .adapter = 1});
        const std::size_t before = Written().size();
        ASSERT_EQ(KSMacLoadFirmwareFileToDevice(c.mac.data(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
        std::vector<Bytes> boot;
        const auto all = Written();
        for (std::size_t i = before; i < all.size(); ++i) {
            if (all[i][19] == 0x01) {
                boot.push_back(all[i]);
            }
        }
        ASSERT_EQ(boot.size(), 3u);
        EXPECT_EQ(boot[0],
                  BootWrite(c.mac, kNic1, c.style, c.base, Bytes(image.begin(), image.begin() + 1000)));
        EXPECT_EQ(boot[1],
                  BootWrite(c.mac, kNic1, c.style, c.base + 1000, Bytes(image.begin() + 1000, image.end())));
        EXPECT_EQ(boot[2], BootGo(c.mac, kNic1, c.start));
        EXPECT_EQ(Memory(c.mac, c.base), image);
    }
}

// A 0-byte image writes no block but still sends one go. The device's record is reset between
// cases, while the device itself stays.
TEST_F(FirmwareTest, BlocksOfEveryImageSize) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    struct Case {
        std::size_t size;
        std::vector<std::size_t> blocks;
    };
    const Case cases[] = {
        {0, {}}, {1, {1}}, {999, {999}}, {1000, {1000}}, {1401, {1000, 401}}, {3000, {1000, 1000, 1000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        devices_.With(kDev, [](FakeDevice& d) {
            d.memory.clear();
            d.writeTargets.clear();
            d.gos = 0;
        });
        const Bytes image = Image(c.size);
        ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(image).c_str(), nullptr),
                  KS_STATUS_SUCCESS);
        devices_.With(kDev, [&](FakeDevice& d) {
            std::vector<std::size_t> blocks;
            for (const auto& [address, bytes] : d.memory) {
                blocks.push_back(bytes.size());
            }
            EXPECT_EQ(blocks, c.blocks);
            EXPECT_EQ(d.gos, 1);
        });
        EXPECT_EQ(Memory(kDev, 0x08000100), image);
    }
}

TEST_F(FirmwareTest, BrokenAcknowledgmentIsIgnoredAndTheBlockSentAgain) {
    // Each case spoils one byte of a correct acknowledgment. Resizing to 25 drops the checksum
    // byte, and changing byte 11 alters the last byte of the source MAC.
    const Bytes good = testing::BootAck(kNic0, kDev);
    auto spoiled = [&](std::size_t at, uint8_t value) {
        Bytes ack = good;
        ack[at] = value;
        return ack;
    };
    Bytes cut = good;
    cut.resize(25);
    Bytes otherSource = good;
    otherSource[11] = 0x99;
    struct Case {
        const char* name;
        Bytes ack;
        const char* trace;
    };
    const Case cases[] = {
        {"checksum", spoiled(25, 0x00),
         "Boot Packet Write Loader Reply check sum error, rx = 00, calculated = 75\n"},
        {"cut before the checksum", cut, "check sum error, rx = 00, calculated = 75\n"},
        {"marker", spoiled(20, 0x7E), "Not Tidle\n"},
        {"boot length", spoiled(21, 0x03), "Length incorrect = 0003\n"},
        {"boot command", spoiled(23, 0x87), "BootCommand incorrect = 87\n"},
        {"admin command", spoiled(19, 0x03), "Not ADMIN_BOOT_PACKET\n"},
        {"class", spoiled(16, 0x02), "Not ADMIN pkt\n"},
        {"source", otherSource, "Not mac addr\n"},
    };
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    // The device is recorded in the cache on adapter 0 before the loads.
    DeviceCacheRecord(kDev.data(), 0);
    const Bytes image = Image(1500);
    const std::string path = WriteImage(image);
    // Enables the block trace whose messages each case expects on stderr.
    ks::platform::SetLibraryTraceMasks({kTraceFirmwareBlocks, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool sameWindow : {false, true}) {
            devices_.With(kDev, [&](FakeDevice& d) {
                d.memory.clear();
                d.writeTargets.clear();
                // Only the first write of each load gets the scripted frames. With the correct
                // acknowledgment appended, block 0 is accepted without a resend; alone, the broken
                // one forces a second send to the same target.
                d.ackScript = {{c.ack}};
                if (sameWindow) {
                    d.ackScript[0].push_back(good);  // a correct one within the same wait still counts
                }
            });
            ::testing::internal::CaptureStderr();
            EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), path.c_str(), nullptr), KS_STATUS_SUCCESS);
            const std::string trace = ::testing::internal::GetCapturedStderr();
            EXPECT_NE(trace.find(c.trace), std::string::npos) << trace;
            devices_.With(kDev, [&](FakeDevice& d) {
                const std::vector<uint32_t> once = {0x08000100, 0x08000100 + 1000};
                const std::vector<uint32_t> twice = {0x08000100, 0x08000100, 0x08000100 + 1000};
                EXPECT_EQ(d.writeTargets, sameWindow ? once : twice);
            });
            EXPECT_EQ(Memory(kDev, 0x08000100), image);
        }
    }
}

TEST_F(FirmwareTest, BlockNeverAcknowledgedFailsAfterThreeSends) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    // Three empty entries leave the first three writes unanswered. All three go to the first
    // block's address, no go follows, and no progress is reported, since no block was ever
    // acknowledged.
    devices_.With(kDev, [](FakeDevice& d) { d.ackScript = {{}, {}, {}}; });
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(2500)).c_str(), RecordProgress),
              KS_STATUS_UNSUCCESSFUL);
    devices_.With(kDev, [](FakeDevice& d) {
        EXPECT_EQ(d.writeTargets, std::vector<uint32_t>(3, 0x08000100));
        EXPECT_EQ(d.gos, 0);
    });
    EXPECT_TRUE(gProgress.empty());
}

TEST_F(FirmwareTest, ResetsAndQueriesAroundTheBlocks) {
    struct Case {
        const char* name;
        bool staysInApplication;
        bool neverReturnsAfterGo;
        KSStatus status;
        int resets;
        int queriesAfterGo;
    };
    const Case cases[] = {
        {"plain", false, false, KS_STATUS_SUCCESS, 1, 1},
        {"still in the application after three resets: loaded anyway", true, false, KS_STATUS_SUCCESS, 3, 1},
        {"never leaves the boot loader after go", false, true, KS_STATUS_UNSUCCESSFUL, 1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last byte, resets*16+queriesAfterGo, gives each case its own device: 17, 49 and 26.
        const MacBytes mac = {0x00, 0x20, 0x4A, 37, 0x10, uint8_t(c.resets * 16 + c.queriesAfterGo)};
        devices_.Add(FakeDevice{.mac = mac,
                                .adapter = 0,
                                .staysInApplication = c.staysInApplication,
                                .neverReturnsAfterGo = c.neverReturnsAfterGo});
        DeviceCacheRecord(mac.data(), 0);
        const std::size_t before = Written().size();
        EXPECT_EQ(KSMacLoadFirmwareFileToDevice(mac.data(), WriteImage(Image(10)).c_str(), nullptr),
                  c.status);
        const auto all = Written();
        int resets = 0, queriesAfterGo = 0;
        bool gone = false;
        for (std::size_t i = before; i < all.size(); ++i) {
            resets += all[i][19] == 0x05 ? 1 : 0;
            queriesAfterGo += (gone && all[i][19] == 0x02) ? 1 : 0;
            // gone is set after counting, so the go frame itself is not counted. Byte 23 is the
            // low byte of the boot command, and 5 marks the go.
            gone = gone || (all[i][19] == 0x01 && all[i][23] == 0x05);
        }
        EXPECT_EQ(resets, c.resets);
        EXPECT_EQ(queriesAfterGo, c.queriesAfterGo);
    }
}

TEST_F(FirmwareTest, ProgressIsReportedOncePerChangeAcrossLoads) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(2500)).c_str(), RecordProgress),
              KS_STATUS_SUCCESS);
    // 1000, 2000 and 2500 of 2500 bytes give 40, 80 and 100.
    EXPECT_EQ(gProgress, (std::vector<int32_t>{40, 80, 100}));

    // 100 again: the last value reported by a MAC load, so not reported.
    gProgress.clear();
    // A 700-byte image is one block reaching 100, equal to the previous load's last report, so the
    // last value carries across loads.
    ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(700)).c_str(), RecordProgress),
              KS_STATUS_SUCCESS);
    EXPECT_TRUE(gProgress.empty());

    // 101 blocks: rounding repeats values, and the last block short of the end reads 99, never 100.
    gProgress.clear();
    // 100001 bytes make 101 blocks; after 100000 bytes the value is 99.
    ASSERT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(100001)).c_str(), RecordProgress),
              KS_STATUS_SUCCESS);
    ASSERT_GE(gProgress.size(), 2u);
    EXPECT_LT(gProgress.size(), 101u);
    for (std::size_t i = 1; i < gProgress.size(); ++i) {
        EXPECT_LT(gProgress[i - 1], gProgress[i]);
    }
    EXPECT_EQ(gProgress[gProgress.size() - 2], 99);
    EXPECT_EQ(gProgress.back(), 100);
}

TEST_F(FirmwareTest, ProgressValues) {
    // These values fit rounding up while holding anything short of the end at 99: 1000 of 200000
    // is 0.5, giving 1; 100000 of 100001 is 99.999, giving 99.
    EXPECT_EQ(FirmwareProgress(2500, 1000), 40);
    EXPECT_EQ(FirmwareProgress(100001, 100000), 99);
    EXPECT_EQ(FirmwareProgress(100001, 100001), 100);
    EXPECT_EQ(FirmwareProgress(200000, 1000), 1);
    // Large images do not overflow the product.
    EXPECT_EQ(FirmwareProgress(0x7FFFFFFF, 0x40000000), 51);
}

// A null MAC, the broadcast MAC, a missing file, a folder and a null path all fail, and none of
// them writes a frame.
TEST_F(FirmwareTest, RefusedBeforeAnythingIsSent) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 0});
    const std::string image = WriteImage(Image(10));
    const MacBytes broadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(nullptr, image.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(broadcast.data(), image.c_str(), nullptr),
              KS_STATUS_UNSUCCESSFUL);
    // Enables error traces so the file messages reach the captured stderr.
    ks::platform::SetLibraryTraceMasks({0, kTraceErrors});
    ::testing::internal::CaptureStderr();
    const std::string missing = (folder_ / "absent.bin").string();
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), missing.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), folder_.c_str(), nullptr), KS_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), nullptr, nullptr), KS_STATUS_UNSUCCESSFUL);
    const std::string trace = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(trace.find("Cannot open file \"" + missing + "\"\nCannot read firmware file " + missing + "\n"),
              std::string::npos)
        << trace;
    EXPECT_NE(trace.find("Invalid file size for file \"" + folder_.string() + "\"\n"), std::string::npos)
        << trace;
    EXPECT_TRUE(Written().empty());
}

// The device sits on adapter 1 while the default is adapter 0. Only one identity query is written,
// and the load fails; with the default set to 1 the load succeeds.
TEST_F(FirmwareTest, DefaultAdapterIsQueriedOnce) {
    devices_.Add(FakeDevice{.mac = kDev, .adapter = 1});
    ASSERT_EQ(KSMacSetDefaultNicIndex(0), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(10)).c_str(), nullptr),
              KS_STATUS_UNSUCCESSFUL);
    const auto written = Written();
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0][19], 0x02);
    ASSERT_EQ(KSMacSetDefaultNicIndex(1), KS_STATUS_SUCCESS);
    EXPECT_EQ(KSMacLoadFirmwareFileToDevice(kDev.data(), WriteImage(Image(10)).c_str(), nullptr),
              KS_STATUS_SUCCESS);
}

}  // namespace
}  // namespace ks::lib
