#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/profile.h"
#include "temp_dir.h"

namespace ks::platform {
namespace {

// Like the event log's writers on the GUI, poll and window threads: appends, in-place updates, rewrites and
// reads of one file at once. Nothing may be lost and the file must parse to the same result afterwards.
TEST(ProfileThreads, ConcurrentWritersAndReadersLoseNothing) {
    ForgetProfileCache();
    testing::TempDir dir;
    const auto file = dir.path() / "log.ksl";
    constexpr int kThreads = 4;
    constexpr int kEvents = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const std::string own = "Thread" + std::to_string(t);
            for (int i = 1; i <= kEvents; ++i) {
                // Appends to whichever section is last, in-place updates of a same-length counter, and
                // rewrites when a section other than the last grows.
                EXPECT_TRUE(WriteProfileString(file, "Events", own + " Event" + std::to_string(i), "entry"));
                char count[8];
                std::snprintf(count, sizeof count, "%05d", i);
                EXPECT_TRUE(WriteProfileString(file, own, "Count", count));
                EXPECT_EQ(ReadProfileInt(file, own, "Count", -1), i);
                ReadProfileSection(file, "Events");
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(ReadProfileSection(file, "Events").size(), std::size_t{kThreads * kEvents});
        for (int t = 0; t < kThreads; ++t) {
            const std::string own = "Thread" + std::to_string(t);
            EXPECT_EQ(ReadProfileInt(file, own, "Count", -1), kEvents);
            for (int i = 1; i <= kEvents; ++i) {
                EXPECT_TRUE(ProfileHasKey(file, "Events", own + " Event" + std::to_string(i)));
            }
        }
        ForgetProfileCache();
    }
}

}  // namespace
}  // namespace ks::platform
