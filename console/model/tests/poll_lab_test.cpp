// Polling and reboots through the real library, ksdrvd and the TLS client, against simulated devices in the
// lab: the event lines of several cycles while the simulator changes devices between them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "fake_link.h"
#include "kslab/lab.h"
#include "model/device_ops.h"
#include "model/linked_kslib.h"
#include "model/polling.h"
#include "web/secure_admin_client.h"

namespace ks::model {
namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;

// Each constant is the MAC of one simulated device. `kMac1` and `kZef` join the session as
// MAC-detected entries; the others are TCP-detected.
constexpr char kMac1[] = "00:C0:4E:07:10:01";
constexpr char kZef[] = "00:C0:4E:20:10:02";
constexpr char kTcp[] = "00:C0:4E:07:10:03";
constexpr char kSecured[] = "00:C0:4E:1D:10:04";
constexpr char kOff[] = "00:C0:4E:07:10:05";
constexpr char kElsewhere[] = "00:C0:4E:07:10:06";  // answers at the address "other" has in the session

// Builds one simulator fleet entry. `update` replaces top-level keys, so an extra {"security", 4}
// overrides the default 0, while an extra "ip" would replace the whole address object.
json Device(const char* mac, const char* address, json extra = json::object()) {
    json d = {{"mac", mac},
              {"variant", 0},
              {"software", "Ravelink 3.07 05/12"},
              {"security", 0},
              {"ip", {{"address", address}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}};
    d.update(extra);
    return d;
}

class PollLab : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        // The lab is skipped before the temporary folder is set up, so a skipped test creates
        // nothing.
        if (auto reason = labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        TempFolderTest::SetUp();
        const json fleet = {
            {"devices",
             {Device(kMac1, "198.18.1.20"), Device(kZef, "198.18.1.21"),
              Device(kTcp, "198.18.1.10", {{"lab_address", "198.18.1.10"}}),
              Device(kSecured, "198.18.1.11", {{"lab_address", "198.18.1.11"}, {"security", 4}}),
              Device(kOff, "198.18.1.12",
                     {{"lab_address", "198.18.1.12"}, {"faults", {{"tcp", "no_answer"}}}}),
              Device(kElsewhere, "198.18.1.13", {{"lab_address", "198.18.1.13"}})}}};
        std::string error;
        ASSERT_TRUE(lab_.Start({fleet.dump()}, &error)) << error;
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        KSMacSetDefaultNicIndex(-1);

        settings_.enableLogging = 1;
        log_.SetFileName(Data() / "KSPLog.ksl");
        model_.SetServices(&prompter_, &log_, &settings_);
        files_ = std::make_unique<SessionFiles>(Data());
        // `services_` holds references to the members above it. It is declared last, so it is
        // destroyed first and never outlives them.
        services_ = std::make_unique<ModelServices>(ModelServices{model_, log_, settings_, link_, secure_,
                                                                  prompter_, hub_, observer_, busy_, *files_,
                                                                  Data() / "KSPDefSes.kss"});
        // The starting states make the first cycle report a change for each device except "zef",
        // which is already on-line.
        Add("mac1", kMac1, "198.18.1.20", kDetectionMac, kStatusNew, "VRX-4P (DB9)");
        Add("zef", kZef, "198.18.1.21", kDetectionMac, kStatusOnLine, "ZEF-1P");
        Add("tcp", kTcp, "198.18.1.10", kDetectionTcp, kStatusOffLine, "VRX-4P (DB9)");
        Add("sec", kSecured, "198.18.1.11", kDetectionTcp, kStatusOffLine, "JX-16P (DB9)", 0x04);
        Add("off", kOff, "198.18.1.12", kDetectionTcp, kStatusOnLineTcp, "VRX-4P (DB9)");
        // "other" keeps a MAC that no simulated device has, while `kElsewhere` answers at its
        // address, so its first cycle reports a mismatch.
        Add("other", "00:C0:4E:07:10:99", "198.18.1.13", kDetectionTcp, kStatusOffLine, "VRX-4P (DB9)");
    }

    // The entry copies the simulator's mask, gateway and software. A cycle therefore logs only the
    // fields a test changes, not differences left over from setup.
    void Add(const char* name, const char* mac, const char* ip, int32_t detection, int32_t status,
             const char* modelName, uint8_t security = 0) {
        UIEntry e;
        e.name = name;
        e.macAddress = mac;
        e.ipAddress = ip;
        e.subnetMask = "255.255.255.0";
        e.gateway = "198.18.1.1";
        e.software = "Ravelink 3.07 05/12";
        e.model = modelName;
        e.detection = detection;
        e.status = status;
        e.security = security;
        e.parent = "ROOT";
        ASSERT_TRUE(model_.AddDevice(e));
    }

    // One cycle from the lab's host namespace (where the devices' addresses are routed).
    Strings Cycle() {
        // Only this cycle's events are kept, so each expected list holds one cycle's lines.
        observer_.events.clear();
        // A new `Poller` is built for each cycle. The quiet-then-off-line count for "zef" must
        // therefore live in the entry's status.
        lab_.RunInHost([&] { Poller(*services_).PollCycle(); });
        return observer_.Logged();
    }
    int32_t Status(const char* name) { return model_.Entry(model_.IndexOfName(name)).status; }
    void Set(const char* mac, const json& fields) {
        // The change is made in the running simulator and must be acknowledged with "ok".
        ASSERT_TRUE(lab_.Control(0, {{"op", "set"}, {"mac", mac}, {"device", fields}}).value("ok", false));
    }
    // Returns what the simulator counted for a device, such as resets and TLS handshakes.
    json Received(const char* mac) { return lab_.Control(0, {{"op", "received"}, {"mac", mac}})["received"]; }

    labtest::Lab lab_;
    ConsoleSettings settings_;
    EventLog log_;
    CUIStruct model_;
    LibraryDeviceLink link_{LinkedKsLibFunctions()};
    web::SecureAdminClient secureClient_;
    SecureLinkOver<web::SecureAdminClient> secure_{secureClient_};
    platform::RecordingPrompter prompter_;
    testing::RecordingHub hub_;
    testing::RecordingObserver observer_;
    BusyFlag busy_;
    std::unique_ptr<SessionFiles> files_;
    std::unique_ptr<ModelServices> services_;
};

TEST_F(PollLab, MixedSessionOverSeveralCycles) {
    EXPECT_EQ(Cycle(), (Strings{
                           "Status of device \"mac1\" changed to \"ON-LINE\"",
                           "Status of device \"tcp\" changed to \"ON-LINE (TCP)\"",
                           "Status of device \"sec\" changed to \"ON-LINE (TCP / Secured)\"",
                           "Status of device \"off\" changed to \"OFF-LINE\"",
                           "MAC and IP address of device \"other\" don't match",
                       }));
    EXPECT_EQ(Status("sec"), kStatusOnLineTcpSecured);
    // The secured device was asked over TLS in this cycle: exactly one handshake.
    EXPECT_EQ(Received(kSecured)["tcp"].value("tls_handshakes", 0), 1);

    // The wireless device stops answering, another's software and one's address change.
    Set(kZef, {{"faults", {{"silent", true}}}});
    Set(kTcp, {{"software", "Ravelink 3.08 01/13"}});
    Set(kMac1,
        {{"current_ip", {{"address", "198.18.1.30"}, {"mask", "255.255.255.0"}, {"gateway", "198.18.1.1"}}}});
    // "other" stays mismatched but is not reported again, and the silent "zef" only turns quiet
    // without a line.
    EXPECT_EQ(Cycle(), (Strings{
                           "IP address of device \"mac1\" changed to \"198.18.1.30\"",
                           "Software on device \"tcp\" changed to \"Ravelink 3.08 01/13\"",
                       }));
    EXPECT_EQ(Status("zef"), kStatusOnLineQuiet);
    EXPECT_EQ(Status("other"), kStatusMacMismatch);

    // A second silent cycle in a row takes "zef" off-line.
    EXPECT_EQ(Cycle(), Strings{"Status of device \"zef\" changed to \"OFF-LINE\""});

    Set(kZef, {{"faults", {{"silent", false}}}});
    EXPECT_EQ(Cycle(), Strings{"Status of device \"zef\" changed to \"ON-LINE\""});
}

TEST_F(PollLab, RebootOverMacTcpAndTls) {
    DeviceOperations ops(*services_);
    bool mac = false, tcp = false, tls = false;
    // Every reboot runs in the host namespace, where the devices' addresses are reachable.
    lab_.RunInHost([&] {
        mac = ops.RebootDevice("mac1");
        tcp = ops.RebootDevice("tcp");
        tls = ops.RebootDevice("sec");
    });
    EXPECT_TRUE(mac);
    EXPECT_TRUE(tcp);
    EXPECT_TRUE(tls);
    // "mac1" was reset through the MAC path, counted at the top level. "tcp" and "sec" were reset
    // over TCP, and "sec" also through one TLS handshake.
    EXPECT_EQ(Received(kMac1).value("resets", 0), 1);
    EXPECT_EQ(Received(kTcp)["tcp"].value("resets", 0), 1);
    EXPECT_EQ(Received(kSecured)["tcp"].value("resets", 0), 1);
    EXPECT_EQ(Received(kSecured)["tcp"].value("tls_handshakes", 0), 1);
    // Only "mac1" is checked for the rebooting status.
    EXPECT_EQ(Status("mac1"), kStatusRebooting);
    EXPECT_EQ(observer_.Logged(), (Strings{"Device \"mac1\" is rebooting", "Device \"tcp\" is rebooting",
                                           "Device \"sec\" is rebooting"}));
}

}  // namespace
}  // namespace ks::model
