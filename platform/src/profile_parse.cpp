/*
 * Parses profile (INI) text into a table of lines holding byte offsets into the kept text, with a
 * per-section map of case-folded key names and a map of folded section names, then plans and
 * applies byte edits against that table. A lookup goes from the section map to the section's key
 * map, then to the line's offsets into `text`. A write or delete is planned as one ProfileEdit
 * from the current document and then passed to ApplyProfileEdit. That function patches the bytes
 * in place, parses only the appended lines, or parses the whole text again, so an edit must be
 * applied to the document it was planned from.
 */
#include "profile_parse.h"

#include <algorithm>

namespace ks::platform {

namespace {

// These are the six bytes isspace accepts in the C locale; no other byte counts as blank.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Names compare without case the way the ANSI profile functions do for plain ASCII letters.
std::string Fold(std::string_view s) {
    // Bytes outside A-Z, including every byte above 0x7F, stay as they are, so accented capitals
    // and their lower-case forms remain different names.
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

bool HasLineBreak(std::string_view s) {
    return s.find_first_of("\r\n") != std::string_view::npos;
}

// Splits the text from byte `from` into lines and appends them; `from` must be the start of a
// line. New lines continue the section of the last existing line, so an append is parsed without
// revisiting earlier lines. A line ends at LF, with one CR before it kept out of `end`; a final
// line with no LF gets next == end, which is how an unterminated last line is recognised later.
void ParseLines(ProfileDocument& doc, std::size_t from) {
    const std::string& t = doc.text;
    int current = doc.lines.empty() ? -1 : doc.lines.back().section;
    const std::size_t firstNew = doc.lines.size();
    std::size_t pos = from;
    while (pos < t.size()) {
        ProfileLine line;
        line.begin = pos;
        std::size_t lf = t.find('\n', pos);
        if (lf == std::string::npos) {
            line.end = line.next = t.size();
        } else {
            line.next = lf + 1;
            line.end = (lf > pos && t[lf - 1] == '\r') ? lf - 1 : lf;
        }
        std::size_t b = line.begin;
        std::size_t e = line.end;
        while (b < e && IsBlank(t[b])) {
            ++b;
        }
        while (e > b && IsBlank(t[e - 1])) {
            --e;
        }
        const std::size_t index = doc.lines.size();
        std::string_view content(t.data() + b, e - b);
        // A header needs a leading "[" and some "]", and the last "]" closes the name, so "[a] x"
        // names section "a", while "[a" with no "]" falls through to the key or other cases.
        std::size_t close =
            content.empty() || content.front() != '[' ? std::string_view::npos : content.rfind(']');
        if (b == e) {
            line.blank = true;
            line.section = current;
        } else if (close != std::string_view::npos && close > 0) {
            line.kind = ProfileLine::Kind::Section;
            std::string_view name = Trim(content.substr(1, close - 1));
            line.nameBegin = static_cast<std::size_t>(name.data() - t.data());
            line.nameEnd = line.nameBegin + name.size();
            current = static_cast<int>(doc.sections.size());
            line.section = current;
            doc.sections.push_back(ProfileSection{index, index, {}});
            // emplace keeps the first section of a repeated name, so lookups reach only that one,
            // while keys under the later header are indexed in the later section.
            doc.sectionIndex.emplace(Fold(name), doc.sections.size() - 1);
        } else if (std::size_t eq = content.find('='); eq != std::string_view::npos) {
            line.kind = ProfileLine::Kind::Key;
            line.section = current;
            std::string_view name = Trim(content.substr(0, eq));
            // The trimmed content starts with the name, so the name begins at b; for "=v" the name
            // is empty and nameBegin == nameEnd == b.
            line.nameBegin = b;
            line.nameEnd = b + name.size();
            std::string_view value = Trim(content.substr(eq + 1));
            // An empty value is placed just after "=", so a later write into "k=" inserts there;
            // for " k = " b is 1 and eq is 2, giving valueBegin = valueEnd = 4.
            line.valueBegin = value.empty() ? b + eq + 1 : static_cast<std::size_t>(value.data() - t.data());
            line.valueEnd = line.valueBegin + value.size();
            // Key and other non-blank lines move lastLine and blank lines do not, so a new key
            // lands before the section's trailing blank lines.
            if (current >= 0) {
                doc.sections[static_cast<std::size_t>(current)].lastLine = index;
            }
        } else {
            line.section = current;
            if (current >= 0) {
                doc.sections[static_cast<std::size_t>(current)].lastLine = index;
            }
        }
        doc.lines.push_back(line);
        pos = line.next;
    }
    // Keys are indexed after the lines so that a whole file's tables are sized once, not grown 100,000 times.
    if (firstNew == 0) {
        // Only a parse that starts from an empty line table pre-sizes the maps; an append parse
        // adds to maps already built.
        std::vector<std::size_t> counts(doc.sections.size());
        for (const ProfileLine& line : doc.lines) {
            if (line.kind == ProfileLine::Kind::Key && line.section >= 0) {
                ++counts[static_cast<std::size_t>(line.section)];
            }
        }
        for (std::size_t s = 0; s < counts.size(); ++s) {
            doc.sections[s].keys.reserve(counts[s]);
        }
    }
    for (std::size_t i = firstNew; i < doc.lines.size(); ++i) {
        const ProfileLine& line = doc.lines[i];
        if (line.kind == ProfileLine::Kind::Key && line.section >= 0) {
            // emplace leaves an existing name in place, so a repeated key resolves to its first
            // line.
            doc.sections[static_cast<std::size_t>(line.section)].keys.emplace(
                Fold(std::string_view(t).substr(line.nameBegin, line.nameEnd - line.nameBegin)), i);
        }
    }
}

std::string_view Range(const ProfileDocument& doc, std::size_t begin, std::size_t end) {
    return std::string_view(doc.text).substr(begin, end - begin);
}

}  // namespace

ProfileDocument ParseProfile(std::string text) {
    ProfileDocument doc;
    doc.text = std::move(text);
    // One line per LF plus one for an unterminated last line, so the line table does not
    // reallocate during the parse.
    doc.lines.reserve(static_cast<std::size_t>(std::count(doc.text.begin(), doc.text.end(), '\n')) + 1);
    ParseLines(doc, 0);
    return doc;
}

int FindProfileSection(const ProfileDocument& doc, std::string_view section) {
    auto it = doc.sectionIndex.find(Fold(Trim(section)));
    return it == doc.sectionIndex.end() ? -1 : static_cast<int>(it->second);
}

const ProfileLine* FindProfileKey(const ProfileDocument& doc, std::string_view section,
                                  std::string_view key) {
    int s = FindProfileSection(doc, section);
    if (s < 0) {
        return nullptr;
    }
    const auto& keys = doc.sections[static_cast<std::size_t>(s)].keys;
    auto it = keys.find(Fold(Trim(key)));
    return it == keys.end() ? nullptr : &doc.lines[it->second];
}

std::string_view ProfileValue(const ProfileDocument& doc, const ProfileLine& line) {
    std::string_view value = Range(doc, line.valueBegin, line.valueEnd);
    // Only a pair at both edges is removed, so a lone '"' or '"a' comes back as stored.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
    }
    return value;
}

std::vector<std::string> ProfileSectionLines(const ProfileDocument& doc, std::string_view section) {
    std::vector<std::string> out;
    int s = FindProfileSection(doc, section);
    if (s < 0) {
        return out;
    }
    // The walk stops at the next header of any name, so lines under a later header with the same
    // name are not included.
    for (std::size_t i = doc.sections[static_cast<std::size_t>(s)].header + 1;
         i < doc.lines.size() && doc.lines[i].kind != ProfileLine::Kind::Section; ++i) {
        const ProfileLine& line = doc.lines[i];
        if (line.blank) {
            continue;
        }
        if (line.kind == ProfileLine::Kind::Key) {
            // Key lines are rebuilt from their trimmed parts, so " a = 1 " comes back as "a=1".
            std::string entry(Range(doc, line.nameBegin, line.nameEnd));
            entry += '=';
            entry += Range(doc, line.valueBegin, line.valueEnd);
            out.push_back(std::move(entry));
        } else {
            out.emplace_back(Trim(Range(doc, line.begin, line.end)));
        }
    }
    return out;
}

std::optional<ProfileEdit> PlanProfileWrite(const ProfileDocument& doc, std::string_view section,
                                            std::string_view key, std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    // A line break would split the line, a "=" in the key would move the boundary, a leading "[" could make
    // the line a section header: each would store something that reads back differently.
    if (section.empty() || key.empty() || HasLineBreak(section) || HasLineBreak(key) || HasLineBreak(value) ||
        key.find('=') != std::string_view::npos || key.front() == '[') {
        return std::nullopt;
    }
    ProfileEdit edit;
    int s = FindProfileSection(doc, section);
    if (s >= 0) {
        // An existing key is changed in place: only the stored value's bytes, quotes included, are
        // replaced, and the name keeps its spelling in the file. An equal value gives an edit with
        // nothing to remove or insert, which ApplyProfileEdit skips.
        if (const ProfileLine* line = FindProfileKey(doc, section, key)) {
            std::size_t stored = line->valueEnd - line->valueBegin;
            edit.offset = line->valueBegin;
            if (Range(doc, line->valueBegin, line->valueEnd) != value) {
                edit.remove = stored;
                edit.insert = std::string(value);
                // Blanks at the value's edges would move its trimmed bounds: those take the general path.
                edit.sameLengthValue = stored == value.size() && Trim(value).size() == value.size();
            }
            return edit;
        }
        // A missing key goes right after the section's last non-blank line, or right after its
        // header when the section has none.
        const ProfileLine& last = doc.lines[doc.sections[static_cast<std::size_t>(s)].lastLine];
        if (last.next == last.end) {
            // The file's last line has no line end yet.
            edit.offset = doc.text.size();
            edit.insert = "\r\n";
        } else {
            edit.offset = last.next;
        }
    } else {
        // A missing section is appended at the end, after a CR LF when the text does not already
        // end in a line break; "a=1" gains "\r\n[S]\r\nk=v\r\n".
        edit.offset = doc.text.size();
        if (!doc.text.empty() && doc.text.back() != '\n') {
            edit.insert = "\r\n";
        }
        edit.insert.append("[").append(section).append("]\r\n");
    }
    edit.insert.append(key).append("=").append(value).append("\r\n");
    return edit;
}

std::optional<ProfileEdit> PlanProfileDelete(const ProfileDocument& doc, std::string_view section,
                                             std::string_view key) {
    const ProfileLine* line = FindProfileKey(doc, section, key);
    if (!line) {
        return std::nullopt;
    }
    // The edit covers the whole line including its line end, so the following line moves up; a
    // missing section or key gives nullopt.
    return ProfileEdit{line->begin, line->next - line->begin, {}, false};
}

bool IsProfileAppend(const ProfileDocument& doc, const ProfileEdit& edit) {
    return edit.remove == 0 && !edit.insert.empty() && edit.offset == doc.text.size();
}

void ApplyProfileEdit(ProfileDocument& doc, const ProfileEdit& edit) {
    if (edit.remove == 0 && edit.insert.empty()) {
        return;
    }
    // The value keeps its length and its trimmed bounds, so every stored offset stays valid and
    // only the bytes change.
    if (edit.sameLengthValue) {
        std::copy(edit.insert.begin(), edit.insert.end(), doc.text.begin() + static_cast<long>(edit.offset));
        return;
    }
    if (IsProfileAppend(doc, edit)) {
        const std::size_t oldSize = doc.text.size();
        // Bytes appended after an unterminated last line would extend that line instead of
        // starting new ones.
        const bool unterminated = !doc.lines.empty() && doc.lines.back().next == doc.lines.back().end;
        doc.text += edit.insert;
        if (!unterminated) {
            ParseLines(doc, oldSize);
            return;
        }
        // The appended line end closes the old last line without changing its content.
        if (edit.insert.rfind("\r\n", 0) == 0) {
            // next now skips the two inserted bytes while end stays put, and parsing resumes at
            // the first new line.
            doc.lines.back().next = oldSize + 2;
            ParseLines(doc, oldSize + 2);
            return;
        }
        // Any other append to an unterminated line changes that line's content, so the whole text
        // is parsed again.
        doc = ParseProfile(std::move(doc.text));
        return;
    }
    // An edit inside the text shifts every later offset, so the result is parsed from scratch.
    std::string text = std::move(doc.text);
    text.replace(edit.offset, edit.remove, edit.insert);
    doc = ParseProfile(std::move(text));
}

}  // namespace ks::platform
