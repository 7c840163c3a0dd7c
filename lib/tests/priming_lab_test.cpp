// The device cache is primed on demand: a process (the real libkslib.so, attached at load) that scans before
// it asks a device's identity sends no priming sweep, one that asks first primes once. Counted as ID queries
// at the simulated devices, through the real frame service on two segments.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "kslab/lab.h"

namespace {

using nlohmann::json;

constexpr char kAsked[] = "00:C0:4E:07:10:01";  // on the second segment
constexpr char kOther[] = "00:C0:4E:07:20:01";  // on the first

std::string Fleet(const char* mac) {
    return json{{"devices", {{{"mac", mac}, {"status", "application"}, {"software", "Ravelink 3.07"}}}}}
        .dump();
}

class PrimingLab : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = ks::labtest::LabSkipReason(); !reason.empty()) {
            GTEST_SKIP() << reason;
        }
        std::string error;
        ASSERT_TRUE(lab_.Start({Fleet(kOther), Fleet(kAsked)}, &error)) << error;
        ::setenv("KSDRV_SOCKET", lab_.socketPath().c_str(), 1);
        ::setenv("KSDRV_START_COMMAND", "true", 1);
        ::setenv("KSLIB_CONFLICT_DEVICE", "/nonexistent/zarnet", 1);
    }

    int IdQueries(std::size_t segment, const char* mac) {
        const json reply = lab_.Control(segment, {{"op", "received"}, {"mac", mac}});
        EXPECT_TRUE(reply.value("ok", false)) << reply.dump();
        return reply.value("received", json::object()).value("id_queries", -1);
    }

    ks::labtest::Lab lab_;
};

TEST_F(PrimingLab, PrimingSweepsRunOnlyWhenASearchNeedsThem) {
    const std::string info = std::string("info=") + kAsked;
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        int askedQueries;  // broadcasts and unicast queries the asked device saw
        int otherQueries;  // broadcasts only
    };
    const Case cases[] = {
        {"scan, then info: the scan filled the cache", {"scan", info}, 1 + 1, 1},
        {"info first: two priming sweeps, then the cached adapter", {info}, 2 + 1, 2},
        {"info twice: primed once", {info, info}, 2 + 2, 2},
        {"scan only", {"scan"}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (std::size_t segment = 0; segment < 2; ++segment) {
            ASSERT_TRUE(lab_.Control(segment, {{"op", "clear_received"}}).value("ok", false));
        }
        std::vector<std::string> argv = {KS_PRIMING_PROBE};
        argv.insert(argv.end(), c.steps.begin(), c.steps.end());
        std::string output;
        ASSERT_EQ(ks::labtest::RunCommand(argv, &output), 0) << output;
        EXPECT_EQ(IdQueries(1, kAsked), c.askedQueries) << output;
        EXPECT_EQ(IdQueries(0, kOther), c.otherQueries) << output;
    }
}

}  // namespace
