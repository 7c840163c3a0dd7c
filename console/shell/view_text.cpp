/*
 * Pure text and colour rules behind the device list, folder labels and notes pane, kept apart from
 * widgets. Device rows are picked from the live entries by folder and sorted by column. Notes
 * convert between edited line breaks and the stored "$<" form, and NotesPaneText picks what the
 * pane shows from the stored value.
 */
#include "view_text.h"

#include <algorithm>
#include <cctype>

#include "model/event_log.h"
#include "model/ui_struct.h"

namespace ks::shell {

using model::UIEntry;

// The low byte is red and the third byte blue, so 0x0000FF gives pure red and 0xFF0000 pure blue.
QColor FromColorRef(uint32_t bbggrr) {
    return QColor(static_cast<int>(bbggrr & 0xFF), static_cast<int>((bbggrr >> 8) & 0xFF),
                  static_cast<int>((bbggrr >> 16) & 0xFF));
}

std::optional<QColor> CellColour(std::string_view text, bool selected) {
    // This is checked before the selection test, so off-line, failed and shared-address cells keep
    // a colour on a selected row too.
    if (text == "OFF-LINE" || text.starts_with("Failed") || HasSharedMarker(text)) {
        return FromColorRef(selected ? kColourOffLineSelected : kColourOffLine);
    }
    if (selected) {
        return std::nullopt;
    }
    if (text == kNotAvailable) {
        return FromColorRef(kColourNotAvailable);
    }
    if (text == "ON-LINE") {
        return FromColorRef(kColourOnLine);
    }
    if (text == "ON-LINE (TCP)") {
        return FromColorRef(kColourOnLineTcp);
    }
    return std::nullopt;
}

bool HasSharedMarker(std::string_view text) {
    return text.ends_with(kSharedMarker);
}

std::vector<std::string> CellTexts(const UIEntry& device, bool ipShared) {
    std::string ip = device.ipAddress.str();
    // The all-ones address shows as unavailable and never takes the shared marker.
    if (ip == "255.255.255.255") {
        ip = kNotAvailable;
    } else if (ipShared) {
        ip += kSharedMarker;
    }
    return {device.name.str(),       device.model.str(),    ip,
            device.macAddress.str(), device.software.str(), std::string(model::StatusText(device.status))};
}

bool SharesIp(const std::vector<UIEntry>& live, const UIEntry& device) {
    return std::any_of(live.begin(), live.end(), [&](const UIEntry& other) {
        return other.IsDevice() && other.name != device.name && other.ipAddress == device.ipAddress;
    });
}

std::vector<UIEntry> SortedDevices(const std::vector<UIEntry>& live, std::string_view folder, int column,
                                   bool ascending) {
    std::vector<UIEntry> rows;
    for (const UIEntry& e : live) {
        if (e.IsDevice() && e.parent == folder) {
            rows.push_back(e);
        }
    }
    const auto less = [column](const UIEntry& a, const UIEntry& b) {
        switch (column) {
            case 1:
                return a.model.str() < b.model.str();
            case 2:
                return a.ipAddress.str() < b.ipAddress.str();
            case 3:
                return a.macAddress.str() < b.macAddress.str();
            case 4:
                return a.software.str() < b.software.str();
            case 5:
                return a.status < b.status;
            // Column 0 and any out-of-range column sort by name.
            default:
                return a.name.str() < b.name.str();
        }
    };
    // Neighbours are exchanged only when strictly out of order, so equal rows keep their slot order.
    if (ascending) {
        std::stable_sort(rows.begin(), rows.end(), less);
    } else {
        std::stable_sort(rows.begin(), rows.end(),
                         [&](const UIEntry& a, const UIEntry& b) { return less(b, a); });
    }
    return rows;
}

std::string FolderNameOfLabel(std::string_view label) {
    const std::size_t bracket = label.rfind('[');
    if (bracket == std::string_view::npos) {
        return std::string(label);
    }
    // For "Main [3]" the cut starts at the bracket and steps back over one blank, giving "Main"; a
    // label with no bracket comes back whole.
    std::size_t end = bracket;
    if (end > 0 && label[end - 1] == ' ') {
        --end;
    }
    return std::string(label.substr(0, end));
}

std::string CurrentFolderPaneText(std::string_view folder) {
    if (folder == model::kRootFolder) {
        return {};
    }
    // Up to 30 characters pass as they are; 31 or more become 26 plus " ...", also 30 in all.
    if (folder.size() < 31) {
        return std::string(folder);
    }
    return std::string(folder.substr(0, 26)) + " ...";
}

std::string NotesFromStored(std::string_view stored) {
    std::string out;
    for (std::size_t i = 0; i < stored.size(); ++i) {
        if (stored.substr(i, 2) == "$<") {
            out += '\n';
            // Skips the '<' so the pair yields one line break.
            ++i;
        } else {
            out += stored[i];
        }
    }
    return out;
}

std::string NotesToStored(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A CR-LF pair is dropped at its CR so it becomes a single "$<"; a lone CR or LF each
        // become one too.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            continue;
        }
        if (text[i] == '\n' || text[i] == '\r') {
            out += "$<";
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string NotesPaneText(std::string_view stored) {
    if (stored.empty()) {
        return std::string(kNotesHint);
    }
    if (stored == "Folder") {
        return {};
    }
    return NotesFromStored(stored);
}

std::string AppendNotesTimestamp(std::string text, std::time_t when) {
    // An empty text also gets the line break, so the stamp then starts on a second line.
    if (!text.ends_with('\n')) {
        text += '\n';
    }
    text += "[" + model::LocalDate(when) + ", " + model::LocalTime(when) + "]\n";
    return text;
}

}  // namespace ks::shell
