/*
 * Turns a reply body, possibly arriving in chunks, into one text: lines are joined with no
 * separator, one trailing carriage return is dropped from each, and "<html>" and "</html>" are
 * removed, with case compared exactly. Append buffers an unfinished line in partialLine_ until its
 * newline arrives; Finish adds that last line and moves text_ out.
 */
#include "web/http_body.h"

namespace ks::web {

namespace {

// One pass, as a text replace does: removing a tag does not join its neighbours into a new one that is
// removed.
void RemoveAll(std::string& line, std::string_view tag) {
    std::string kept;
    std::size_t from = 0;
    for (auto at = line.find(tag); at != std::string::npos; at = line.find(tag, from)) {
        kept.append(line, from, at - from);
        from = at + tag.size();
    }
    if (from == 0) {
        return;
    }
    kept.append(line, from);
    line = std::move(kept);
}

}  // namespace

// A line or tag split across chunks is rebuilt before it is handled: "ab" then "c\r\nd" adds "abc"
// and keeps "d" waiting.
void HttpBodyText::Append(std::string_view chunk) {
    for (auto end = chunk.find('\n'); end != std::string_view::npos; end = chunk.find('\n')) {
        partialLine_.append(chunk.substr(0, end));
        AddLine(partialLine_);
        partialLine_.clear();
        chunk.remove_prefix(end + 1);
    }
    partialLine_.append(chunk);
}

std::string HttpBodyText::Finish() {
    if (!partialLine_.empty()) {
        AddLine(partialLine_);
        partialLine_.clear();
    }
    return std::move(text_);
}

void HttpBodyText::AddLine(std::string_view line) {
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    std::string kept(line);
    RemoveAll(kept, "<html>");
    RemoveAll(kept, "</html>");
    text_ += kept;
}

std::string HttpReplyText(std::string_view body) {
    HttpBodyText text;
    text.Append(body);
    return text.Finish();
}

}  // namespace ks::web
