// ksctl's session-changing commands against an owner of the default session: refused with one line while a
// console owns it, done once it has gone; a command that only reads goes on as before.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "model/session_lock.h"
#include "platform/process.h"
#include "test_env.h"

namespace ksctl {
namespace {

using ks::model::SessionLock;
using ks::model::SessionOwner;

class SessionOwnerTest : public ks::model::testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        setenv("KSDRV_SOCKET", (root_ / "no-frame-service").c_str(), 1);
    }
    static ks::platform::ProcessResult Ksctl(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), KS_KSCTL);
        return ks::platform::RunAndWait(arguments);
    }
    std::filesystem::path Session() const { return Data() / "KSPDefSes.kss"; }
};

TEST_F(SessionOwnerTest, AddDeviceIsRefusedWhileAConsoleOwnsTheSessionAndDoneAfter) {
    const std::vector<std::string> addDevice = {"session", "add-device", "--name",
                                                "Press",   "--mac",      "00:C0:4E:07:00:01"};
    ASSERT_EQ(Ksctl({"session", "add-folder", "ROOT", "Plant"}).exitCode, 0);
    auto console = SessionLock::Acquire(Session(), SessionOwner{"ksplus", 4321, SessionOwner::Kind::Console});
    ASSERT_TRUE(console.lock);
    const auto refused = Ksctl(addDevice);
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_EQ(
        refused.output,
        "ksctl: the default session is in use by ksplus (pid 4321): make the change in the console, or use "
        "--session FILE\n");
    // Reading and another session file are not the owner's business.
    const auto shown = Ksctl({"session", "show"});
    EXPECT_EQ(shown.exitCode, 0);
    EXPECT_NE(shown.output.find("Plant"), std::string::npos);
    EXPECT_EQ(shown.output.find("Press"), std::string::npos);
    EXPECT_EQ(
        Ksctl({"session", "add-folder", "ROOT", "Line", "--session", (root_ / "mine.kss").string()}).exitCode,
        0);

    console.lock.reset();
    const auto done = Ksctl(addDevice);
    EXPECT_EQ(done.exitCode, 0) << done.output;
    EXPECT_TRUE(std::filesystem::exists(Session()));
    EXPECT_NE(Ksctl({"session", "show"}).output.find("Press"), std::string::npos);
}

}  // namespace
}  // namespace ksctl
