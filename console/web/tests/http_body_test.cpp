#include "web/http_body.h"

#include <gtest/gtest.h>

namespace ks::web {
namespace {

TEST(HttpReplyText, RemovesTagsAndLineBreaks) {
    struct Case {
        const char* body;
        const char* text;
    };
    const Case cases[] = {
        {"<html>\nOK</html>", "OK"},
        {"<html>\r\nOK</html>\r\n", "OK"},
        {"A,\"1\"\nB,\"2\"\n", "A,\"1\"B,\"2\""},
        {"<html>A<html>B</html></html>", "AB"},
        {"<HTML>kept</HTML>", "<HTML>kept</HTML>"},  // the tags are removed as written, case and all
        {"<ht<html>ml>", "<html>"},                  // one pass: a tag formed by a removal stays
        {"a\rb\n", "a\rb"},                          // a lone carriage return is text
        {"\n\n\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(HttpReplyText(c.body), c.text);
    }
}

TEST(HttpReplyText, ChunksMaySplitTagsAndLineBreaks) {
    const std::string body = "<html>\r\nKEY,\"x\"</html>\r\n<html>END";
    for (std::size_t split = 0; split <= body.size(); ++split) {
        HttpBodyText text;
        text.Append(std::string_view(body).substr(0, split));
        text.Append(std::string_view(body).substr(split));
        EXPECT_EQ(text.Finish(), "KEY,\"x\"END") << "split at " << split;
    }
}

}  // namespace
}  // namespace ks::web
