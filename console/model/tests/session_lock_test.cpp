// The default session's owner lock between real processes.
#include "model/session_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "test_env.h"

namespace ks::model {
namespace {

using namespace std::chrono_literals;
using Kind = SessionOwner::Kind;

class SessionLockTest : public testing::TempFolderTest {
  protected:
    // Each test gets a fresh data folder from TempFolderTest, so this path never carries an owner
    // left by an earlier test.
    std::filesystem::path Session() const { return Data() / "KSPDefSes.kss"; }

    // A child that owns the session as `program` for `hold`, then ends; returns once it owns it.
    pid_t StartOwner(const std::string& program, Kind kind, std::chrono::milliseconds hold) {
        // The pipe carries one byte from child to parent: 1 when the child got the lock and 0 when
        // it did not, so the parent returns only after ownership is settled.
        int ready[2];
        if (pipe(ready) != 0) {
            return -1;
        }
        const pid_t pid = testing::StartChild([&] {
            // A 0ms wait makes the child try once and never wait for another owner.
            auto owned = SessionLock::Acquire(Session(), ThisProgram(program, kind), 0ms);
            const char byte = owned.lock ? 1 : 0;
            (void)!write(ready[1], &byte, 1);
            // The child keeps the lock for `hold`, then returns, and its exit ends its ownership.
            std::this_thread::sleep_for(hold);
            return owned.lock ? 0 : 1;
        });
        // The parent closes its own write end so that `read` returns 0 instead of blocking if the
        // child exits without writing.
        close(ready[1]);
        char byte = 0;
        const bool owned = read(ready[0], &byte, 1) == 1 && byte == 1;
        close(ready[0]);
        return owned ? pid : -1;
    }
};

TEST_F(SessionLockTest, OwnerTextRoundTrips) {
    const SessionOwner owner{"ksplus", 4242, Kind::Console};
    const auto parsed = SessionOwner::Parse(owner.Text());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->program, "ksplus");
    EXPECT_EQ(parsed->pid, 4242);
    EXPECT_EQ(parsed->kind, Kind::Console);
    for (const char* text : {"", "ksctl", "ksctl 12", "ksctl -3 command", "ksctl 12 daemon"}) {
        EXPECT_FALSE(SessionOwner::Parse(text)) << text;
    }
}

TEST_F(SessionLockTest, RefusalLineNamesTheOwnerAndWhatToDo) {
    EXPECT_EQ(SessionInUseLine(SessionOwner{"ksplus", 17, Kind::Console}),
              "the default session is in use by ksplus (pid 17): make the change in the console, or use "
              "--session FILE");
    EXPECT_EQ(
        SessionInUseLine(SessionOwner{"ksctl", 18, Kind::Command}),
        "the default session is in use by ksctl (pid 18): try again when it has ended, or use --session "
        "FILE");
}

// A console is refused at once; a command is waited for, up to the bound; an ended owner frees the session.
TEST_F(SessionLockTest, SecondOwnerIsRefusedOrWaitsByTheOwnersKind) {
    struct Case {
        const char* program;
        Kind kind;
        std::chrono::milliseconds hold;
        std::chrono::milliseconds wait;
        bool owned;
        std::chrono::milliseconds within;  // a generous bound on the time Acquire took
    };
    // Three cases. A console holding 3000ms refuses a 5000ms waiter within 1500ms, long before it
    // ends. A command holding 400ms is outlasted by a 10000ms wait, which then owns the session. A
    // command holding 5000ms makes a 600ms wait give up in under 3000ms.
    const Case cases[] = {
        {"ksplus", Kind::Console, 3000ms, 5000ms, false, 1500ms},
        {"ksctl", Kind::Command, 400ms, 10000ms, true, 5000ms},
        {"ksctl", Kind::Command, 5000ms, 600ms, false, 3000ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + " holding " + std::to_string(c.hold.count()) + " ms");
        const pid_t owner = StartOwner(c.program, c.kind, c.hold);
        ASSERT_GT(owner, 0);
        const auto started = std::chrono::steady_clock::now();
        // The second owner is always a ksctl command; only the first owner's kind and hold change.
        auto result = SessionLock::Acquire(Session(), ThisProgram("ksctl", Kind::Command), c.wait);
        const auto took = std::chrono::steady_clock::now() - started;
        EXPECT_EQ(result.lock != nullptr, c.owned);
        EXPECT_LT(took, c.within);
        if (!c.owned) {
            ASSERT_TRUE(result.holder);
            EXPECT_EQ(result.holder->program, c.program);
            EXPECT_EQ(result.holder->pid, owner);
        }
        // Any lock this process won is released before the owner is killed, so the last Acquire
        // depends only on the owner having ended.
        result.lock.reset();
        kill(owner, SIGKILL);  // an owner that ends however it ends frees the session
        testing::WaitChild(owner, 10s);
        // A 2000ms wait lets the killed owner's session come free before the check.
        EXPECT_TRUE(SessionLock::Acquire(Session(), ThisProgram("ksctl", Kind::Command), 2000ms).lock);
    }
}

}  // namespace
}  // namespace ks::model
