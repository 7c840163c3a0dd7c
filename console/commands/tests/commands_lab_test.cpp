// The commands end to end: ksctl over the real library, frame service and simulated devices in a lab.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"
#include "model/session_file.h"
#include "model/ui_struct.h"
#include "test_env.h"

namespace ks::commands {
namespace {

using nlohmann::json;

// Two known models and a device whose MAC prefix is in no model row.
const char* kFleet = R"({"devices": [
    {"mac": "00:C0:4E:12:00:01", "software": "Streamhold 3.12", "lab_address": "198.18.1.10",
     "ip": {"address": "198.18.1.10", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:08:00:02", "software": "Ravelink 3.09", "security": 4, "lab_address": "198.18.1.11",
     "ip": {"address": "198.18.1.11", "mask": "255.255.255.0", "gateway": "198.18.1.1"}},
    {"mac": "00:C0:4E:7F:00:03", "software": "Ravelink 3.09", "lab_address": "198.18.1.12",
     "ip": {"address": "198.18.1.12", "mask": "255.255.255.0", "gateway": "198.18.1.1"}}]})";

class CommandsLab : public model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        if (auto reason = labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        TempFolderTest::SetUp();
        std::string error;
        ASSERT_TRUE(lab_.Start({kFleet}, &error)) << error;
        setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        setenv("KSDRV_START_COMMAND", "true", 1);
    }
    void TearDown() override {
        lab_.Stop();
        TempFolderTest::TearDown();
    }

    int Ksctl(std::vector<std::string> args, std::string* output) {
        std::vector<std::string> argv = {"ip", "netns", "exec", lab_.hostNamespace(), KS_KSCTL};
        argv.insert(argv.end(), args.begin(), args.end());
        return labtest::RunCommand(argv, output);
    }
    // The session file as the console reads it.
    std::vector<model::UIEntry> Load(const std::filesystem::path& file) {
        model::CUIStruct loaded;
        EXPECT_TRUE(model::SessionFiles().LoadSession(loaded, file)) << file;
        return loaded.LiveEntries();
    }
    static const model::UIEntry* Find(const std::vector<model::UIEntry>& entries, std::string_view name) {
        for (const auto& e : entries) {
            if (e.name == name) {
                return &e;
            }
        }
        return nullptr;
    }

    labtest::Lab lab_;
};

// A session that knows one device: the scan adds the other known model into "Scan Results", never the
// unknown prefix, and leaves the known device where it was.
TEST_F(CommandsLab, ScanAddsNewDevicesIntoScanResults) {
    const auto session = root_ / "plant.kss";
    {
        model::CUIStruct start;
        ASSERT_TRUE(start.CreateFolder("ROOT", "Plant"));
        model::UIEntry known;
        known.name = "Press";
        known.macAddress = "00:C0:4E:12:00:01";
        known.parent = "Plant";
        known.isFolder = 0;
        known.inUse = 1;
        ASSERT_TRUE(start.AddDevice(known));
        ASSERT_TRUE(model::SessionFiles().SaveSession(start, session, false));
    }
    std::string output;
    ASSERT_EQ(Ksctl({"scan", "--add", "--yes", "--session", session.string()}, &output), 0) << output;
    EXPECT_NE(output.find("added \"Device 08:00:02\" to \"Scan Results\""), std::string::npos) << output;
    EXPECT_NE(output.find("3 devices found, 1 new"), std::string::npos) << output;

    const auto entries = Load(session);
    ASSERT_NE(Find(entries, "Scan Results"), nullptr);
    const model::UIEntry* added = Find(entries, "Device 08:00:02");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->parent, "Scan Results");
    EXPECT_EQ(added->model, "VRX-8P (DB9)");
    EXPECT_EQ(added->ipAddress, "198.18.1.11");
    EXPECT_EQ(added->status, model::kStatusOnLineSecured);
    EXPECT_EQ(Find(entries, "Device 7F:00:03"), nullptr);
    const model::UIEntry* press = Find(entries, "Press");
    ASSERT_NE(press, nullptr);
    EXPECT_EQ(press->parent, "Plant");
    EXPECT_EQ(press->software, "Streamhold 3.12");  // merged from the scan
    EXPECT_EQ(entries.size(), 4u);
}

// Every device known already (the default session): the folder made for the scan goes again.
TEST_F(CommandsLab, ScanOfKnownDevicesLeavesTheSessionAsItWas) {
    std::string output;
    ASSERT_EQ(Ksctl({"scan", "--add", "--yes"}, &output), 0) << output;
    ASSERT_EQ(Ksctl({"session", "move", "Device 12:00:01", "ROOT"}, &output), 0) << output;
    ASSERT_EQ(Ksctl({"session", "move", "Device 08:00:02", "ROOT"}, &output), 0) << output;
    ASSERT_EQ(Ksctl({"session", "delete", "Scan Results"}, &output), 0) << output;

    ASSERT_EQ(Ksctl({"scan", "--add", "--yes"}, &output), 0) << output;
    EXPECT_NE(output.find("3 devices found, 0 new"), std::string::npos) << output;
    const auto entries = Load(Data() / "KSPDefSes.kss");
    EXPECT_EQ(Find(entries, "Scan Results"), nullptr);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].parent, "ROOT");
}

// The frame service is not there: the long notice, exit status 1, and the session file untouched.
TEST_F(CommandsLab, ScanWithTheDriverSilentSavesNothing) {
    std::string output;
    setenv("KSDRV_SOCKET", (root_ / "no-ksdrv.sock").c_str(), 1);
    EXPECT_EQ(Ksctl({"scan", "--add", "--yes"}, &output), 1) << output;
    EXPECT_NE(output.find("Experiencing difficulty communicating with Protocol Driver!"), std::string::npos)
        << output;
    EXPECT_FALSE(std::filesystem::exists(Data() / "KSPDefSes.kss"));
}

}  // namespace
}  // namespace ks::commands
