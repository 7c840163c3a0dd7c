/*
 * Tests EventLog, which writes numbered entries into the [Events] section of a profile file under
 * the keys "Events Count", "OV Event" and "EventN". It also tests the viewer, export, erase and
 * settings helpers built on that log. The fixture pins TZ to UTC so kWhen always formats the same
 * way, points the log at a temporary file and records prompts. Tests often write raw bytes to set
 * up a state, then call ForgetProfileCache so later profile reads see those bytes. Areas covered
 * are formatting, concurrent appends, damaged counts, the overwrite ring under a size limit, file
 * checks, viewer filtering, export, erase and ApplyLogSettings.
 */
#include "model/event_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "model/console_settings.h"
#include "model/log_settings.h"
#include "model/log_viewer.h"
#include "platform/profile.h"
#include "platform/prompts.h"
#include "test_env.h"

namespace ks::model {
namespace {

// Reads in binary so CR LF pairs compare byte for byte.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class EventLogTest : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        // Setting TZ and calling tzset makes kWhen convert to the same clock time in entry stamps
        // and in the names of set-aside files.
        setenv("TZ", "UTC", 1);
        tzset();
        file = Data() / "KSPLog.ksl";
        log.SetFileName(file);
        log.SetPrompter(&prompter);
    }
    std::string Key(std::string_view key) const {
        // The "<missing>" default tells an absent key apart from an empty value; 4096 caps how
        // much is read.
        return platform::ReadProfileString(file, kEventsSection, key, "<missing>", 4096);
    }
    std::filesystem::path file;
    platform::RecordingPrompter prompter;
    EventLog log;
};

// 2001-09-09 01:46:40 UTC
constexpr std::time_t kWhen = 1000000000;

TEST_F(EventLogTest, EntryFormat) {
    // An entry is the date, the time, the category padded to one width (DEVICE or APP), a tab, two
    // spaces and then the text.
    EXPECT_EQ(FormatEntry(kWhen, true, "Status of device \"a\" changed"),
              "09/09/01 01:46:40   DEVICE \t  Status of device \"a\" changed");
    EXPECT_EQ(FormatEntry(kWhen, false, "Polling ..."), "09/09/01 01:46:40   APP    \t  Polling ...");
    // A line break in a text (a device's software name, say) cannot start a key of its own.
    EXPECT_EQ(FormatEntry(kWhen, false, "a\r\nEvents Count=0"),
              "09/09/01 01:46:40   APP    \t  a  Events Count=0");
}

// Two programs logging into one file at once: every entry kept once, numbered 1 .. 2000, each program's
// entries in its own order.
TEST_F(EventLogTest, TwoProcessesLoggingAtOnceLoseAndMisnumberNothing) {
    // Two child processes each open their own EventLog on the same file and write 1000 entries. A
    // child exits with 1 at its first failed write, and the parent waits up to 300 seconds for
    // each.
    constexpr int kEach = 1000;
    std::vector<pid_t> children;
    for (const char* name : {"first", "second"}) {
        children.push_back(testing::StartChild([&, name] {
            EventLog own;
            own.SetFileName(file);
            for (int i = 0; i < kEach; ++i) {
                if (!own.LogEventAt(kWhen, false, std::string(name) + " " + std::to_string(i))) {
                    return 1;
                }
            }
            return 0;
        }));
    }
    for (pid_t child : children) {
        ASSERT_GT(child, 0);
        EXPECT_EQ(testing::WaitChild(child, std::chrono::seconds(300)), 0);
    }
    // The children wrote behind this process's profile cache, so it is dropped before reading.
    platform::ForgetProfileCache();
    ASSERT_EQ(Key("Events Count"), std::to_string(2 * kEach));
    std::map<std::string, int> next{{"first", 0}, {"second", 0}};
    // Every key from Event1 to Event2000 must hold "<name> <i>" after its last tab, with i rising
    // by exactly one per name. This proves no entry is lost, repeated or out of order within a
    // program.
    for (int number = 1; number <= 2 * kEach; ++number) {
        const std::string entry = Key(EventKey(number));
        const std::size_t text = entry.rfind('\t');
        ASSERT_NE(text, std::string::npos) << number;
        std::istringstream words(entry.substr(text + 1));
        std::string name;
        int index = -1;
        words >> name >> index;
        ASSERT_TRUE(next.contains(name)) << entry;
        ASSERT_EQ(index, next[name]++) << entry;
    }
    EXPECT_EQ(next["first"], kEach);
    EXPECT_EQ(next["second"], kEach);
}

TEST_F(EventLogTest, FreshFileThenAppends) {
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "Application started"));
    EXPECT_EQ(Key("Events Count"), "1");
    EXPECT_EQ(Key("OV Event"), "0");
    EXPECT_EQ(Key("Event1"), FormatEntry(kWhen, false, "Application started"));
    for (int i = 2; i <= 12; ++i) {
        ASSERT_TRUE(log.LogEventAt(kWhen, true, "event " + std::to_string(i)));
    }
    EXPECT_EQ(Key("Events Count"), "12");
    EXPECT_EQ(Key("Event12"), FormatEntry(kWhen, true, "event 12"));
    EXPECT_EQ(Key("Event2"), FormatEntry(kWhen, true, "event 2"));
}

// A log over its 1 MB limit with 500 entries: entries are rewritten in a ring, oldest first.
TEST_F(EventLogTest, ADamagedCountSetsTheLogAsideOnceAndStartsAfresh) {
    // A count of 2147483645 is accepted, while 2147483647, negative, overflowing and
    // trailing-garbage counts are damaged. An empty count is not treated as damage.
    struct Case {
        const char* count;
        bool damaged;
    };
    const Case cases[] = {
        {"7", false}, {"0", false},          {"2147483645", false}, {"2147483647", true},
        {"-5", true}, {"99999999999", true}, {"12abc", true},       {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        // The data folder is recreated for every case, so no set-aside file from an earlier case
        // is counted.
        std::filesystem::remove_all(Data());
        std::filesystem::create_directories(Data());
        std::ofstream(file, std::ios::binary)
            << "[Events]\r\nEvents Count=" << c.count << "\r\nOV Event=0\r\nEvent1=old entry\r\n";
        platform::ForgetProfileCache();
        prompter.entries.clear();
        // Two writes per case show that the prompt comes only once, even though the log is written
        // again.
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "next"));
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "after"));
        if (!c.damaged) {
            EXPECT_TRUE(prompter.entries.empty());
            for (const auto& entry : std::filesystem::directory_iterator(Data())) {
                EXPECT_EQ(entry.path().filename().string().find("-damaged-"), std::string::npos)
                    << "nothing set aside";
            }
            continue;
        }
        // After a damaged count the log starts afresh, so the two new writes make the count 2.
        EXPECT_EQ(Key("Events Count"), "2");
        EXPECT_EQ(Key("Event1"), FormatEntry(kWhen, false, "next"));
        // The set-aside name carries the kWhen stamp; the old bytes survive there, and the prompt
        // names both the path and the quoted bad count.
        const std::filesystem::path aside = Data() / "KSPLog-damaged-20010909-014640.ksl";
        EXPECT_NE(ReadBytes(aside).find("Event1=old entry"), std::string::npos) << "the old entries are kept";
        ASSERT_EQ(prompter.entries.size(), 1u) << "said once";
        EXPECT_NE(prompter.entries[0].text.find(aside.string()), std::string::npos);
        EXPECT_NE(prompter.entries[0].text.find(std::string("\"") + c.count + "\""), std::string::npos);
    }
}

TEST_F(EventLogTest, ASecondDamagedLogDoesNotReplaceTheFirstOneSetAside) {
    // Both damaged files are set aside within the same second; the second one gets a "-2" suffix
    // instead of replacing the first.
    for (int round = 0; round < 2; ++round) {
        std::ofstream(file, std::ios::binary)
            << "[Events]\r\nEvents Count=-1\r\nEvent1=round " << round << "\r\n";
        platform::ForgetProfileCache();
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "next"));
    }
    EXPECT_NE(ReadBytes(Data() / "KSPLog-damaged-20010909-014640.ksl").find("round 0"), std::string::npos);
    EXPECT_NE(ReadBytes(Data() / "KSPLog-damaged-20010909-014640-2.ksl").find("round 1"), std::string::npos);
}

TEST_F(EventLogTest, OverwriteRingAtTheSizeLimit) {
    {
        // 500 entries of 2200 bytes come to about 1.1 million bytes, above a 1 MB limit whichever
        // way a megabyte is counted.
        std::ofstream out(file, std::ios::binary);
        out << "[Events]\r\nEvents Count=500\r\nOV Event=0\r\n";
        for (int i = 1; i <= 500; ++i) {
            out << "Event" << i << "=" << std::string(2200, 'x') << "\r\n";
        }
    }
    platform::ForgetProfileCache();
    // The three fields are, in order, the size limit on, the limit in megabytes and overwrite on,
    // as Limits() later shows.
    log.SetLimits({true, 1, true});
    // Once over the limit, each write goes to slot OV Event + 1 and advances OV Event, while the
    // count stays 500.
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "first"));
    EXPECT_EQ(Key("OV Event"), "1");
    EXPECT_EQ(Key("Event1"), FormatEntry(kWhen, false, "first"));
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "second"));
    EXPECT_EQ(Key("OV Event"), "2");
    EXPECT_EQ(Key("Event2"), FormatEntry(kWhen, false, "second"));
    EXPECT_EQ(Key("Events Count"), "500");
    // With OV Event at 500 the next slot wraps to 1, and Event501 is never created.
    ASSERT_TRUE(platform::WriteProfileString(file, "Events", "OV Event", "500"));
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "wrapped"));
    EXPECT_EQ(Key("OV Event"), "1");
    EXPECT_EQ(Key("Event1"), FormatEntry(kWhen, false, "wrapped"));
    EXPECT_EQ(Key("Event501"), "<missing>");

    // Without overwriting, a full log drops entries silently.
    log.SetLimits({true, 1, false});
    // With overwrite off, a full log returns false, leaves the file byte-identical and shows no
    // prompt.
    const std::string before = ReadBytes(file);
    EXPECT_FALSE(log.LogEventAt(kWhen, false, "dropped"));
    EXPECT_EQ(ReadBytes(file), before);
    EXPECT_TRUE(prompter.entries.empty());

    // Without the limit the log grows again from count + 1 and the ring restarts.
    log.SetLimits({false, 1, true});
    // Without the limit, the entry is appended as Event501 and OV Event drops to 0, which ends the
    // ring.
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "grows"));
    EXPECT_EQ(Key("Events Count"), "501");
    EXPECT_EQ(Key("OV Event"), "0");
    EXPECT_EQ(Key("Event501"), FormatEntry(kWhen, false, "grows"));
}

TEST_F(EventLogTest, RingGoesOnBelowTheLimitOnceStarted) {
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "e" + std::to_string(i)));
    }
    // A 5-entry log far below the limit, with OV Event already at 2, keeps ringing: the write
    // lands in Event3 and the count stays 5.
    ASSERT_TRUE(platform::WriteProfileString(file, "Events", "OV Event", "2"));
    log.SetLimits({true, 1, true});
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "third again"));
    EXPECT_EQ(Key("OV Event"), "3");
    EXPECT_EQ(Key("Event3"), FormatEntry(kWhen, false, "third again"));
    EXPECT_EQ(Key("Events Count"), "5");
}

TEST_F(EventLogTest, UnreadableFileUnderALimitDropsTheEntry) {
    // Under a limit, a file that does not exist is not created, and the entry is dropped with
    // false.
    log.SetLimits({true, 1, true});
    EXPECT_FALSE(log.LogEventAt(kWhen, false, "x"));
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(EventLogTest, CheckLogFileCreatesTruncatesAndWarns) {
    // CheckLogFile(false) creates a missing file but keeps the entries of an existing one;
    // CheckLogFile(true) empties it, so the next entry is numbered 1 again.
    ASSERT_TRUE(log.CheckLogFile(false));
    EXPECT_TRUE(std::filesystem::exists(file));
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "x"));
    ASSERT_TRUE(log.CheckLogFile(false));
    EXPECT_EQ(Key("Events Count"), "1");
    ASSERT_TRUE(log.CheckLogFile(true));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    ASSERT_TRUE(log.LogEventAt(kWhen, false, "after"));
    EXPECT_EQ(Key("Events Count"), "1");

    // A path inside a folder that doesn't exist makes the check fail with one warning prompt, and
    // later writes also fail.
    log.SetFileName(Data() / "no such folder" / "x.ksl");
    EXPECT_FALSE(log.CheckLogFile(false));
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(prompter.entries[0].text,
              "Unable to communicate with the following file for logging purposes:\t\n" +
                  (Data() / "no such folder" / "x.ksl").string() + "\n\nPlease review log file settings.");
    EXPECT_EQ(prompter.entries[0].title, "Warning ...");
    EXPECT_FALSE(log.LogEventAt(kWhen, false, "lost"));
}

class LogViewerTest : public EventLogTest {
  protected:
    void SetUp() override {
        EventLogTest::SetUp();
        // The seed is three APP entries (one of them 400 characters long) and two DEVICE entries,
        // in this order.
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "Application started"));
        ASSERT_TRUE(log.LogEventAt(kWhen, true, "Status of device \"a\" changed to \"OFF-LINE\""));
        ASSERT_TRUE(log.LogEventAt(kWhen, false, "Polling ..."));
        ASSERT_TRUE(log.LogEventAt(kWhen, false, std::string(400, 'L')));
        ASSERT_TRUE(log.LogEventAt(kWhen, true, "Device \"b\" is rebooting"));
    }
};

TEST_F(LogViewerTest, FiltersHeadingsAndNumbering) {
    const std::string head = "[Log Filename: " + file.string() + "]\r\n";
    const std::string stamp = "09/09/01  01:46:40";
    // The viewer cuts each entry to 254 characters.
    const std::string longEntry = FormatEntry(kWhen, false, std::string(400, 'L')).substr(0, 254);
    // The viewer text is a header naming the file, a heading chosen by the filter and a blank
    // line. The kept entries follow, renumbered from 1 and separated from the number by a tab.
    // With the third filter field set, the "Polling ..." entry is left out, and with no category
    // selected only the header remains.
    struct Case {
        ViewerFilter filter;
        std::string expected;
    } cases[] = {
        {{true, true, false},
         head + "[Application & Device Events as of " + stamp + "]\r\n\r\n" + "1\t" +
             FormatEntry(kWhen, false, "Application started") + "\r\n2\t" +
             FormatEntry(kWhen, true, "Status of device \"a\" changed to \"OFF-LINE\"") + "\r\n3\t" +
             FormatEntry(kWhen, false, "Polling ...") + "\r\n4\t" + longEntry + "\r\n5\t" +
             FormatEntry(kWhen, true, "Device \"b\" is rebooting") + "\r\n"},
        {{false, true, true},
         head + "[Application Events as of " + stamp + "]\r\n\r\n" + "1\t" +
             FormatEntry(kWhen, false, "Application started") + "\r\n2\t" + longEntry + "\r\n"},
        {{true, false, false},
         head + "[Device Events as of " + stamp + "]\r\n\r\n" + "1\t" +
             FormatEntry(kWhen, true, "Status of device \"a\" changed to \"OFF-LINE\"") + "\r\n2\t" +
             FormatEntry(kWhen, true, "Device \"b\" is rebooting") + "\r\n"},
        {{false, false, false}, head + "\r\n\r\n"},
    };
    // The same bytes are passed in memory, and that overload must give identical text.
    std::ifstream in(file, std::ios::binary);
    const platform::ProfileText inMemory{
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>{})};
    for (const auto& c : cases) {
        EXPECT_EQ(BuildViewerText(file, c.filter, kWhen), c.expected);
        // The same content handed over in memory.
        EXPECT_EQ(BuildViewerText(file, inMemory, c.filter, kWhen), c.expected);
    }
}

TEST_F(LogViewerTest, EntriesAreShownInUtf8) {
    // The single byte 0xE9 in a stored entry appears in the viewer as the two-byte UTF-8 sequence
    // C3 A9.
    ASSERT_TRUE(log.LogEventAt(kWhen, true, "Device \"Caf\xE9\" is rebooting"));
    const std::string text = BuildViewerText(file, {true, true, false}, kWhen);
    EXPECT_NE(text.find("6\t" + FormatEntry(kWhen, true, "Device \"Caf\xC3\xA9\" is rebooting")),
              std::string::npos);
}

TEST_F(LogViewerTest, ShowsOnlyEntriesUpToTheCountInKeyOrder) {
    // Event9 lies beyond the count, and lowering the count to 3 hides Event4 and Event5 even
    // though their keys remain.
    ASSERT_TRUE(
        platform::WriteProfileString(file, "Events", "Event9", "09/09/01 01:46:40   APP    \t  beyond"));
    ASSERT_TRUE(platform::WriteProfileString(file, "Events", "Events Count", "3"));
    const std::string text = BuildViewerText(file, {true, true, false}, kWhen);
    EXPECT_NE(text.find("3\t" + FormatEntry(kWhen, false, "Polling ...")), std::string::npos);
    EXPECT_EQ(text.find("4\t"), std::string::npos);
    EXPECT_EQ(text.find("beyond"), std::string::npos);
}

TEST_F(LogViewerTest, ExportWritesTheTextAndReportsAMissingEditor) {
    const char* savedPath = getenv("PATH");
    const std::string restore = savedPath ? savedPath : "";
    // PATH is pointed at a folder with no tools so xdg-open cannot be found, and it is restored
    // right after the call. The export still writes the file and returns true, and it prompts an
    // error that names the file.
    setenv("PATH", (root_ / "no-tools").c_str(), 1);
    std::filesystem::path written;
    ASSERT_TRUE(ExportViewerText("text\r\n", Data(), prompter, &written));
    setenv("PATH", restore.c_str(), 1);
    EXPECT_EQ(written, Data() / "KSPTextLog.txt");
    EXPECT_EQ(ReadBytes(written), "text\r\n");
    ASSERT_EQ(prompter.entries.size(), 1u);
    EXPECT_EQ(
        prompter.entries[0].text,
        "Unable to Launch xdg-open!\t\nPlease use another editor to open the following text file:\t\n\n" +
            written.string());
    EXPECT_EQ(prompter.entries[0].title, "Error ...");
    // A folder that is not there: nothing launched, the box names the file.
    const std::filesystem::path missing = Data() / "no such folder";
    // When the folder is missing, the export returns false and the second prompt names the file it
    // could not write.
    EXPECT_FALSE(ExportViewerText("text\r\n", missing, prompter));
    ASSERT_EQ(prompter.entries.size(), 2u);
    EXPECT_EQ(prompter.entries[1].text,
              "Unable to write the following text file:\t\n\n" + (missing / "KSPTextLog.txt").string());
}

TEST_F(LogViewerTest, EraseAsksFirstAndLogsWhenLoggingIsOn) {
    ConsoleSettings settings;
    settings.enableLogging = 1;
    // Answers are used in order. No leaves all five entries in place; Yes erases them, and with
    // logging on the clearing is logged as the new Event1.
    prompter.answers = {platform::PromptAnswer::No, platform::PromptAnswer::Yes};
    EXPECT_FALSE(EraseLogContents(file, log, settings, prompter));
    EXPECT_EQ(Key("Events Count"), "5");
    EXPECT_TRUE(EraseLogContents(file, log, settings, prompter));
    EXPECT_EQ(prompter.entries[1].text, "Are you sure you want to ERASE log file contents permanently?\t\n");
    EXPECT_EQ(prompter.entries[1].title, "Erasing Log File");
    EXPECT_EQ(prompter.entries[1].buttons, platform::PromptButtons::YesNo);
    EXPECT_EQ(Key("Events Count"), "1");
    EXPECT_NE(Key("Event1").find("User cleared the existing contents of the log file"), std::string::npos);
}

class LogSettingsTest : public EventLogTest {
  protected:
    // Copies every settings field into the input, so a test changes only the fields it means to.
    LogSettingsInput InputFrom(const ConsoleSettings& s) {
        LogSettingsInput in;
        in.enableLogging = s.enableLogging;
        in.logDeviceEvents = s.logDeviceEvents;
        in.logAppEvents = s.logAppEvents;
        in.dontLogPolling = s.dontLogPolling;
        in.limitLogSize = s.limitLogSize;
        in.maxLogSize = s.maxLogSize;
        in.overwriteLogEntries = s.overwriteLogEntries;
        in.logFilename = s.logFilename;
        in.watchAllDevices = s.watchAllDevices;
        return in;
    }
    // Logging on, writing to the fixture's file.
    ConsoleSettings Enabled() {
        ConsoleSettings s;
        s.enableLogging = 1;
        s.logFilename = file.string();
        return s;
    }
};

// Every option is changed at once. The events come out in a fixed order with their exact spacing
// and quotes, and each one is written to the log, so the count equals their number. The applied
// settings and the log's limits take the new values.
TEST_F(LogSettingsTest, EveryChangeInOrder) {
    const ConsoleSettings old = Enabled();
    LogSettingsInput in = InputFrom(old);
    in.clearLog = true;
    in.logAppEvents = false;
    in.logDeviceEvents = false;
    in.dontLogPolling = false;
    in.limitLogSize = true;
    in.maxLogSize = 3;
    in.overwriteLogEntries = true;
    in.watchAllDevices = false;
    const LogSettingsResult r = ApplyLogSettings(old, in, log);
    ASSERT_TRUE(r.accepted);
    const std::vector<std::string> expected = {
        "User cleared the existing contents of the log file",
        "User selected not to log application-level events",
        "User selected  not to log device-level events",
        "User selected to log \"Polling...\" messages",
        "User enabled size limitation on log file",
        "User changed the Maximum size of the log file to 3",
        "User enabled overwriting old log entries",
        "User deselected \"Watch them all for logging\"",
    };
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(Key("Events Count"), std::to_string(expected.size()));
    EXPECT_EQ(r.applied.logAppEvents, 0);
    EXPECT_EQ(r.applied.maxLogSize, 3);
    EXPECT_EQ(r.applied.watchAllDevices, 0);
    EXPECT_TRUE(log.Limits().limitSize);
    EXPECT_TRUE(log.Limits().overwrite);
    EXPECT_EQ(log.Limits().maxMegabytes, 3);

    // And back again: the other texts.
    LogSettingsInput back = InputFrom(old);
    const LogSettingsResult r2 = ApplyLogSettings(r.applied, back, log);
    const std::vector<std::string> expected2 = {
        "User selected to log application-level  events",
        "User selected to log device-level events\"",
        "User selected not to log \"Polling...\" messages",
        "User disabled size limitation on log file",
        "User changed the Maximum size of the log file to 10",
        "User doesn't want to overwrite old log entries",
        "User selected \"Watch them all for logging\"",
    };
    EXPECT_EQ(r2.events, expected2);
}

// Only the disable event is reported, even though limitLogSize also changed, but the applied
// settings still take limitLogSize = 1. That single event is the only entry written.
TEST_F(LogSettingsTest, DisablingLogsFirstThenNothingMore) {
    const ConsoleSettings old = Enabled();
    LogSettingsInput in = InputFrom(old);
    in.enableLogging = false;
    in.limitLogSize = true;
    const LogSettingsResult r = ApplyLogSettings(old, in, log);
    EXPECT_EQ(r.events, std::vector<std::string>{"User disabled event logging "});
    EXPECT_EQ(r.applied.enableLogging, 0);
    EXPECT_EQ(r.applied.limitLogSize, 1);
    EXPECT_EQ(Key("Events Count"), "1");
}

// Turning logging on with a new filename switches the log to that file, and both events are
// written there, giving a count of 2.
TEST_F(LogSettingsTest, EnablingOpensTheNewFileAndLogsThere) {
    ConsoleSettings old;  // logging off
    old.logFilename = file.string();
    LogSettingsInput in = InputFrom(old);
    in.enableLogging = true;
    in.logFilename = (Data() / "other.ksl").string();
    const LogSettingsResult r = ApplyLogSettings(old, in, log);
    ASSERT_TRUE(r.accepted);
    const std::vector<std::string> expected = {"User enabled event logging ",
                                               "User changed the log filename"};
    EXPECT_EQ(r.events, expected);
    EXPECT_EQ(log.FileName(), Data() / "other.ksl");
    EXPECT_EQ(platform::ReadProfileString(Data() / "other.ksl", "Events", "Events Count", "", 10), "2");
}

// A filename in a missing folder is rejected: no events, the applied settings keep the old
// maximum, the log keeps its file and one prompt is shown.
TEST_F(LogSettingsTest, UnopenableFileKeepsTheDialogOpenAndChangesNothing) {
    const ConsoleSettings old = Enabled();
    LogSettingsInput in = InputFrom(old);
    in.logFilename = (Data() / "missing" / "x.ksl").string();
    in.maxLogSize = 99;
    const LogSettingsResult r = ApplyLogSettings(old, in, log);
    EXPECT_FALSE(r.accepted);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.applied.maxLogSize, old.maxLogSize);
    EXPECT_EQ(log.FileName(), file);
    EXPECT_EQ(prompter.entries.size(), 1u);
}

}  // namespace
}  // namespace ks::model
