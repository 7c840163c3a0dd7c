/*
 * Builds the log viewer's text from the log's events section, and exports or erases the log. The
 * count and section lines are read from the file or from a ProfileText already parsed. Only
 * entries numbered 1 through the count are kept, sorted by number with the first line of each
 * number kept. They are then filtered by kind and polling, and numbered anew in the order shown.
 * ExportViewerText writes the text beside a folder and opens it in an editor. EraseLogContents
 * empties a log after the user confirms.
 */
#include "model/log_viewer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <utility>
#include <vector>

#include "model/console_settings.h"
#include "model/event_log.h"
#include "platform/ansi_text.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/prompts.h"

namespace ks::model {

namespace {

// The entry number of an "Event%d" key (any case, digits as "%d" writes them), else 0.
int EntryNumberOf(std::string_view key) {
    constexpr std::string_view kPrefix = "event";
    // Allows up to ten digits; numbers too large for int make from_chars report an error, giving
    // 0.
    if (key.size() <= kPrefix.size() || key.size() > kPrefix.size() + 10) {
        return 0;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(key[i])) != kPrefix[i]) {
            return 0;
        }
    }
    const std::string_view digits = key.substr(kPrefix.size());
    // A leading zero is refused, since "%d" never writes one. This also rejects "Event0" and
    // "Event007".
    if (digits[0] == '0') {
        return 0;
    }
    int number = 0;
    // A sign is parsed, so "Event-5" yields -5; the caller's range check drops it.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (ec != std::errc() || end != digits.data() + digits.size()) {
        return 0;
    }
    return number;
}

}  // namespace

int ReadEventsCount(const std::filesystem::path& file) {
    return platform::ReadProfileInt(file, kEventsSection, kEventsCountKey, 0);
}

namespace {

// The viewer's text from the log's "Events Count" and the lines of its events section.
std::string ViewerText(const std::filesystem::path& file, int count, const std::vector<std::string>& lines,
                       const ViewerFilter& filter, std::time_t now) {
    std::string text = "[Log Filename: " + file.string() + "]\r\n";
    const std::string stamp = LocalDate(now) + "  " + LocalTime(now);
    // With neither kind selected, no scope line is written, only the file name.
    if (filter.deviceEvents && filter.appEvents) {
        text += "[Application & Device Events as of " + stamp + "]";
    } else if (filter.appEvents) {
        text += "[Application Events as of " + stamp + "]";
    } else if (filter.deviceEvents) {
        text += "[Device Events as of " + stamp + "]";
    }
    text += "\r\n\r\n";

    // One read of the section instead of a lookup per entry; the first line of a number wins, as a key lookup
    // would find it.
    std::vector<std::pair<int, std::string_view>> entries;
    for (const std::string& line : lines) {
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            continue;
        }
        const int number = EntryNumberOf(line.substr(0, eq));
        // Keys above the count are ignored, for example ones left over after the count was
        // lowered.
        if (number >= 1 && number <= count) {
            // Each entry is cut to kViewerEntryMax bytes.
            entries.emplace_back(number, std::string_view(line).substr(eq + 1, kViewerEntryMax));
        }
    }
    // A stable sort keeps file order among equal numbers, so skipping repeats below keeps the
    // first line.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    int shown = 0;
    int previous = 0;
    for (const auto& [number, entry] : entries) {
        if (number == previous) {
            continue;
        }
        previous = number;
        // Kind is judged by "DEVICE" or "APP" appearing anywhere in the entry, message text
        // included.
        const bool wanted = (filter.deviceEvents && entry.find("DEVICE") != std::string_view::npos) ||
                            (filter.appEvents && entry.find("APP") != std::string_view::npos);
        if (!wanted || (filter.skipPolling && entry.find("Polling ...") != std::string_view::npos)) {
            continue;
        }
        // Shown lines are numbered consecutively, not by event number. For example, events 1 to 5
        // with 2 and 4 being polling, and polling skipped, show as 1, 2, 3.
        text += std::to_string(++shown);
        text += '\t';
        text += platform::AnsiToUtf8(entry);  // the log's bytes are the console's code page
        text += "\r\n";
    }
    return text;
}

}  // namespace

std::string BuildViewerText(const std::filesystem::path& file, const ViewerFilter& filter, std::time_t now) {
    return ViewerText(file, ReadEventsCount(file), platform::ReadProfileSection(file, kEventsSection), filter,
                      now);
}

std::string BuildViewerText(const std::filesystem::path& file, const platform::ProfileText& log,
                            const ViewerFilter& filter, std::time_t now) {
    return ViewerText(file, log.ReadInt(kEventsSection, kEventsCountKey, 0), log.ReadSection(kEventsSection),
                      filter, now);
}

bool ExportViewerText(std::string_view text, const std::filesystem::path& folder,
                      platform::Prompter& prompter, std::filesystem::path* written) {
    const std::filesystem::path path = folder / kTextLogName;
    if (!platform::WriteFileAtomically(path, text)) {
        prompter.Show("Unable to write the following text file:\t\n\n" + path.string(), "Error ...",
                      platform::PromptIcon::Error);
        return false;
    }
    if (written) {
        *written = path;
    }
    const platform::ProcessResult launched =
        platform::LaunchDetached({std::string(kTextEditorOpener), path.string()});
    // A failed launch is reported but still returns true, since the file exists.
    if (launched.status != platform::ProcessStatus::Ok) {
        // The box names the program this console tried, not the design's editor.
        prompter.Show("Unable to Launch " + std::string(kTextEditorOpener) +
                          "!\t\nPlease use another editor to open the following text file:\t\n\n" +
                          path.string(),
                      "Error ...", platform::PromptIcon::Error);
    }
    return true;
}

bool EraseLogContents(const std::filesystem::path& file, EventLog& log, const ConsoleSettings& settings,
                      platform::Prompter& prompter) {
    if (prompter.Ask("Are you sure you want to ERASE log file contents permanently?\t\n", "Erasing Log File",
                     platform::PromptIcon::Question,
                     platform::PromptButtons::YesNo) != platform::PromptAnswer::Yes) {
        return false;
    }
    // A refusal or a failed erase returns false with nothing logged.
    if (!log.EraseFile(file)) {
        return false;
    }
    if (settings.enableLogging) {
        // Logged to the current log file; when `file` is that file, this is the first entry of the
        // emptied log.
        log.LogEvent(false, "User cleared the existing contents of the log file");
    }
    return true;
}

}  // namespace ks::model
