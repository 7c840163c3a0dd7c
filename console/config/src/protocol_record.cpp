/*
 * Converts the protocol section between its record form and the forms used on the wire, in files
 * and on the page. In record form each group is written "[name]," followed by comma-separated
 * entries. Group names and the text of single groups can be pulled out, and a record can be cut
 * down to a chosen list of groups.
 */
#include "config/protocol_record.h"

#include "text_replace.h"

namespace ks::config {

using detail::ReplaceAll;

std::string ProtocolSectionFromReply(std::string_view reply) {
    // A comma after each "]" turns "[G] a, b" into "[G], a, b", which the loop then tightens to
    // "[G],a,b".
    std::string text = ReplaceAll(reply, "]", "],");
    // Runs of blanks after a comma shrink one pass at a time until none is left.
    while (text.find(", ") != std::string::npos) {
        text = ReplaceAll(text, ", ", ",");
    }
    return text;
}

std::vector<std::string> ProtocolGroupNames(std::string_view record) {
    std::vector<std::string> names;
    // Collects the text between each "[" and the next "]"; an unclosed "[" ends the scan.
    for (std::size_t open = record.find('['); open != std::string_view::npos;
         open = record.find('[', open + 1)) {
        const std::size_t close = record.find(']', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        names.emplace_back(record.substr(open + 1, close - open - 1));
    }
    return names;
}

std::string ProtocolGroupText(std::string_view record, std::string_view group) {
    const std::string header = "[" + std::string(group) + "],";
    const std::size_t at = record.find(header);
    if (at == std::string_view::npos) {
        return {};
    }
    const std::size_t start = at + header.size();
    const std::size_t end = record.find('[', start);
    // Runs to the next "[" or to the record's end; a missing group gives an empty string.
    return std::string(record.substr(start, end == std::string_view::npos ? end : end - start));
}

std::string ProtocolRecordOfGroups(std::string_view record, const std::vector<std::string>& groups) {
    std::string out;
    for (const std::string& group : groups) {
        // Groups keep the order of the list, absent ones are skipped, and a name listed twice is
        // copied twice.
        if (record.find("[" + group + "],") == std::string_view::npos) {
            continue;
        }
        out += "[" + group + "],";
        out += ProtocolGroupText(record, group);
    }
    return out;
}

std::string ProtocolWireForm(std::string_view record) {
    // Undoes ProtocolFileText, so "***G***,a," becomes "[G],a,".
    return ReplaceAll(ReplaceAll(record, "***,", "],"), "***", "[");
}

std::string ProtocolFileText(std::string_view record) {
    // "[G],a" becomes "***G***" and "a" on separate CRLF-ended lines.
    return ReplaceAll(ReplaceAll(ReplaceAll(record, "[", "***"), "]", "***"), ",", "\r\n");
}

std::string ProtocolRecordFromFileLines(const std::vector<std::string>& lines) {
    // Every line gets a trailing comma, the last one included, before the markers turn back into
    // brackets.
    std::string joined;
    for (const std::string& line : lines) {
        joined += line;
        joined += ',';
    }
    return ProtocolWireForm(joined);
}

std::string ProtocolPageText(std::string_view record) {
    // "[G],a,b" becomes a leading CRLF followed by "[G]", "a" and "b" lines.
    // ProtocolRecordFromPageText reverses this, removing the break before "[" first so it doesn't
    // turn into a comma.
    return ReplaceAll(ReplaceAll(record, "[", "\r\n["), ",", "\r\n");
}

std::string ProtocolRecordFromPageText(std::string_view text) {
    return ReplaceAll(ReplaceAll(text, "\r\n[", "["), "\r\n", ",");
}

}  // namespace ks::config
