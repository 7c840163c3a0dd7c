/*
 * Drives an EventLog and a CUIStruct from several threads at once. It then checks that no logged
 * event was lost and that call sequences run under a held model lock saw no interleaving.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "model/event_log.h"
#include "model/session_file.h"
#include "model/ui_struct.h"
#include "platform/profile.h"
#include "test_env.h"

namespace ks::model {
namespace {

class ConcurrencyTest : public testing::TempFolderTest {};

// Four threads each log 50 events, so the count key must reach 200, and the 200 numbered entries
// must hold 200 distinct texts: no two writers took the same number.
TEST_F(ConcurrencyTest, LogEventFromSeveralThreadsLosesNothing) {
    EventLog log;
    const auto file = Data() / "KSPLog.ksl";
    log.SetFileName(file);
    constexpr int kThreads = 4;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                if (!log.LogEvent(t % 2 == 0,
                                  "thread " + std::to_string(t) + " event " + std::to_string(i))) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(platform::ReadProfileInt(file, "Events", "Events Count", 0), kThreads * kEach);
    std::set<std::string> texts;
    for (int n = 1; n <= kThreads * kEach; ++n) {
        const std::string entry = platform::ReadProfileString(file, "Events", EventKey(n), "", 300);
        // The text after the tab-and-spaces separator is the message itself, which is unique for
        // each event.
        texts.insert(entry.substr(entry.find("\t  ") + 3));
    }
    EXPECT_EQ(texts.size(), static_cast<std::size_t>(kThreads * kEach));
}

// The poll worker, the GUI thread and a configuration window's worker at once; a held lock makes a sequence
// of calls one step for the others.
TEST_F(ConcurrencyTest, ModelUpdatesFromSeveralThreads) {
    CUIStruct model;
    // One folder F holding 20 devices, each with its own address.
    ASSERT_TRUE(model.CreateFolder("ROOT", "F"));
    for (int i = 0; i < 20; ++i) {
        UIEntry d;
        d.name = "d" + std::to_string(i);
        d.parent = "F";
        d.ipAddress = "198.18.0." + std::to_string(i + 1);
        ASSERT_TRUE(model.AddDevice(d));
    }
    std::atomic<bool> stop{false};
    std::atomic<int> brokenSequences{0};
    std::thread poller([&] {
        for (int round = 0; round < 200; ++round) {
            for (int i = 0; i < 20; ++i) {
                model.SetStatus("d" + std::to_string(i), round % 2 ? kStatusOnLine : kStatusOffLine);
            }
            model.RecountFolders();
        }
    });
    std::thread gui([&] {
        for (int round = 0; round < 200; ++round) {
            UIEntry d;
            d.name = "temp";
            d.parent = "F";
            model.AddDevice(d);
            // AddDevice runs unlocked, but the lookup and the removal happen under one hold, so
            // the folder count never sees temp half removed.
            auto lock = model.Hold();
            const int index = model.IndexOfName("temp");
            if (index >= 0) {
                model.Entry(index).inUse = 0;
                model.AdjustFolderCount("F", -1);
            }
        }
    });
    std::thread window([&] {
        SessionFiles files(Data());
        while (!stop.load()) {
            auto lock = model.Hold();
            // Within one hold, the count must not change, and d1's address, held by no other
            // entry, must stay free for d1.
            const int before = model.Count();
            const bool free = model.IsIpFree("d1", "198.18.0.2");
            model.MarkWindowOpen("d1");
            model.MarkWindowClosed("d1");
            if (model.Count() != before || !free) {
                ++brokenSequences;
            }
            lock.unlock();
            // The save reads the model with the lock released while the other threads keep
            // changing it.
            files.SaveSession(model, Data() / "s.kss", false);
        }
    });
    poller.join();
    gui.join();
    // The window thread loops until both of the other threads have finished.
    stop = true;
    window.join();
    EXPECT_EQ(brokenSequences.load(), 0);
    EXPECT_EQ(model.IndexOfName("temp"), -1);
    // F and its 20 devices, plus the slot temp reused each round, which stays counted as a freed
    // hole.
    EXPECT_EQ(model.Count(), 22);
}

}  // namespace
}  // namespace ks::model
