// What the log viewer shows, exports and erases.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace ks::platform {
class Prompter;
class ProfileText;
}  // namespace ks::platform

namespace ks::model {

class EventLog;
struct ConsoleSettings;

inline constexpr std::string_view kTextLogName = "KSPTextLog.txt";
// What opens the exported text in the desktop's editor.
inline constexpr std::string_view kTextEditorOpener = "xdg-open";
inline constexpr std::size_t kViewerTextLimit = 2097152;  // characters the viewer's text area holds
inline constexpr std::size_t kViewerEntryMax = 254;       // characters read per entry
inline constexpr int kLongLogNotice = 250;                // above this many entries the GUI shows its notice

struct ViewerFilter {
    bool deviceEvents = true;
    bool appEvents = true;
    bool skipPolling = false;
};

// "Events Count" of a log file (0 when missing).
int ReadEventsCount(const std::filesystem::path& file);

// The viewer's text, in UTF-8: the file name line, the heading as of `now`, then the kept entries numbered
// from 1 as "%d\t%s\r\n". One pass over the file.
std::string BuildViewerText(const std::filesystem::path& file, const ViewerFilter& filter, std::time_t now);
// The same for a log whose content is already in memory; `file` only names it.
std::string BuildViewerText(const std::filesystem::path& file, const platform::ProfileText& log,
                            const ViewerFilter& filter, std::time_t now);

// Writes the text to "KSPTextLog.txt" in `folder` and opens it in the desktop's text editor; when the editor
// cannot be started, the "Unable to Launch xdg-open!..." box. False, with a box naming the file, when the
// file could not be written.
bool ExportViewerText(std::string_view text, const std::filesystem::path& folder,
                      platform::Prompter& prompter, std::filesystem::path* written = nullptr);

// Asks "Are you sure you want to ERASE log file contents permanently?..." and on Yes empties `file`; with
// logging on, logs "User cleared the existing contents of the log file". True when the file was emptied.
bool EraseLogContents(const std::filesystem::path& file, EventLog& log, const ConsoleSettings& settings,
                      platform::Prompter& prompter);

}  // namespace ks::model
