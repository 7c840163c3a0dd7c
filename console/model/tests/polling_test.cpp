/*
 * Unit tests for the poller and the helpers that decode device replies. `SoftwareName`,
 * `WalkExtendedData` and `RecordFromMacReply` are checked on hand-built records and byte lists.
 * `PollTest` runs `Poller::PollCycle` over a `FakeLink` whose sweep records, per-address TCP and
 * TLS replies and MAC queries each test sets beforehand. It then checks the logged lines, the
 * stored entry fields and the link's record of calls. `RefreshTest` adds builders for a MAC info
 * reply and an IP pair, so `RefreshDevice` can be driven through the MAC and TCP paths.
 */
#include "model/polling.h"

#include <gtest/gtest.h>

#include "fake_link.h"
#include "model/device_replies.h"
#include "platform/profile.h"

namespace ks::model {
namespace {

using testing::FakeLink;
using testing::PutIp;
using testing::Record;
using testing::Reply;
using testing::TcpReply;
using Strings = std::vector<std::string>;

constexpr char kMacA[] = "00:C0:4E:07:00:01";
constexpr char kMacB[] = "00:C0:4E:07:00:02";
constexpr char kMacZef[] = "00:C0:4E:20:00:03";

// Fills only status, application type and versions and leaves the rest zero, including the
// software text, so `SoftwareName` has to build the name from the numbers.
KSAllInfo AppRecord(uint8_t status, uint16_t appType, uint8_t major, uint8_t minor, uint8_t bootMajor = 0,
                    uint8_t bootMinor = 0) {
    KSAllInfo r{};
    r.status = status;
    r.appType = appType;
    r.appMajor = major;
    r.appMinor = minor;
    r.bootMajor = bootMajor;
    r.bootMinor = bootMinor;
    return r;
}

// The minor version is printed as two digits: major 10, minor 5 gives "10.05" and 3, 7 gives
// "3.07". Text in the record wins over the versions. An application type with no known name gives
// an empty string. With status 0 the boot versions are named only when the application type is 0.
TEST(SoftwareNameTest, FromTextOrVersions) {
    struct Case {
        KSAllInfo record;
        std::string expected;
    };
    KSAllInfo withText = AppRecord(1, 256, 3, 7);
    // Copies 8 bytes with no terminator; the zero-initialised rest of the record ends the text.
    std::memcpy(withText.software, "Custom 9", 8);
    KSAllInfo longText{};
    // Fills 80 bytes with no terminator anywhere; the name is cut to 63 characters.
    std::memset(longText.software, 'x', 80);
    const Case cases[] = {
        {withText, "Custom 9"},
        {AppRecord(1, 256, 3, 7), "Ravelink 3.07"},
        {AppRecord(1, 512, 5, 12), "Streamhold 5.12"},
        {AppRecord(1, 512, 10, 5), "Streamhold 10.05"},
        {AppRecord(1, 3, 1, 1), ""},
        {AppRecord(0, 0, 9, 9, 1, 5), "BootLoader 1.05"},
        {AppRecord(0, 256, 9, 9, 1, 5), ""},
        {longText, std::string(63, 'x')},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SoftwareName(c.record), c.expected);
    }
}

TEST(ExtendedDataTest, WalkRules) {
    // Type 1 with a length byte of 9 holding "AB": the walk steps by the text (3 bytes), not by 9.
    const Reply list = {1, 9, 'A', 'B', 0, 2, 1, 0x0C, 2, 1, 0x04, 0};
    const ExtendedData data = WalkExtendedData(list);
    EXPECT_TRUE(data.hasSoftware);
    EXPECT_EQ(data.software, "AB");
    EXPECT_EQ(data.security, 0x0C);  // the first type 2 wins

    // The unknown type 7 is stepped over by its length byte of 2. The walk then lands on the type
    // 2 item and reads 0x08.
    const Reply unknown = {7, 2, 0xEE, 0xEE, 2, 1, 0x08};
    EXPECT_EQ(WalkExtendedData(unknown).security, 0x08);
}

TEST(ExtendedDataTest, StopsAtTheEndOfTheReceivedBytes) {
    // Each list ends inside an item; exact-size heap copies let the address sanitizer see any read past them.
    const std::vector<Reply> lists = {
        {2},                // type without length
        {2, 1},             // security byte missing
        {1, 5, 'A', 'B'},   // text without terminator
        {9, 200, 1, 2, 3},  // length beyond the end
        {1, 1, 0, 2, 1},    // second item cut
    };
    for (const Reply& list : lists) {
        const auto copy = std::make_unique<uint8_t[]>(list.size());
        std::copy(list.begin(), list.end(), copy.get());
        const ExtendedData data = WalkExtendedData({copy.get(), list.size()});
        // Every list is cut before a whole type 2 item, so no security value may be reported for
        // any of them.
        EXPECT_FALSE(data.hasSecurity);
    }
    // A text cut by the end of the bytes is still taken up to that end.
    EXPECT_EQ(WalkExtendedData(Reply{1, 5, 'A', 'B'}).software, "AB");
}

TEST(MacReplyTest, FieldsBeyondTheReceivedLengthReadZero) {
    Reply reply(kMacReplySize, 0);
    reply[6] = 1;
    reply[9] = 1;
    reply[16] = 0;
    // The application type is read little-endian from bytes 16 and 17, so 0, 2 gives 512, which
    // `SoftwareName` calls Streamhold.
    reply[17] = 2;  // Streamhold
    // Bytes 24 and 25 hold the version, 4 and 2. The extended-data list starts at byte 26.
    reply[24] = 4;
    reply[25] = 2;
    const std::string text = "Streamhold X";
    reply[26] = 1;
    reply[27] = static_cast<uint8_t>(text.size() + 1);
    std::memcpy(&reply[28], text.data(), text.size());
    // For the 12-character text, after = 28 + 12 + 1 = 41. That is the index of the type 2 item
    // that follows the terminator.
    const std::size_t after = 28 + text.size() + 1;
    reply[after] = 2;
    reply[after + 1] = 1;
    reply[after + 2] = 0x04;

    const KSAllInfo full = RecordFromMacReply(reply);
    EXPECT_EQ(uint16_t{full.appType}, 512);
    EXPECT_EQ(full.variant, 1);
    EXPECT_STREQ(full.software, "Streamhold X");
    EXPECT_EQ(full.security, 0x04);

    // Received up to the text only: no security byte, and the name falls back to nothing else.
    const KSAllInfo cut = RecordFromMacReply(std::span<const uint8_t>(reply).first(after));
    EXPECT_EQ(cut.security, 0);
    EXPECT_STREQ(cut.software, "Streamhold X");
    // Twenty bytes include the type at 16 and 17 but not the version at 24 and 25. The version
    // reads 0.00, and since no text arrived the name is built from it.
    const KSAllInfo shortReply = RecordFromMacReply(std::span<const uint8_t>(reply).first(20));
    EXPECT_EQ(SoftwareName(shortReply), "Streamhold 0.00");  // version bytes 24-25 not received
    // With 16 bytes the type bytes themselves are missing, so the type reads 0.
    EXPECT_EQ(uint16_t{RecordFromMacReply(std::span<const uint8_t>(reply).first(16)).appType}, 0);
}

// Runs against the `ServicesTest` fixture's fake link, model, observer and settings.
class PollTest : public testing::ServicesTest {
  protected:
    // Built on first use, so a test can change settings and the link before the poller exists.
    // After that one `Poller` serves the whole test.
    Poller& poller() {
        if (!poller_) {
            poller_ = std::make_unique<Poller>(*services);
        }
        return *poller_;
    }
    // One cycle; the device events that reached the log during it.
    Strings Cycle() {
        observer.events.clear();
        poller().PollCycle();
        // Every cycle, whatever its outcome, must release the busy flag taken for it.
        EXPECT_FALSE(busy.IsSet());
        return observer.Logged();
    }
    std::unique_ptr<Poller> poller_;
};

TEST_F(PollTest, MacDeviceComesOnLineAndGoesOffLineOnce) {
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusNew);
    link.sweep = {Record(kMacA)};
    EXPECT_EQ(Cycle(), Strings{"Status of device \"A\" changed to \"ON-LINE\""});
    EXPECT_EQ(Dev("A").status, kStatusOnLine);
    // The single status change causes exactly one redraw.
    EXPECT_EQ(observer.redraws, 1);
    EXPECT_EQ(Cycle(), Strings{});

    // Missing from the sweep: asked over TCP counts as not reachable, one OFF-LINE line, then silence.
    link.sweep.clear();
    // An empty, unsuccessful sweep must give one OFF-LINE line on the first cycle and nothing on
    // the next.
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    EXPECT_EQ(Cycle(), Strings{"Status of device \"A\" changed to \"OFF-LINE\""});
    EXPECT_EQ(Cycle(), Strings{});
    EXPECT_EQ(Dev("A").status, kStatusOffLine);
    // The status pane is left at "Ready " with its trailing space, and the message centre is
    // emptied.
    EXPECT_EQ(observer.panes[kPaneStatus], "Ready ");
    EXPECT_EQ(observer.panes[kPaneMessageCenter], "");
}

TEST_F(PollTest, RecordUpdatesEveryFieldWithItsEvent) {
    AddDevice("A", kMacA, "198.18.0.99", kDetectionMac, kStatusOffLine, "Unknown");
    KSAllInfo r = Record(kMacA, "198.18.0.10", 0x04, "Ravelink 4.01", 1);
    PutIp(r.curIpMask, "255.255.255.0");
    PutIp(r.curIpGate, "198.18.0.254");
    link.sweep = {r};
    // One record that changes every field logs in a fixed order: software, status, IP address,
    // mask, gateway, model.
    EXPECT_EQ(Cycle(), (Strings{
                           "Software on device \"A\" changed to \"Ravelink 4.01\"",
                           "Status of device \"A\" changed to \"ON-LINE (Secured)\"",
                           "IP address of device \"A\" changed to \"198.18.0.10\"",
                           "Subnet mask of device \"A\" changed to \"255.255.255.0\"",
                           "Default gateway of device \"A\" changed to \"198.18.0.254\"",
                           "Device Model for device \"A\" is \"QN-4P (DB9)\"",
                       }));
    EXPECT_EQ(Dev("A").status, kStatusOnLineSecured);
    EXPECT_EQ(Dev("A").security, 0x04);
}

TEST_F(PollTest, DiscoveryRecordIpRules) {
    struct Case {
        const char* what;
        uint8_t curValid;
        const char* cur;
        uint8_t valid;
        const char* stored;
        const char* expectIp;
        int32_t expectState;
    };
    const Case cases[] = {
        {"current only", 1, "198.18.0.20", 0, "0.0.0.0", "198.18.0.20", 2},  // state kept: stored never read
        {"current zero, stored read", 1, "0.0.0.0", 1, "198.18.0.30", "198.18.0.30", 2},
        {"stored only", 0, "0.0.0.0", 1, "198.18.0.31", "198.18.0.31", 2},
        {"current wins over stored", 1, "198.18.0.21", 1, "255.255.255.255", "198.18.0.21", 0},
        {"DHCP device", 1, "198.18.0.22", 1, "0.0.0.0", "198.18.0.22", 1},
        {"neither", 0, "0.0.0.0", 0, "0.0.0.0", "198.18.0.9", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        model.Clear();
        AddDevice("A", kMacA, "198.18.0.9", kDetectionMac, kStatusOnLine);
        // Forced to 2 so that any change the record makes is visible.
        model.Entry(model.IndexOfName("A")).ipState = 2;
        KSAllInfo r = Record(kMacA, c.cur);
        r.curIpValid = c.curValid;
        r.ipValid = c.valid;
        PutIp(r.ipAddr, c.stored);
        PutIp(r.ipMask, "255.255.254.0");
        PutIp(r.ipGate, "198.18.0.1");
        poller().ApplyDiscoveryRecord(r);
        EXPECT_EQ(Dev("A").ipAddress, c.expectIp);
        EXPECT_EQ(Dev("A").ipState, c.expectState);
    }
}

TEST_F(PollTest, WirelessDeviceMissesOnePollSilently) {
    AddDevice("Z", kMacZef, "198.18.0.10", kDetectionMac, kStatusOnLine, "ZEF-1P");
    // One missed sweep only marks the wireless device quiet. Its status text still reads "ON-LINE"
    // and no line is logged.
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    EXPECT_EQ(Cycle(), Strings{});
    EXPECT_EQ(Dev("Z").status, kStatusOnLineQuiet);
    EXPECT_EQ(StatusText(Dev("Z").status), "ON-LINE");

    link.sweepStatus = KS_STATUS_ANSWERED;
    link.sweep = {Record(kMacZef)};
    EXPECT_EQ(Cycle(), Strings{});  // back to 1 without a line
    EXPECT_EQ(Dev("Z").status, kStatusOnLine);

    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    link.sweep.clear();
    EXPECT_EQ(Cycle(), Strings{});
    // Only a second miss in a row takes it OFF-LINE.
    EXPECT_EQ(Cycle(), Strings{"Status of device \"Z\" changed to \"OFF-LINE\""});
    EXPECT_EQ(Dev("Z").status, kStatusOffLine);
}

TEST_F(PollTest, TcpTransitions) {
    AddDevice("T", kMacB, "198.18.1.5", kDetectionTcp, kStatusNew);
    // With the sweep failing, each status change here comes from the TCP reply alone.
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;

    link.tcp["198.18.1.5"] = TcpReply("198.18.1.5", kMacB);
    EXPECT_EQ(Cycle(), Strings{"Status of device \"T\" changed to \"ON-LINE (TCP)\""});
    EXPECT_EQ(Cycle(), Strings{});

    // Secured bits with a plain-reset device (0x08): still asked over plain TCP, shown secured.
    link.tcp["198.18.1.5"] = TcpReply("198.18.1.5", kMacB, 0x08);
    EXPECT_EQ(Cycle(), Strings{"Status of device \"T\" changed to \"ON-LINE (TCP / Secured)\""});
    EXPECT_EQ(Dev("T").status, kStatusOnLineTcpSecured);

    // Another device answers at the address: reported once.
    link.tcp["198.18.1.5"] = TcpReply("198.18.1.5", kMacA, 0x08);
    EXPECT_EQ(Cycle(), Strings{"MAC and IP address of device \"T\" don't match"});
    EXPECT_EQ(Dev("T").status, kStatusMacMismatch);
    EXPECT_EQ(Cycle(), Strings{});

    // A reply carrying another address: 13 and nothing else is taken from it.
    link.tcp["198.18.1.5"] = TcpReply("198.18.7.7", kMacB, 0, "Other 1.00");
    EXPECT_EQ(Cycle(), Strings{"Status of device \"T\" changed to \"ON-LINE (TCP / Secured)\""});
    // The software in the reply from another address is ignored, so the stored name stays.
    EXPECT_EQ(Dev("T").software, "Ravelink 3.07");

    link.tcp.clear();
    // With no TCP reply the device goes OFF-LINE once, and the following cycle stays silent.
    EXPECT_EQ(Cycle(), Strings{"Status of device \"T\" changed to \"OFF-LINE\""});
    EXPECT_EQ(Cycle(), Strings{});
}

TEST_F(PollTest, TcpReplyUpdatesFieldsInOrder) {
    AddDevice("T", kMacB, "198.18.1.5", kDetectionTcp, kStatusOnLineTcp);
    Reply reply = TcpReply("198.18.1.5", kMacB, 0, "Streamhold 2.10", 1);
    // In the TCP reply the mask sits at byte 12 and the gateway at byte 4.
    PutIp(&reply[12], "255.0.0.0");
    PutIp(&reply[4], "198.18.1.1");
    link.tcp["198.18.1.5"] = reply;
    // The reply repeats the stored address and the status is already ON-LINE (TCP), so no status
    // or IP line appears, only the fields that differ.
    EXPECT_TRUE(poller().TcpPollDevice(model.IndexOfName("T")));
    EXPECT_EQ(observer.Logged(), (Strings{
                                     "Software on device \"T\" changed to \"Streamhold 2.10\"",
                                     "Subnet mask of device \"T\" changed to \"255.0.0.0\"",
                                     "Default gateway of device \"T\" changed to \"198.18.1.1\"",
                                     "Device Model for device \"T\" is \"QN-4P (DB9)\"",
                                 }));
}

TEST_F(PollTest, NewTcpDeviceAdoptsTheMacOfItsFirstReply) {
    AddDevice("N", "", "198.18.1.6", kDetectionTcp, kStatusNew, "Unknown");
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    link.tcp["198.18.1.6"] = TcpReply("198.18.1.6", kMacB);
    EXPECT_EQ(Cycle(), (Strings{"MAC address for device \"N\" is \"00:C0:4E:07:00:02\"",
                                "Status of device \"N\" changed to \"ON-LINE (TCP)\""}));
    EXPECT_EQ(Dev("N").macAddress, kMacB);
    // The model is not set in the cycle that adopts the MAC. It is reported in the next one.
    EXPECT_EQ(Dev("N").model, "Unknown");
    EXPECT_EQ(Cycle(), Strings{"Device Model for device \"N\" is \"VRX-4P (DB9)\""});
}

TEST_F(PollTest, SecuredDeviceIsAskedOverTls) {
    AddDevice("S", kMacB, "198.18.1.7", kDetectionTcp, kStatusOnLineTcpSecured, "VRX-4P (DB9)", 0x04);
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    link.tcp["198.18.1.7"] = TcpReply("198.18.1.7", kMacB);  // must not be used
    link.tls["198.18.1.7"] = TcpReply("198.18.1.7", kMacB, 0x04);
    // The reply matches the stored state, so nothing is logged. Only the call record shows that
    // TLS was used.
    EXPECT_EQ(Cycle(), Strings{});
    const auto calls = link.Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "tls 198.18.1.7"), calls.end());
    EXPECT_EQ(std::find(calls.begin(), calls.end(), "tcp 198.18.1.7"), calls.end());
    EXPECT_EQ(Dev("S").status, kStatusOnLineTcpSecured);
}

TEST_F(PollTest, TcpDeviceFoundByTheSweepIsStillAskedOverTcp) {
    AddDevice("T", kMacB, "198.18.1.5", kDetectionTcp, kStatusOnLineTcp);
    link.sweep = {Record(kMacB, "198.18.1.5", 0, "Changed 1.00")};
    // A sweep record for a TCP-detected device does not count. With no TCP reply the device goes
    // OFF-LINE and its software is left as it was.
    EXPECT_EQ(Cycle(), Strings{"Status of device \"T\" changed to \"OFF-LINE\""});
    EXPECT_EQ(Dev("T").software, "Ravelink 3.07");
}

TEST_F(PollTest, DevicesWithoutAnAddressAreNeverAsked) {
    AddDevice("E", kMacA, "", kDetectionTcp, kStatusOnLineTcp);
    AddDevice("Z", kMacB, "0.0.0.0", kDetectionTcp, kStatusOffLine);
    link.sweepStatus = KS_STATUS_UNSUCCESSFUL;
    // "E" had an on-line status, so losing it is logged. "Z" was already off-line and stays
    // silent.
    EXPECT_EQ(Cycle(), Strings{"Status of device \"E\" changed to \"OFF-LINE\""});
    EXPECT_EQ(link.Calls(), Strings{"sweep 17"});
}

TEST_F(PollTest, DriverSilentChangesNothing) {
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLine);
    link.sweepStatus = KS_STATUS_DRIVER_UNREACHABLE;
    EXPECT_EQ(Cycle(), Strings{});
    EXPECT_EQ(observer.driverNotices, 1);
    // The driver notice goes to the log as a non-device line. No entry is changed and nothing is
    // redrawn.
    EXPECT_EQ(observer.Logged(false), Strings{"Protocol Driver didn't respond!"});
    EXPECT_EQ(Dev("A").status, kStatusOnLine);
    EXPECT_EQ(observer.redraws, 0);
}

TEST_F(PollTest, OnlyWatchedDevicesAreLoggedWhenNotWatchingAll) {
    settings.watchAllDevices = 0;
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOffLine);
    AddDevice("B", kMacB, "198.18.0.11", kDetectionMac, kStatusOffLine);
    model.Entry(model.IndexOfName("B")).watch = 1;
    link.sweep = {Record(kMacA, "198.18.0.10"), Record(kMacB, "198.18.0.11")};
    EXPECT_EQ(Cycle(), Strings{"Status of device \"B\" changed to \"ON-LINE\""});
    // Changes to unwatched devices are still stored and recorded as events, only marked as not
    // logged.
    EXPECT_EQ(Dev("A").status, kStatusOnLine);  // stored all the same
    ASSERT_EQ(observer.events.size(), 2u);
    EXPECT_FALSE(observer.events[0].logged);

    // The lines reach the log file as entries of kind DEVICE.
    const auto file = Data() / "KSPLog.ksl";
    // The log file keeps an "Events" section with a count and numbered entries, each led by its
    // kind.
    EXPECT_EQ(platform::ReadProfileInt(file, "Events", "Events Count", 0), 1);
    EXPECT_NE(platform::ReadProfileString(file, "Events", "Event1", "", 300)
                  .find("DEVICE \t  Status of device \"B\" changed to \"ON-LINE\""),
              std::string::npos);
}

TEST_F(PollTest, TickIsRefusedWhileBusyAndLogsPollingOnlyWhenWanted) {
    settings.dontLogPolling = 1;
    // Taking a tick sets the busy flag and shows "Polling ..." in the status pane.
    ASSERT_TRUE(poller().TryStartTick());
    EXPECT_EQ(observer.panes[kPaneStatus], "Polling ...");
    EXPECT_TRUE(busy.IsSet());
    observer.panes.clear();
    // A second tick while busy is refused and touches no pane.
    EXPECT_FALSE(poller().TryStartTick());
    EXPECT_TRUE(observer.panes.empty());
    poller().PollCycle();
    EXPECT_FALSE(busy.IsSet());
    // With `dontLogPolling` the cycle writes no "Polling ..." line. With it cleared, the next
    // cycle does.
    EXPECT_EQ(observer.Logged(false), Strings{});

    settings.dontLogPolling = 0;
    ASSERT_TRUE(poller().TryStartTick());
    poller().PollCycle();
    EXPECT_EQ(observer.Logged(false), Strings{"Polling ..."});
}

TEST_F(PollTest, SavesTheSessionBeforePollingWhenAsked) {
    settings.saveSessionOnPolling = 1;
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLine);
    // The driver is unreachable, yet the session is still saved, so the save comes before the
    // sweep.
    link.sweepStatus = KS_STATUS_DRIVER_UNREACHABLE;
    Cycle();
    CUIStruct loaded;
    ASSERT_TRUE(files->LoadSession(loaded, Data() / "KSPDefSes.kss"));
    EXPECT_EQ(loaded.IndexOfName("A"), 0);
}

class RefreshTest : public PollTest {
  protected:
    // Builds a MAC info reply for `kMacA`. The text is inserted at 28, then the buffer is cut to
    // text + terminator + a 3-byte type 2 item + one zero byte. For "Ravelink 3.07" (13
    // characters) that is 46 bytes, with the terminator at 41, the item at 42 to 44 and a zero at
    // 45.
    Reply MacReply(uint8_t security, std::string_view software) {
        Reply r(40, 0);
        const MacBytes m = ParseMacText(kMacA);
        std::copy(m.begin(), m.end(), r.begin());
        r[6] = 1;
        r[16] = 0;
        r[17] = 1;
        r[24] = 3;
        r[25] = 7;
        r[26] = 1;
        r[27] = static_cast<uint8_t>(software.size() + 1);
        r.insert(r.begin() + 28, software.begin(), software.end());
        r.resize(28 + software.size() + 1 + 4, 0);
        r[28 + software.size() + 1] = 2;
        r[28 + software.size() + 2] = 1;
        r[28 + software.size() + 3] = security;
        return r;
    }
    // The stored pair carries only an address. The current pair also carries mask and gateway,
    // which a refresh may log.
    FakeLink::IpPair Pair(std::string_view stored, std::string_view current) {
        FakeLink::IpPair p;
        PutIp(p.stored.addr, stored);
        PutIp(p.current.addr, current);
        PutIp(p.current.mask, "255.255.0.0");
        PutIp(p.current.gate, "198.18.0.1");
        return p;
    }
};

TEST_F(RefreshTest, MacRefreshUsesTheCapitalSubnetMaskLine) {
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLineQuiet);
    link.macInfo[kMacA] = MacReply(0x08, "Ravelink 3.07");
    link.macIp[kMacA] = Pair("0.0.0.0", "198.18.0.40");
    EXPECT_TRUE(poller().RefreshDevice("A", true));
    // A MAC refresh logs the mask as "Subnet Mask", with a capital M, unlike the poll cycle's
    // "Subnet mask".
    EXPECT_EQ(observer.Logged(),
              (Strings{
                  "Status of device \"A\" changed to \"ON-LINE (Secured)\"",  // logged from 11
                  "IP address of device \"A\" changed to \"198.18.0.40\"",
                  "Subnet Mask of device \"A\" changed to \"255.255.0.0\"",
              }));
    EXPECT_EQ(Dev("A").ipState, 1);
    // With true the IP query is the one marked "stored" in the call record.
    EXPECT_EQ(link.Calls(), (Strings{"mac info 00:C0:4E:07:00:01", "mac ip 00:C0:4E:07:00:01 stored"}));
}

TEST_F(RefreshTest, SilentDeviceGoesOffLineWithoutAnIpQuery) {
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLine);
    EXPECT_TRUE(poller().RefreshDevice("A", true));
    EXPECT_EQ(observer.Logged(), Strings{"Status of device \"A\" changed to \"OFF-LINE\""});
    // Without an info reply no IP query follows.
    EXPECT_EQ(link.Calls(), Strings{"mac info 00:C0:4E:07:00:01"});
}

TEST_F(RefreshTest, FailedIpQueryTakesTheStateFromTheEntry) {
    AddDevice("A", kMacA, "255.255.255.255", kDetectionMac, kStatusOnLine);
    model.Entry(model.IndexOfName("A")).ipState = 2;
    link.macInfo[kMacA] = MacReply(0, "Ravelink 3.07");
    EXPECT_TRUE(poller().RefreshDevice("A", false));
    EXPECT_EQ(Dev("A").ipState, 0);
    EXPECT_EQ(link.Calls().back(), "mac ip 00:C0:4E:07:00:01");
}

TEST_F(RefreshTest, TcpDeviceIsPolledOverTcpAndUnknownNamesChangeNothing) {
    AddDevice("T", kMacB, "198.18.1.5", kDetectionTcp, kStatusOffLine);
    link.tcp["198.18.1.5"] = TcpReply("198.18.1.5", kMacB);
    EXPECT_TRUE(poller().RefreshDevice("T", true));
    EXPECT_EQ(Dev("T").status, kStatusOnLineTcp);
    // An unknown name returns false and touches nothing.
    EXPECT_FALSE(poller().RefreshDevice("nobody", true));
}

}  // namespace
}  // namespace ks::model
