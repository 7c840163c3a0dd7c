// A helper process that ends badly fails the test that ran it, with its log: a crash or a sanitizer report
// inside ksdevsim or ksdrvd is a test failure, not a line nobody reads.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kslab/lab.h"

namespace ks::labtest {
namespace {

struct Ending {
    const char* how;
    const char* failure;  // empty: the helper ended well and nothing fails
};

class LabHelpers : public ::testing::TestWithParam<Ending> {
  protected:
    void SetUp() override {
        if (auto reason = LabSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
    }
    void TearDown() override { unsetenv("KS_ENDING_HELPER"); }
};

TEST_P(LabHelpers, AHelperThatEndsBadlyFailsTheTest) {
    const Ending ending = GetParam();
    if (std::string(ending.how) == "leak") {
#if !defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "a leak is only reported in a LeakSanitizer build";
#endif
    }
    setenv("KS_ENDING_HELPER", ending.how, 1);
    LabOptions options;
    options.ksdrvd = KS_ENDING_HELPER_PATH;
    Lab lab(options);
    std::string error;
    ASSERT_TRUE(lab.Start({}, &error)) << error;
    if (*ending.failure)
        EXPECT_NONFATAL_FAILURE(lab.Stop(), ending.failure);
    else
        lab.Stop();
}

INSTANTIATE_TEST_SUITE_P(Endings, LabHelpers,
                         ::testing::Values(Ending{"clean", ""}, Ending{"fail", "ksdrvd exited with status 3"},
                                           Ending{"crash", "ksdrvd was killed by signal"},
                                           Ending{"leak", "ksdrvd ended with a sanitizer report"}),
                         [](const auto& test) { return std::string(test.param.how); });

}  // namespace
}  // namespace ks::labtest
