/*
 * Tests for the profile module, which reads and writes INI-style files with CRLF lines. Reads go
 * through a per-file cached parse, and ProfileText parses text held in memory; the two must give
 * the same answers for the same bytes. Writes must produce exact bytes, editing the file in place
 * (keeping its inode) for same-length updates and appends at the end, and replacing the file whole
 * when later bytes would move. The cache must notice a file changed on disk and must match a fresh
 * parse after every edit. Tests call ForgetProfileCache wherever a case must start from a fresh
 * parse.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "temp_dir.h"

namespace ks::platform {
namespace {

using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// When stat fails the zero-initialized struct gives inode 0, the same value
// WritesExactlyTheseBytes uses as before for a file that did not exist.
ino_t InodeOf(const std::filesystem::path& file) {
    struct stat st {};
    stat(file.c_str(), &st);
    return st.st_ino;
}

class ProfileTest : public ::testing::Test {
  protected:
    // Each test starts with an empty cache, so no parse kept from an earlier test can answer its
    // reads.
    void SetUp() override { ForgetProfileCache(); }
    std::filesystem::path File(const char* name = "test.ini") const { return dir_.path() / name; }
    TempDir dir_;
};

// One read scenario: file holds the exact bytes, or nullopt for no file; capacity counts a
// terminator, so at most capacity - 1 characters come back.
struct ReadCase {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file
    const char* section;
    const char* key;
    const char* defaultValue;
    std::size_t capacity;
    const char* expected;
};

// Section and key names match without regard to case or surrounding blanks. A value is trimmed,
// then loses one pair of surrounding double quotes, then is cut to capacity - 1. Only the first
// section of a given name is searched and its first matching key wins. The default is cut the same
// way: capacity 3 turns "xyz" into "xy"; capacities 1 and 0 both give "".
const ReadCase kReadCases[] = {
    {"crlf", "[Events]\r\nEvents Count=3\r\nOV Event=0\r\n", "Events", "OV Event", "d", 255, "0"},
    {"lf", "[Events]\nEvents Count=3\nOV Event=7\n", "Events", "OV Event", "d", 255, "7"},
    {"names in other case", "[Events]\r\nEvents Count=3\r\n", "eVENTS", "EVENTS COUNT", "d", 255, "3"},
    {"blanks around names and values", "  [Events]\r\n\t Events Count \t=  3 x \t\r\n", "Events",
     "Events Count", "d", 255, "3 x"},
    {"blanks around the arguments", "[Events]\r\nEvents Count=3\r\n", " Events ", " Events Count\t", "d", 255,
     "3"},
    {"quoted value", "[A]\r\nk=\"  a b  \"\r\n", "A", "k", "d", 255, "  a b  "},
    {"only one pair of quotes goes", "[A]\r\nk=\"\"x\"\"\r\n", "A", "k", "d", 255, "\"x\""},
    {"unbalanced quote kept", "[A]\r\nk=\"abc\r\n", "A", "k", "d", 255, "\"abc"},
    {"lone quote kept", "[A]\r\nk=\"\r\n", "A", "k", "d", 255, "\""},
    {"single quotes kept", "[A]\r\nk='x'\r\n", "A", "k", "d", 255, "'x'"},
    {"empty value is not the default", "[A]\r\nk=\r\n", "A", "k", "d", 255, ""},
    {"value holding =", "[A]\r\nk=a=b\r\n", "A", "k", "d", 255, "a=b"},
    {"first of duplicate keys", "[A]\r\nk=1\r\nK=2\r\n", "A", "k", "d", 255, "1"},
    {"first of duplicate sections", "[A]\r\nk=1\r\n[B]\r\nk=2\r\n[a]\r\nk=3\r\n", "A", "k", "d", 255, "1"},
    {"later duplicate section not searched", "[A]\r\nk=1\r\n[a]\r\nj=4\r\n", "A", "j", "d", 255, "d"},
    {"key of another section", "[A]\r\nk=1\r\n[B]\r\nj=2\r\n", "A", "j", "d", 255, "d"},
    {"key before any section", "k=1\r\n[A]\r\n", "A", "k", "d", 255, "d"},
    {"line without = is no key", "[A]\r\nk\r\n", "A", "k", "d", 255, "d"},
    {"no final line break", "[A]\r\nk=v", "A", "k", "d", 255, "v"},
    {"text after the bracket", "[A] ; note\r\nk=v\r\n", "A", "k", "d", 255, "v"},
    {"missing section", "[A]\r\nk=v\r\n", "B", "k", "dflt", 255, "dflt"},
    {"missing file", std::nullopt, "A", "k", "dflt", 255, "dflt"},
    {"empty file", "", "A", "k", "dflt", 255, "dflt"},
    {"value cut to capacity - 1", "[A]\r\nk=abcdef\r\n", "A", "k", "d", 4, "abc"},
    {"quoted value cut after unquoting", "[A]\r\nk=\"abcdef\"\r\n", "A", "k", "d", 4, "abc"},
    {"capacity 1", "[A]\r\nk=abcdef\r\n", "A", "k", "d", 1, ""},
    {"capacity 0", "[A]\r\nk=abcdef\r\n", "A", "k", "d", 0, ""},
    {"default cut too", "[A]\r\n", "A", "k", "xyz", 3, "xy"},
};

TEST_F(ProfileTest, ReadsAsWindowsDoes) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.name);
        // The file is removed each time so the missing-file case truly has none.
        std::filesystem::remove(File());
        if (c.file) {
            WriteBytes(File(), *c.file);
        }
        EXPECT_EQ(ReadProfileString(File(), c.section, c.key, c.defaultValue, c.capacity), c.expected);
        // Forgotten so the next case at the same path is parsed afresh.
        ForgetProfileCache();
        // The same bytes held in memory read the same (a missing file is empty text there).
        const ProfileText text(c.file.value_or(""));
        EXPECT_EQ(text.ReadString(c.section, c.key, c.defaultValue, c.capacity), c.expected);
        // Key tests and section reads must agree between memory and file, including for a missing
        // file against empty text.
        EXPECT_EQ(text.HasKey(c.section, c.key), ProfileHasKey(File(), c.section, c.key));
        EXPECT_EQ(text.ReadSection(c.section), ReadProfileSection(File(), c.section));
    }
}

TEST_F(ProfileTest, ReadsIntegersAsWindowsDoes) {
    struct Case {
        const char* value;
        int expected;
    };
    // A number is read after leading blanks and a sign until the first non-digit, so " -17x" gives
    // -17; text without digits gives 0; quotes are removed first. 4294967297 is 2^32 + 1 and reads
    // as 1.
    const Case cases[] = {
        {"42", 42},        {" -17x", -17}, {"+5", 5},
        {"abc", 0},        {"\"12\"", 12}, {"", -1},  // an empty value reads as the default
        {"4294967297", 1},                            // 32-bit wrap, as the original
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        WriteBytes(File(), std::string("[A]\r\nk=") + c.value + "\r\n");
        ForgetProfileCache();
        EXPECT_EQ(ReadProfileInt(File(), "A", "k", -1), c.expected);
        EXPECT_EQ(ProfileText(std::string("[A]\r\nk=") + c.value + "\r\n").ReadInt("A", "k", -1), c.expected);
    }
    // A missing key and a missing file both give the default.
    EXPECT_EQ(ReadProfileInt(File(), "A", "missing", -1), -1);
    EXPECT_EQ(ReadProfileInt(File("none.ini"), "A", "k", 9), 9);
}

// Which way a write reached the disk, as told by the file's inode.
enum class Path { Created, InPlace, Rewritten, Unchanged };

struct WriteCase {
    const char* name;
    std::optional<std::string> before;
    const char* section;
    const char* key;
    const char* value;
    std::string after;
    // after is the exact file bytes expected once the write is done.
    Path path;  // InPlace covers both same-length updates and appends: the file keeps its inode
};

// Appended lines always end in CRLF, even in an LF file, and a last line without an end is
// completed first. A new key goes after the section's last non-blank line, so trailing blank lines
// or a later section force a rewrite. The quoted value takes 5 bytes with its quotes, the same as
// xyzuv, so it is replaced in place. Comments and lines without = survive a rewrite.
const WriteCase kWriteCases[] = {
    {"creates file, section and key", std::nullopt, "S", "k", "v", "[S]\r\nk=v\r\n", Path::Created},
    {"empty file takes the section", "", "S", "k", "v", "[S]\r\nk=v\r\n", Path::InPlace},
    {"same length in place", "[A]\r\nk=111\r\nj=2\r\n", "A", "k", "222", "[A]\r\nk=222\r\nj=2\r\n",
     Path::InPlace},
    {"same length keeps the line's blanks", "[A]\r\n  k = 111  \r\n", "A", "k", "222",
     "[A]\r\n  k = 222  \r\n", Path::InPlace},
    {"quoted value replaced whole", "[A]\r\nk=\"abc\"\r\n", "A", "k", "xyzuv", "[A]\r\nk=xyzuv\r\n",
     Path::InPlace},
    {"names in other case", "[Events]\r\nEvents Count=1\r\n", "EVENTS", "events count", "2",
     "[Events]\r\nEvents Count=2\r\n", Path::InPlace},
    {"longer value", "[A]\r\nk=1\r\nj=2\r\n", "A", "k", "22", "[A]\r\nk=22\r\nj=2\r\n", Path::Rewritten},
    {"shorter value", "[A]\r\nk=111\r\n", "A", "k", "", "[A]\r\nk=\r\n", Path::Rewritten},
    {"same value", "[A]\r\nk=1\r\n", "A", "k", "1", "[A]\r\nk=1\r\n", Path::Unchanged},
    {"append to last section", "[A]\r\nk=1\r\n", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n", Path::InPlace},
    {"append after a missing line end", "[A]\r\nk=1", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n", Path::InPlace},
    {"append to an lf file", "[A]\nk=1\n", "A", "j", "2", "[A]\nk=1\nj=2\r\n", Path::InPlace},
    {"append after a foreign line", "[A]\r\nk=1\r\nnot a key\r\n", "A", "j", "2",
     "[A]\r\nk=1\r\nnot a key\r\nj=2\r\n", Path::InPlace},
    {"new key before trailing blanks", "[A]\r\nk=1\r\n\r\n", "A", "j", "2", "[A]\r\nk=1\r\nj=2\r\n\r\n",
     Path::Rewritten},
    {"new key in an earlier section", "[A]\r\nk=1\r\n\r\n[B]\r\nx=1\r\n", "A", "j", "2",
     "[A]\r\nk=1\r\nj=2\r\n\r\n[B]\r\nx=1\r\n", Path::Rewritten},
    {"new key in an empty section", "[A]\r\n[B]\r\nx=1\r\n", "A", "j", "2", "[A]\r\nj=2\r\n[B]\r\nx=1\r\n",
     Path::Rewritten},
    {"new section at the end", "[A]\r\nk=1\r\n", "B", "x", "1", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n",
     Path::InPlace},
    {"new section after a missing line end", "[A]\r\nk=1", "B", "x", "1", "[A]\r\nk=1\r\n[B]\r\nx=1\r\n",
     Path::InPlace},
    {"first of duplicate sections", "[A]\r\nk=1\r\n[B]\r\n[a]\r\nj=1\r\n", "A", "j", "2",
     "[A]\r\nk=1\r\nj=2\r\n[B]\r\n[a]\r\nj=1\r\n", Path::Rewritten},
    {"foreign lines kept on rewrite", "; comment\r\n[A]\r\ngarbage\r\nk=1\r\n# x\r\n\r\n", "A", "k", "22",
     "; comment\r\n[A]\r\ngarbage\r\nk=22\r\n# x\r\n\r\n", Path::Rewritten},
};

TEST_F(ProfileTest, WritesExactlyTheseBytes) {
    for (const WriteCase& c : kWriteCases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        // Stays 0 for the Created case, which checks no inode.
        ino_t before = 0;
        if (c.before) {
            WriteBytes(File(), *c.before);
            before = InodeOf(File());
            // Read first, so that the cached parse is the one the write starts from.
            ReadProfileString(File(), c.section, c.key, "", 255);
        }
        ASSERT_TRUE(WriteProfileString(File(), c.section, c.key, c.value));
        EXPECT_EQ(ReadBytes(File()), c.after);
        switch (c.path) {
            case Path::Created:
                break;
            case Path::InPlace:
            case Path::Unchanged:
                // The same inode shows the bytes were changed inside the existing file.
                EXPECT_EQ(InodeOf(File()), before) << "the file was replaced instead of edited";
                break;
            case Path::Rewritten:
                // A new inode shows the file was replaced, as a write that moves later bytes must
                // do.
                EXPECT_NE(InodeOf(File()), before) << "a moving edit must replace the file whole";
                break;
        }
        // The cached parse after the write reads as a fresh parse of the bytes does.
        std::string cached = ReadProfileString(File(), c.section, c.key, "none", 255);
        // Forgotten so the second read parses the written bytes from disk and can be compared with
        // the cached answer.
        ForgetProfileCache();
        EXPECT_EQ(cached, ReadProfileString(File(), c.section, c.key, "none", 255));
        EXPECT_EQ(cached, c.value);
    }
}

TEST_F(ProfileTest, RefusesWhatWouldNotReadBack) {
    const std::string original = "[A]\r\nk=1\r\n";
    struct Case {
        const char* section;
        const char* key;
        const char* value;
    };
    // Each case holds a line break in a name or value, an = in the key, an empty or blank key or
    // section, or a key that would read as a section header; every one must be refused and leave
    // the bytes untouched.
    const Case cases[] = {
        {"A", "k", "two\r\nlines"}, {"A", "k", "x\ny"}, {"A", "a=b", "1"}, {"A", "", "1"},
        {"A", "  ", "1"},           {"", "k", "1"},     {"A", "[B]", "1"}, {"A\nB", "k", "1"},
    };
    WriteBytes(File(), original);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_FALSE(WriteProfileString(File(), c.section, c.key, c.value));
        EXPECT_EQ(ReadBytes(File()), original);
    }
}

TEST_F(ProfileTest, WriteFailsWhereTheFileCannotBeWritten) {
    // The missing folder is not created, and a folder standing at the file's path cannot be
    // written.
    EXPECT_FALSE(WriteProfileString(dir_.path() / "no-such-folder" / "x.ini", "A", "k", "v"));
    std::filesystem::create_directory(File("folder.ini"));
    EXPECT_FALSE(WriteProfileString(File("folder.ini"), "A", "k", "v"));
}

TEST_F(ProfileTest, DeletesTheFirstMatchingKeyLine) {
    struct Case {
        const char* name;
        std::optional<std::string> before;
        const char* section;
        const char* key;
        std::optional<std::string> after;
    };
    // Names match without regard to case, only the first line in the first matching section goes,
    // and deleting what is absent still succeeds without creating a file.
    const Case cases[] = {
        {"middle key", "[A]\r\nk=1\r\nj=2\r\n", "A", "K", "[A]\r\nj=2\r\n"},
        {"last line without a line end", "[A]\r\nk=1\r\nj=2", "A", "j", "[A]\r\nk=1\r\n"},
        {"first duplicate only", "[A]\r\nk=1\r\nk=2\r\n", "A", "k", "[A]\r\nk=2\r\n"},
        {"first section only", "[A]\r\nk=1\r\n[A]\r\nk=2\r\n", "a", "k", "[A]\r\n[A]\r\nk=2\r\n"},
        {"missing key", "[A]\r\nk=1\r\n", "A", "x", "[A]\r\nk=1\r\n"},
        {"missing section", "[A]\r\nk=1\r\n", "B", "k", "[A]\r\nk=1\r\n"},
        {"missing file stays missing", std::nullopt, "A", "k", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(File());
        if (c.before) {
            WriteBytes(File(), *c.before);
        }
        ForgetProfileCache();
        EXPECT_TRUE(DeleteProfileKey(File(), c.section, c.key));
        if (c.after) {
            EXPECT_EQ(ReadBytes(File()), *c.after);
        } else {
            EXPECT_FALSE(std::filesystem::exists(File()));
        }
    }
}

TEST_F(ProfileTest, ReadsSectionsAndTellsWhichKeysExist) {
    // Section lines are trimmed and blank lines dropped, while comments, lines without = and
    // quotes stay. Name matching is case-blind, so "a" finds [A], not the later [a].
    WriteBytes(File(), "[A]\r\n k = 1 \r\n\r\n; note\r\nraw line\r\nq=\"x\"\r\n[B]\r\ny=2\r\n[a]\r\nz=3\r\n");
    EXPECT_EQ(ReadProfileSection(File(), "a"),
              (std::vector<std::string>{"k=1", "; note", "raw line", "q=\"x\""}));
    EXPECT_EQ(ReadProfileSection(File(), "B"), (std::vector<std::string>{"y=2"}));
    EXPECT_TRUE(ReadProfileSection(File(), "C").empty());
    EXPECT_TRUE(ReadProfileSection(File("none.ini"), "A").empty());

    EXPECT_TRUE(ProfileHasKey(File(), "A", "K"));
    // A line without = is no key even though the section keeps it.
    EXPECT_FALSE(ProfileHasKey(File(), "A", "raw line"));
    EXPECT_FALSE(ProfileHasKey(File(), "A", "z"));  // only in the later duplicate
    EXPECT_FALSE(ProfileHasKey(File("none.ini"), "A", "k"));
}

TEST_F(ProfileTest, RereadsAFileChangedBehindItsBack) {
    ASSERT_TRUE(WriteProfileString(File(), "A", "k", "1"));
    EXPECT_EQ(ReadProfileString(File(), "A", "k", "", 255), "1");

    // Another size, same inode.
    WriteBytes(File(), "[A]\r\nk=22\r\n");
    EXPECT_EQ(ReadProfileString(File(), "A", "k", "", 255), "22");

    // Same size, replaced by rename: another inode.
    WriteBytes(File("next.ini"), "[A]\r\nk=33\r\n");
    std::filesystem::rename(File("next.ini"), File());
    EXPECT_EQ(ReadProfileString(File(), "A", "k", "", 255), "33");

    // A write starts from the file as it is now, not from the cached parse.
    WriteBytes(File(), "[A]\r\nk=4444\r\nj=1\r\n");
    ASSERT_TRUE(WriteProfileString(File(), "A", "j", "2"));
    EXPECT_EQ(ReadBytes(File()), "[A]\r\nk=4444\r\nj=2\r\n");

    // Removed: the default again.
    std::filesystem::remove(File());
    // With the file gone, the earlier cached value must not be returned.
    EXPECT_EQ(ReadProfileString(File(), "A", "k", "gone", 255), "gone");
}

// Writes of every kind in a row, starting from a file whose last line has no line end. The edited parse must
// read exactly as a fresh parse of the file, both when each edit starts from a fresh parse and when every
// edit starts from the parse the previous edits left behind.
TEST_F(ProfileTest, CachedParseFollowsEveryEdit) {
    struct Step {
        const char* section;
        const char* key;
        const char* value;  // nullptr: delete
    };
    const Step steps[] = {
        {"Events", "OV Event", "0"},      {"Events", "Events Count", nullptr},
        {"Events", "Event1", "first"},    {"Events", "Events Count", "2"},
        {"Events", "Event2", "second"},   {"Other", "x", "1"},
        {"Events", "Event3", "third"},    {"Other", "x", "2"},
        {"Other", "y", "\"q\""},          {"Events", "Event1", nullptr},
        {"Other", "x", nullptr},          {"Other", "z", "3"},
        {"Events", "Events Count", "10"},
    };
    const char* keys[][2] = {
        {"Events", "Events Count"}, {"Events", "OV Event"}, {"Events", "Event1"}, {"Events", "Event2"},
        {"Events", "Event3"},       {"Other", "x"},         {"Other", "y"},       {"Other", "z"}};
    // Reads every key the steps touch plus every line of Events, so one comparison covers the
    // whole parse.
    auto readAll = [&] {
        std::vector<std::string> values;
        for (auto& k : keys) {
            values.push_back(ReadProfileString(File(), k[0], k[1], "<none>", 255));
        }
        for (const std::string& line : ReadProfileSection(File(), "Events")) {
            values.push_back(line);
        }
        return values;
    };
    // The true pass checks the parse after each edit; the false pass lets every edit start from
    // the cache the previous edits left.
    for (bool freshEachStep : {true, false}) {
        SCOPED_TRACE(freshEachStep ? "fresh parse before each edit" : "one parse through all edits");
        ForgetProfileCache();
        // The last line has no line end, so the first append must first complete it.
        WriteBytes(File(), "[Events]\r\nEvents Count=1");
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.section) + "/" + step.key);
            ASSERT_TRUE(step.value ? WriteProfileString(File(), step.section, step.key, step.value)
                                   : DeleteProfileKey(File(), step.section, step.key));
            if (freshEachStep) {
                std::vector<std::string> cached = readAll();
                ForgetProfileCache();
                EXPECT_EQ(cached, readAll());
            }
        }
        std::vector<std::string> cached = readAll();
        ForgetProfileCache();
        EXPECT_EQ(cached, readAll());
        // Expected bytes: Events Count was deleted and later appended again, so it follows OV
        // Event; deleted keys leave no line.
        EXPECT_EQ(ReadBytes(File()),
                  "[Events]\r\nOV Event=0\r\nEvents Count=10\r\nEvent2=second\r\nEvent3=third\r\n"
                  "[Other]\r\ny=\"q\"\r\nz=3\r\n");
    }
}

// The event log's pattern at its real size: the count at the top updated in place, one key appended per
// event, both without replacing the file.
TEST_F(ProfileTest, LargeLogTakesEventsWithoutRewrite) {
    // Over 100000 lines, so a rewrite on every event would copy megabytes each time.
    std::string text = "[Events]\r\nEvents Count=100000\r\nOV Event=0\r\n";
    for (int i = 1; i <= 100000; ++i) {
        text += "Event" + std::to_string(i) + "=01/02/03 04:05:06   APP    \t  Polling ...\r\n";
    }
    WriteBytes(File(), text);
    ino_t inode = InodeOf(File());
    EXPECT_EQ(ReadProfileInt(File(), "Events", "Events Count", 0), 100000);
    // Checked after each write: a second replacement could reuse the first one's freed inode.
    ASSERT_TRUE(WriteProfileString(File(), "Events", "Events Count", "100001"));
    EXPECT_EQ(InodeOf(File()), inode);
    ASSERT_TRUE(WriteProfileString(File(), "Events", "Event100001", "new"));
    EXPECT_EQ(InodeOf(File()), inode);
    EXPECT_EQ(ReadProfileString(File(), "Events", "Event100001", "", 255), "new");
    // Key names match without regard to case even deep in the file.
    EXPECT_EQ(ReadProfileString(File(), "events", "event50000", "", 255).substr(0, 8), "01/02/03");
    std::string bytes = ReadBytes(File());
    const std::string head = "[Events]\r\nEvents Count=100001\r\nOV Event=0\r\nEvent1=";
    const std::string tail = "Polling ...\r\nEvent100001=new\r\n";
    EXPECT_EQ(bytes.substr(0, head.size()), head);
    EXPECT_EQ(bytes.substr(bytes.size() - tail.size()), tail);
    // The file grew only by the appended line: the count went from 100000 to 100001, the same
    // length.
    EXPECT_EQ(bytes.size(), text.size() + std::string("Event100001=new\r\n").size());
}

}  // namespace
}  // namespace ks::platform
