/*
 * Tests DeviceOperations and CheckNewDevice against the model, fake link, observer, prompter and
 * hub that testing::ServicesTest supplies. Each test seeds the model with AddDevice or
 * CreateFolder and calls one operation. It then checks three things: the link calls that were
 * recorded, the status or parent the model now holds, and the log lines the observer captured.
 * DeleteTest builds a fixed tree and writes one note per MAC into a profile file, so the effect of
 * a deletion on the notes can be read back. NewDeviceTest covers the order of the validation
 * checks and the entry built for local and remote devices.
 */
#include "model/device_ops.h"

#include <gtest/gtest.h>

#include "fake_link.h"
#include "model/new_device.h"
#include "platform/profile.h"

namespace ks::model {
namespace {

using Strings = std::vector<std::string>;

// Three distinct MACs keep devices from clashing in the MAC duplicate check; kMacA also appears in
// the expected "mac reset" call text.
constexpr char kMacA[] = "00:C0:4E:07:00:01";
constexpr char kMacB[] = "00:C0:4E:07:00:02";
constexpr char kMacC[] = "00:C0:4E:07:00:03";

class DeviceOpsTest : public testing::ServicesTest {
  protected:
    // Builds DeviceOperations on first use, after the fixture's services exist, and reuses that
    // one instance for every later call in the same test.
    DeviceOperations& ops() {
        if (!ops_) {
            ops_ = std::make_unique<DeviceOperations>(*services);
        }
        return *ops_;
    }
    std::unique_ptr<DeviceOperations> ops_;
};

// Each case rebuilds the model with device A and checks which reset the link saw, the status A
// ends in and the single log line.
TEST_F(DeviceOpsTest, RebootPicksThePathAndSetsTheStatus) {
    struct Case {
        const char* what;
        int32_t detection;
        const char* ip;
        uint8_t security;
        // When set, a second device B takes the same address as A, which must make the reboot
        // refuse.
        bool shareIp;
        bool ok;
        // The exact link calls expected; empty means the operation must give up before touching
        // the link.
        Strings calls;
    };
    const Case cases[] = {
        {"MAC reset", kDetectionMac, "198.18.0.10", 0x04, false, true, {"mac reset 00:C0:4E:07:00:01"}},
        {"TCP reset", kDetectionTcp, "198.18.0.10", 0, false, true, {"tcp reset 198.18.0.10"}},
        {"TLS reset", kDetectionTcp, "198.18.0.10", 0x04, false, true, {"tls reset 198.18.0.10"}},
        {"plain reset of a secured device",
         kDetectionTcp,
         "198.18.0.10",
         0x0C,
         false,
         true,
         {"tcp reset 198.18.0.10"}},
        {"no address", kDetectionTcp, "0.0.0.0", 0, false, false, {}},
        {"broadcast address", kDetectionTcp, "255.255.255.255", 0, false, false, {}},
        {"empty address", kDetectionTcp, "", 0, false, false, {}},
        {"shared address", kDetectionTcp, "198.18.0.10", 0, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing the model, the recorded calls and the observer events for each case keeps one
        // case's leftovers out of the next.
        model.Clear();
        link.calls.clear();
        observer.events.clear();
        AddDevice("A", kMacA, c.ip, c.detection, kStatusOnLine, "VRX-4P (DB9)", c.security);
        if (c.shareIp) {
            AddDevice("B", kMacB, c.ip, kDetectionMac, kStatusOnLine);
        }
        EXPECT_EQ(ops().RebootDevice("A"), c.ok);
        EXPECT_EQ(link.Calls(), c.calls);
        // A status is written on both outcomes: rebooting on success, reboot-failed on any
        // refusal.
        EXPECT_EQ(Dev("A").status, c.ok ? kStatusRebooting : kStatusRebootFailed);
        EXPECT_EQ(observer.Logged(),
                  Strings{c.ok ? "Device \"A\" is rebooting" : "Device \"A\" failed to reboot"});
    }
}

// resetStatus makes the plain reset fail and secureResetResult 0 makes the secured one fail, so
// both devices end as failed; an unknown name just returns false.
TEST_F(DeviceOpsTest, RebootFailuresOfTheLinkAreReported) {
    AddDevice("A", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLine);
    AddDevice("S", kMacB, "198.18.0.11", kDetectionTcp, kStatusOnLineTcpSecured, "VRX-4P (DB9)", 0x04);
    link.resetStatus = KS_STATUS_UNSUCCESSFUL;
    link.secureResetResult = 0;
    EXPECT_FALSE(ops().RebootDevice("A"));
    EXPECT_FALSE(ops().RebootDevice("S"));
    EXPECT_EQ(Dev("A").status, kStatusRebootFailed);
    EXPECT_EQ(Dev("S").status, kStatusRebootFailed);
    EXPECT_FALSE(ops().RebootDevice("missing"));
}

// A TCP-detected device still gets its IP settings through the MAC path. A refused send returns
// false and logs the refusal, but it leaves the device's status as it was.
TEST_F(DeviceOpsTest, SendIpSettingsAlwaysGoesOverMac) {
    AddDevice("T", kMacA, "198.18.2.3", kDetectionTcp, kStatusOnLineTcp);
    EXPECT_TRUE(ops().SendIpSettings("T"));
    ASSERT_EQ(link.ipSettingsSent.size(), 1u);
    const KSIpInfo& sent = link.ipSettingsSent[0];
    EXPECT_EQ(FormatIp(sent.addr), "198.18.2.3");
    EXPECT_EQ(FormatIp(sent.mask), "255.255.254.0");
    EXPECT_EQ(FormatIp(sent.gate), "198.18.0.1");
    link.setIpStatus = KS_STATUS_UNSUCCESSFUL;
    EXPECT_FALSE(ops().SendIpSettings("T"));
    EXPECT_EQ(observer.Logged(), (Strings{"Device \"T\" accepted the new IP information",
                                          "Device \"T\" didn't accept the new IP information"}));
    EXPECT_EQ(Dev("T").status, kStatusOnLineTcp);
}

TEST_F(DeviceOpsTest, WebManagerUrl) {
    AddDevice("S", kMacA, "198.18.0.10", kDetectionTcp, kStatusOnLineTcpSecured);
    AddDevice("P", kMacB, "198.18.0.11", kDetectionTcp, kStatusOnLineTcp);
    AddDevice("N", kMacC, "0.0.0.0", kDetectionMac, kStatusOnLine);
    EXPECT_EQ(ops().WebManagerUrl("S", true), "HTTPS://198.18.0.10/home.asp");
    EXPECT_EQ(ops().WebManagerUrl("P", true), "HTTP://198.18.0.11/home.asp");
    EXPECT_EQ(ops().WebManagerUrl("N", true), "");
    EXPECT_TRUE(prompter.entries.empty());

    // N now shares P's address, so P's URL comes back empty. The bool decides whether the user is
    // warned: with false nothing is shown, with true exactly one warning appears.
    model.Entry(model.IndexOfName("N")).ipAddress = "198.18.0.11";
    EXPECT_EQ(ops().WebManagerUrl("P", false), "");
    EXPECT_TRUE(prompter.entries.empty());
    EXPECT_EQ(ops().WebManagerUrl("P", true), "");
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(prompter.entries[0].text, "Duplicate IP address detected !\t");
    EXPECT_EQ(prompter.entries[0].title, "Warning ...");
}

// Renaming folder F rewrites the parent of both its subfolder and its device. The hub is messaged
// only once the renamed device's window is marked open.
TEST_F(DeviceOpsTest, RenameRepointsChildrenAndTellsAnOpenWindow) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    ASSERT_TRUE(model.CreateFolder("F", "G"));
    UIEntry d;
    d.name = "D";
    d.parent = "F";
    d.isFolder = 0;
    ASSERT_TRUE(model.AddDevice(d));
    EXPECT_TRUE(ops().Rename("F", "F2"));
    EXPECT_EQ(Dev("G").parent, "F2");
    EXPECT_EQ(Dev("D").parent, "F2");
    EXPECT_TRUE(hub.messages.empty());

    ASSERT_TRUE(model.MarkWindowOpen("D"));
    EXPECT_TRUE(ops().Rename("D", "D2"));
    EXPECT_EQ(hub.messages, Strings{"Update the window name"});
    EXPECT_FALSE(ops().Rename("nothing", "x"));
}

// After D and then F move under G, F's item count drops to 0 and G's reads 1. Each move logs its
// own line, and the folder line mentions its contents.
TEST_F(DeviceOpsTest, MoveKeepsCountsAndLogs) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    ASSERT_TRUE(model.CreateFolder("ROOT", "G"));
    UIEntry d;
    d.name = "D";
    d.parent = "F";
    d.status = kStatusOnLine;
    ASSERT_TRUE(model.AddDevice(d));
    observer.events.clear();
    EXPECT_TRUE(ops().Move("G", "D"));
    EXPECT_TRUE(ops().Move("G", "F"));
    EXPECT_EQ(Dev("D").parent, "G");
    EXPECT_EQ(Dev("F").parent, "G");
    EXPECT_EQ(Dev("F").itemCount(), 0);
    EXPECT_EQ(Dev("G").itemCount(), 1);
    EXPECT_EQ(observer.Logged(false),
              (Strings{"Moving device \"D\" to folder \"G\"",
                       "Moving folder \"F\" and all of its contents to folder \"G\""}));
}

// Moving F onto itself, its child S or its grandchild T is refused, and so is moving S under T.
// Refusals change no parent and log nothing.
TEST_F(DeviceOpsTest, MoveRefusesAFolderIntoItselfOrBelow) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    ASSERT_TRUE(model.CreateFolder("F", "S"));
    ASSERT_TRUE(model.CreateFolder("S", "T"));
    observer.events.clear();
    for (const char* target : {"F", "S", "T"}) {
        EXPECT_FALSE(ops().Move(target, "F")) << target;
    }
    EXPECT_FALSE(ops().Move("T", "S"));
    EXPECT_EQ(Dev("F").parent, "ROOT");
    EXPECT_EQ(Dev("S").parent, "F");
    EXPECT_TRUE(observer.Logged(false).empty());
    // Out of the branch and up it are fine.
    EXPECT_TRUE(ops().Move("F", "T"));
    // Moving S to ROOT lifts it out of F, which is allowed because ROOT is not below S.
    EXPECT_TRUE(ops().Move("ROOT", "S"));
    EXPECT_EQ(Dev("S").parent, "ROOT");
}

class DeleteTest : public DeviceOpsTest {
  protected:
    // The tree is F holding a, S and b in that order of creation, and S holding c; the notes are
    // written before the event log is cleared.
    void SetUp() override {
        DeviceOpsTest::SetUp();
        // F holds devices a, b and folder S; S holds device c.
        ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
        Put("a", kMacA, "F");
        ASSERT_TRUE(model.CreateFolder("F", "S"));
        Put("b", kMacB, "F");
        Put("c", kMacC, "S");
        for (const char* mac : {kMacA, kMacB, kMacC}) {
            // Each MAC gets the value "note" so that a deletion's effect is visible. Note()
            // defaults to "missing", so an empty result means the value was emptied, not removed.
            ASSERT_TRUE(platform::WriteProfileString(Notes(), "Device Notes", mac, "note"));
        }
        observer.events.clear();
    }
    void Put(const char* name, const char* mac, const char* folder) {
        UIEntry d;
        d.name = name;
        d.macAddress = mac;
        d.parent = folder;
        d.status = kStatusOnLine;
        ASSERT_TRUE(model.AddDevice(d));
    }
    std::filesystem::path Notes() const { return Data() / "KSPDefSes.ksn"; }
    std::string Note(const char* mac) const {
        return platform::ReadProfileString(Notes(), "Device Notes", mac, "missing", 100);
    }
    // Counts the model's live entries, so a fully deleted tree gives 0.
    int Live() { return static_cast<int>(model.LiveEntries().size()); }
};

// Deleting a removes its entry, empties only its own note and lowers F's count from 2 to 1. Naming
// the wrong folder for c returns false.
TEST_F(DeleteTest, DeleteDeviceFreesTheSlotAndEmptiesItsNotes) {
    EXPECT_TRUE(ops().DeleteDevice("a", "F"));
    EXPECT_EQ(model.IndexOfName("a"), -1);
    EXPECT_EQ(Note(kMacA), "");
    EXPECT_EQ(Note(kMacB), "note");
    EXPECT_EQ(Dev("F").itemCount(), 1);
    EXPECT_EQ(observer.Logged(false), Strings{"Deleting device \"a\" from folder \"F\""});
    EXPECT_FALSE(ops().DeleteDevice("c", "F"));  // not in that folder
}

// With a's window open, the deletion is refused. The entry stays, one warning prompt is shown and
// the refusal is logged.
TEST_F(DeleteTest, OpenWindowRefusesDeletion) {
    ASSERT_TRUE(model.MarkWindowOpen("a"));
    EXPECT_FALSE(ops().DeleteDevice("a", "F"));
    EXPECT_NE(model.IndexOfName("a"), -1);
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(prompter.entries[0].text,
              "Device Configuration Window of this device is open.\t\nPlease close the window first.");
    EXPECT_EQ(prompter.entries[0].title, "WARNING !!!");
    EXPECT_EQ(observer.Logged(false), Strings{"Device \"a\" cannot be deleted; because its window was open"});
}

// The folder is logged before its contents, and S is emptied as soon as it is met among F's
// children, before b. This follows the creation order a, S, b.
TEST_F(DeleteTest, DeleteFolderIsDepthFirst) {
    EXPECT_TRUE(ops().DeleteFolder("F"));
    EXPECT_EQ(Live(), 0);
    EXPECT_EQ(observer.Logged(false), (Strings{
                                          "Deleting folder \"F\"",
                                          "Deleting device \"a\" from folder \"F\"",
                                          "Deleting folder \"S\"",
                                          "Deleting device \"c\" from folder \"S\"",
                                          "Deleting device \"b\" from folder \"F\"",
                                      }));
    EXPECT_EQ(Note(kMacC), "");
}

// With c's window open, c survives with its parent still S while S and F are removed. The walk
// still reports success and c's note is kept.
TEST_F(DeleteTest, RefusingDeviceDoesNotStopTheWalk) {
    ASSERT_TRUE(model.MarkWindowOpen("c"));
    EXPECT_TRUE(ops().DeleteFolder("F"));
    EXPECT_EQ(Live(), 1);
    EXPECT_EQ(Dev("c").parent, "S");  // its folder is gone: the views show it under "ROOT"
    EXPECT_FALSE(model.FolderExists("S"));
    EXPECT_EQ(Note(kMacC), "note");
}

// X's parent is Y and Y's parent is X. Deleting X must end and remove both while leaving F's
// branch alone; the return value is not checked here.
TEST_F(DeleteTest, FoldersNamingEachOtherEndTheWalk) {
    ASSERT_TRUE(model.CreateFolder("X", "Y"));  // Y's slot comes first
    ASSERT_TRUE(model.CreateFolder("Y", "X"));
    ops().DeleteFolder("X");
    EXPECT_FALSE(model.FolderExists("X"));
    EXPECT_FALSE(model.FolderExists("Y"));
    EXPECT_TRUE(model.FolderExists("F"));
}

class NewDeviceTest : public testing::ServicesTest {};

// Each input breaks one rule, and the title shows which check fired first; for example, name
// "used" with a free MAC yields "Duplicate Name".
TEST_F(NewDeviceTest, ChecksInOrder) {
    AddDevice("used", kMacA, "198.18.0.10", kDetectionMac, kStatusOnLine);
    struct Case {
        NewDeviceInput input;
        const char* title;
    };
    // Builds a local input in MAC mode; fields not set keep their defaults.
    auto byMac = [](std::string name, std::string mac) {
        NewDeviceInput in;
        in.name = name;
        in.local = true;
        in.macMode = true;
        in.mac = mac;
        return in;
    };
    // Builds a remote input from only a name and an address.
    auto byIp = [](std::string name, std::string ip) {
        NewDeviceInput in;
        in.name = name;
        in.ipAddress = ip;
        return in;
    };
    const Case cases[] = {
        {byMac("", kMacB), "Invalid Name"},
        {byMac("n", "00:C0:4E:07:00"), "Invalid MAC Address"},
        {byMac("n", "00:C0:4E:FF:00:01"), "Invalid MAC Address"},
        {byIp("n", "0.0.0.0"), "Invalid IP Address"},
        {byIp("n", "255.255.255.255"), "Invalid IP Address"},
        {byMac("used", kMacB), "Duplicate Name"},
        {byMac("n", kMacA), "Duplicate MAC address"},
        {byIp("n", "198.18.0.10"), "Duplicate IP address"},
    };
    for (const Case& c : cases) {
        const NewDeviceCheck check = CheckNewDevice(model, c.input);
        EXPECT_FALSE(check.ok);
        EXPECT_EQ(check.title, c.title);
    }
}

// A local MAC-mode input yields MAC detection, the "VRX-4P (DB9)" model, status new and ipState 0.
// A remote input yields TCP detection, model "Unknown" and ipState 2.
TEST_F(NewDeviceTest, LocalIsMacDetectionAndRemoteIsTcpDetection) {
    NewDeviceInput local;
    local.name = "L";
    local.local = true;
    local.macMode = true;
    local.mac = kMacA;
    local.folder = "F";
    const NewDeviceCheck l = CheckNewDevice(model, local);
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(l.entry.detection, kDetectionMac);
    EXPECT_EQ(l.entry.model, "VRX-4P (DB9)");
    EXPECT_EQ(l.entry.status, kStatusNew);
    EXPECT_EQ(l.entry.ipState, 0);

    NewDeviceInput remote;
    remote.name = "R";
    remote.mac = "00:C0:4E:";  // the field's start text: too short, stored empty
    remote.ipAddress = "198.18.4.4";
    const NewDeviceCheck r = CheckNewDevice(model, remote);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.entry.detection, kDetectionTcp);
    EXPECT_EQ(r.entry.macAddress, "");
    EXPECT_EQ(r.entry.model, "Unknown");
    EXPECT_EQ(r.entry.ipState, 2);
}

}  // namespace
}  // namespace ks::model
