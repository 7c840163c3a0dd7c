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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    ProfileDocument doc = ParseProfile(text);
    CheckBounds(doc);

    // Names that exist in the file, and names that do not.
    std::vector<std::string> sections{"Events", "New Section"};
    std::vector<std::string> keys{"Events Count", "Event1"};
    for (const ProfileLine& line : doc.lines) {
        std::string name = doc.text.substr(line.nameBegin, line.nameEnd - line.nameBegin);
        if (line.kind == ProfileLine::Kind::Section && sections.size() < 6) {
            sections.push_back(name);
        } else if (line.kind == ProfileLine::Kind::Key && keys.size() < 6) {
            keys.push_back(name);
        }
    }
    std::string fromInput = text.substr(0, 16);
    for (char& c : fromInput) {
        if (c == '\r' || c == '\n') {
            c = '_';
        }
    }
    for (const std::string& section : sections) {
        ProfileSectionLines(doc, section);
        for (const std::string& key : keys) {
            if (const ProfileLine* line = FindProfileKey(doc, section, key)) {
                ProfileValue(doc, *line);
                // The same length takes the quick path, another length the general one.
                const std::string stored =
                    doc.text.substr(line->valueBegin, line->valueEnd - line->valueBegin);
                WriteAndCheck(doc, section, key, std::string(stored.size(), 'x'));
            }
            WriteAndCheck(doc, section, key, "v");
            WriteAndCheck(doc, section, key, fromInput);
            if (auto edit = PlanProfileDelete(doc, section, key)) {
                ProfileDocument edited = doc;
                ApplyProfileEdit(edited, *edit);
                CheckSameAsFreshParse(edited);
            }
        }
    }
    return 0;
}
