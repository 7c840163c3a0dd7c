// The table of exports against the header and the version script: a line with a wrong signature does not
// compile, and the script must export exactly the table's names.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <type_traits>

#include "kslib_exports.h"

namespace {

#define KS_CHECK_SIGNATURE(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    static_assert(std::is_same_v<decltype(&Export), Return(*) Parameters>, #Export);
KSLIB_EXPORTS(KS_CHECK_SIGNATURE)
#undef KS_CHECK_SIGNATURE

TEST(ExportsTest, VersionScriptExportsExactlyTheTable) {
    std::set<std::string> table;
#define KS_NAME(Return, Export, Method, Parameters, Arguments, Failure, Calls) table.insert(#Export);
    KSLIB_EXPORTS(KS_NAME)
#undef KS_NAME

    std::ifstream script(KSLIB_MAP_FILE);
    ASSERT_TRUE(script) << KSLIB_MAP_FILE;
    std::set<std::string> exported;
    const std::regex name(R"(^\s*(KS\w+);\s*$)");
    for (std::string line; std::getline(script, line);) {
        if (std::smatch m; std::regex_match(line, m, name)) {
            exported.insert(m[1]);
        }
    }
    EXPECT_EQ(exported, table);
    EXPECT_EQ(table.size(), 15u);
}

}  // namespace
