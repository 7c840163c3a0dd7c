// The settings of a protocol-firmware device: one "[GROUP]," section per settings group, followed by the
// group's parameters as opaque text. Also its forms in configuration files and on the protocol page.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ks::config {

// A group reply as stored: every "]" followed by a comma, every ", " reduced to ",".
std::string ProtocolSectionFromReply(std::string_view reply);

// The names between each "[" and the next "]", in order.
std::vector<std::string> ProtocolGroupNames(std::string_view record);

// The text after "[GROUP]," up to the next "[" or the end; empty when the group is absent.
std::string ProtocolGroupText(std::string_view record, std::string_view group);

// The sections of the named groups, in the order given, each "[GROUP]," and its text (absent groups left
// out).
std::string ProtocolRecordOfGroups(std::string_view record, const std::vector<std::string>& groups);

// The wire form of a record kept in file form: "***," becomes "]," and then "***" becomes "[".
std::string ProtocolWireForm(std::string_view record);

// The lines appended to a configuration file: "[" and "]" become "***" and "," a line break (CR LF).
std::string ProtocolFileText(std::string_view record);

// A record from the lines of a file's protocol section: each line followed by ",", then the wire form.
std::string ProtocolRecordFromFileLines(const std::vector<std::string>& lines);

// The protocol page's text: each "[" starts a line, each "," ends one (CR LF); and back again.
std::string ProtocolPageText(std::string_view record);
std::string ProtocolRecordFromPageText(std::string_view text);

}  // namespace ks::config
