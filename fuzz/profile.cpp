// Profile (INI) files: any bytes parse, every lookup stays inside the text, and an edit applied to a parse
// (including the quick paths that update the index without parsing again) equals a fresh parse of the result.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "profile_parse.h"

using namespace ks::platform;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool SameLine(const ProfileLine& a, const ProfileLine& b) {
    return a.kind == b.kind && a.blank == b.blank && a.section == b.section && a.begin == b.begin &&
           a.end == b.end && a.next == b.next && a.nameBegin == b.nameBegin && a.nameEnd == b.nameEnd &&
           a.valueBegin == b.valueBegin && a.valueEnd == b.valueEnd;
}

void CheckSameAsFreshParse(const ProfileDocument& doc) {
    ProfileDocument fresh = ParseProfile(doc.text);
    Check(doc.lines.size() == fresh.lines.size());
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        Check(SameLine(doc.lines[i], fresh.lines[i]));
    }
    Check(doc.sections.size() == fresh.sections.size());
    for (std::size_t i = 0; i < doc.sections.size(); ++i) {
        Check(doc.sections[i].header == fresh.sections[i].header);
        Check(doc.sections[i].lastLine == fresh.sections[i].lastLine);
        Check(doc.sections[i].keys == fresh.sections[i].keys);
    }
    Check(doc.sectionIndex == fresh.sectionIndex);
}

void CheckBounds(const ProfileDocument& doc) {
    std::size_t expectedBegin = 0;
    for (const ProfileLine& line : doc.lines) {
        Check(line.begin == expectedBegin && line.begin <= line.end && line.end <= line.next &&
              line.next <= doc.text.size());
        Check(line.nameBegin <= line.nameEnd && line.nameEnd <= doc.text.size());
        Check(line.valueBegin <= line.valueEnd && line.valueEnd <= doc.text.size());
        expectedBegin = line.next;
    }
    Check(expectedBegin == doc.text.size());
}

// Writes `value` and checks that it reads back, through the edited index and through a fresh parse.
void WriteAndCheck(const ProfileDocument& doc, const std::string& section, const std::string& key,
                   const std::string& value) {
    auto edit = PlanProfileWrite(doc, section, key, value);
    if (!edit) {
        return;
    }
    ProfileDocument edited = doc;
    ApplyProfileEdit(edited, *edit);
    CheckSameAsFreshParse(edited);
    const ProfileLine* line = FindProfileKey(edited, section, key);
    Check(line != nullptr);
    std::string expected = value;
    while (!expected.empty() && (expected.back() == ' ' || expected.back() == '\t' ||
                                 expected.back() == '\v' || expected.back() == '\f')) {
        expected.pop_back();
    }
    while (!expected.empty() && (expected.front() == ' ' || expected.front() == '\t' ||
                                 expected.front() == '\v' || expected.front() == '\f')) {
        expected.erase(0, 1);
    }
    if (expected.size() >= 2 && expected.front() == '"' && expected.back() == '"') {
        expected = expected.substr(1, expected.size() - 2);
    }
    Check(ProfileValue(edited, *line) == expected);
}

// The section name of a key line.
std::string SectionOf(const ProfileDocument& doc, const ProfileLine& line) {
    const ProfileLine& header = doc.lines[doc.sections[static_cast<std::size_t>(line.section)].header];
    return doc.text.substr(header.nameBegin, header.nameEnd - header.nameBegin);
}

std::string NameOf(const ProfileDocument& doc, const ProfileLine& line) {
    return doc.text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileDocument doc = ParseProfile(text);
    CheckBounds(doc);

    // A few names per input, each kind of lookup and edit once: the first and the last key of the file (in
    // place, longer, shorter, deleted), a new key in its first section, a key in a section that is not there.
    // Every edit is checked against a fresh parse, so the work per input stays a handful of parses.
    std::vector<std::pair<std::string, std::string>> names;
    const ProfileLine* firstKey = nullptr;
    const ProfileLine* lastKey = nullptr;
    std::string firstSection =
        doc.sections.empty() ? "Events" : NameOf(doc, doc.lines[doc.sections[0].header]);
    for (const ProfileLine& line : doc.lines) {
        if (line.kind == ProfileLine::Kind::Key && line.section >= 0) {
            firstKey = firstKey ? firstKey : &line;
            lastKey = &line;
        }
    }
    for (const ProfileLine* line : {firstKey, lastKey}) {
        if (line) {
            names.emplace_back(SectionOf(doc, *line), NameOf(doc, *line));
        }
    }
    names.emplace_back(firstSection, "Events Count");
    names.emplace_back("New Section", "Event1");

    std::string fromInput = text.substr(0, 16);
    for (char& c : fromInput) {
        if (c == '\r' || c == '\n') {
            c = '_';
        }
    }
    for (const auto& [section, key] : names) {
        ProfileSectionLines(doc, section);
        if (const ProfileLine* line = FindProfileKey(doc, section, key)) {
            ProfileValue(doc, *line);
            // The same length takes the quick path, another length the general one.
            WriteAndCheck(doc, section, key, std::string(line->valueEnd - line->valueBegin, 'x'));
        }
        WriteAndCheck(doc, section, key, fromInput);
        if (auto edit = PlanProfileDelete(doc, section, key)) {
            ProfileDocument edited = doc;
            ApplyProfileEdit(edited, *edit);
            CheckSameAsFreshParse(edited);
        }
    }
    return 0;
}
