/*
 * Tests session files. `EncodeSession` writes fixed-size records followed by a 4-byte count.
 * `SessionFiles` saves and loads whole sessions, backs up the default session and its notes, and
 * keeps a notes file beside each session file. Loading is checked to compact deleted slots, to
 * recompute folder status, to accept an older 440-byte record format and to leave an empty model
 * after any corruption. A forked child with a file size limit checks that a save dying or failing
 * midway leaves the previous default session intact.
 */
#include "model/session_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "model/ui_struct.h"
#include "test_env.h"

namespace ks::model {
namespace {

std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Reads a native-endian 32-bit value through `memcpy`, so the offset needs no alignment.
int32_t IntAt(const std::string& bytes, std::size_t at) {
    int32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void PutIntAt(std::string& bytes, std::size_t at, int32_t v) {
    std::memcpy(bytes.data() + at, &v, 4);
}

// The MAC's last digit is the name length mod 10, so "abc" gets ...:03. Security is TLS and
// detection TCP unless the caller overrides them.
UIEntry MakeDevice(const std::string& name, const std::string& parent, int32_t status) {
    UIEntry e;
    e.name = name;
    e.parent = parent;
    e.model = "VRX-8P (DB9)";
    e.ipState = 2;
    e.ipAddress = "198.18.0.9";
    e.subnetMask = "255.255.0.0";
    e.gateway = "198.18.0.1";
    e.macAddress = "00:C0:4E:08:00:0" + std::to_string(name.size() % 10);
    e.software = "Ravelink 3.07";
    e.status = status;
    e.detection = kDetectionTcp;
    e.security = kSecurityTls;
    return e;
}

// 3 folders and 5 devices, no two devices alike in a field a file carries.
void FillExample(CUIStruct& model) {
    ASSERT_TRUE(model.CreateFolder("ROOT", "North"));
    ASSERT_TRUE(model.CreateFolder("North", "Line 1"));
    ASSERT_TRUE(model.CreateFolder("ROOT", "South"));
    struct Variation {
        const char* name;
        const char* parent;
        int32_t status;
        const char* model;
        int32_t ipState;
        const char* address;
        int32_t detection;
        int32_t security;
    };
    const Variation devices[] = {
        {"press", "Line 1", kStatusOnLine, "VRX-8P (DB9)", 2, "198.18.0.9", kDetectionMac, 0},
        {"oven", "Line 1", kStatusOffLine, "VRX-4P (DB9)", 0, "198.18.1.20", kDetectionTcp, kSecurityTls},
        {"scale", "North", kStatusOnLineTcpSecured, "QN-1P (5V)", 1, "198.19.4.5", kDetectionTcp,
         kSecurityTls | kSecurityPlainReset},
        {"pump", "South", kStatusOnLineTcp, "VRX-2P (1E)", 3, "198.18.200.1", kDetectionTcp,
         kSecurityPlainReset},
        {"gate", "ROOT", kStatusNew, "TLM-16P (RJ45)", 2, "", kDetectionMac, 0},
    };
    for (const Variation& v : devices) {
        UIEntry e = MakeDevice(v.name, v.parent, v.status);
        e.model = v.model;
        e.ipState = v.ipState;
        e.ipAddress = v.address;
        e.detection = v.detection;
        e.security = v.security;
        ASSERT_TRUE(model.AddDevice(e));
    }
}

class SessionFileTest : public testing::TempFolderTest {
  protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        files = std::make_unique<SessionFiles>(Data());
    }
    std::unique_ptr<SessionFiles> files;
    CUIStruct model;
};

TEST_F(SessionFileTest, ThreeFoldersAndFiveDevicesSaveAs3652Bytes) {
    FillExample(model);
    const auto path = root_ / "example.kss";
    ASSERT_TRUE(files->SaveSession(model, path, true));
    const std::string bytes = ReadBytes(path);
    // Eight records of 456 bytes plus the 4-byte count: 8 × 456 + 4 = 3652, with the count of 8 at
    // 3648.
    ASSERT_EQ(bytes.size(), 3652u);
    EXPECT_EQ(IntAt(bytes, 3648), 8);
    // Saving to any path other than the default session creates no backup.
    EXPECT_FALSE(std::filesystem::exists(files->BackupSession()));  // not the default session
}

TEST_F(SessionFileTest, RecordLayoutWithZerosAfterEveryText) {
    UIEntry d = MakeDevice("abc", "ROOT", kStatusOnLineTcp);
    d.watch = 1;
    ASSERT_TRUE(model.AddDevice(d));
    model.Entry(0).watch = 1;
    model.Entry(0).windowOpen = 1;
    const std::string bytes = EncodeSession(model.LiveEntries());
    ASSERT_EQ(bytes.size(), kRecordSize + 4);
    // Each text field is zero-padded to its fixed width: "abc" and its terminator take 4 bytes,
    // then 125 zeros fill the 128-byte name.
    EXPECT_EQ(std::string(bytes.data(), 4), std::string("abc\0", 4));
    EXPECT_EQ(bytes.substr(3, 125), std::string(125, '\0'));
    EXPECT_EQ(std::string(bytes.data() + 128, 12), std::string("VRX-8P (DB9)"));
    EXPECT_EQ(IntAt(bytes, 148), 2);
    EXPECT_EQ(std::string(bytes.data() + 152), "198.18.0.9");
    EXPECT_EQ(std::string(bytes.data() + 212), d.macAddress.str());
    EXPECT_EQ(std::string(bytes.data() + 232), "Ravelink 3.07");
    EXPECT_EQ(bytes.substr(232 + 13, 64 - 13), std::string(51, '\0'));
    EXPECT_EQ(IntAt(bytes, 296), kStatusOnLineTcp);
    EXPECT_EQ(std::string(bytes.data() + 300), "ROOT");
    // Integer fields from 428 on: folder flag, detection, window-open, watch and security. Then
    // come 8 zero bytes, and the count trailer at 456.
    EXPECT_EQ(IntAt(bytes, 428), 0);
    EXPECT_EQ(IntAt(bytes, 432), kDetectionTcp);
    EXPECT_EQ(IntAt(bytes, 436), 1);
    EXPECT_EQ(IntAt(bytes, 440), 1);
    EXPECT_EQ(IntAt(bytes, 444), kSecurityTls);
    EXPECT_EQ(bytes.substr(448, 8), std::string(8, '\0'));
    EXPECT_EQ(IntAt(bytes, 456), 1);
}

TEST_F(SessionFileTest, RoundTripKeepsEveryFieldAndCompactsSlots) {
    FillExample(model);
    model.Entry(model.IndexOfName("North")).windowOpen = 1;  // expanded folder
    model.Entry(model.IndexOfName("press")).windowOpen = 1;  // open window is not restored
    model.Entry(model.IndexOfName("oven")).watch = 1;
    // Clearing `inUse` on "South" leaves a gap, which the save must close: 8 entries load back as
    // 7.
    model.Entry(model.IndexOfName("South")).inUse = 0;  // deleted in the middle
    const auto path = root_ / "s.kss";
    ASSERT_TRUE(files->SaveSession(model, path, false));

    CUIStruct loaded;
    // A device already in the model must be gone after loading.
    ASSERT_TRUE(loaded.AddDevice(MakeDevice("stale", "ROOT", 1)));
    ASSERT_TRUE(files->LoadSession(loaded, path));
    ASSERT_EQ(loaded.Count(), 7);
    const auto before = model.LiveEntries();
    for (int i = 0; i < 7; ++i) {
        const UIEntry& a = before[static_cast<std::size_t>(i)];
        const UIEntry& b = loaded.Entry(i);
        EXPECT_EQ(b.inUse, 1);
        EXPECT_EQ(a.name, b.name);
        EXPECT_EQ(a.model, b.model);
        EXPECT_EQ(a.ipState, b.ipState);
        EXPECT_EQ(a.ipAddress, b.ipAddress);
        EXPECT_EQ(a.subnetMask, b.subnetMask);
        EXPECT_EQ(a.gateway, b.gateway);
        EXPECT_EQ(a.macAddress, b.macAddress);
        EXPECT_EQ(a.software, b.software);
        EXPECT_EQ(a.parent, b.parent);
        EXPECT_EQ(a.isFolder, b.isFolder);
        EXPECT_EQ(a.detection, b.detection);
        EXPECT_EQ(a.watch, b.watch);
        EXPECT_EQ(a.security, b.security);
        EXPECT_EQ(b.windowOpen, a.isFolder ? a.windowOpen : 0) << a.name.str();
        if (!a.isFolder) {
            EXPECT_EQ(a.status, b.status);
        }
    }
    EXPECT_EQ(loaded.IndexOfName("stale"), -1);
    // Written again, the loaded session is the file it came from, but for what loading does on purpose: a
    // device's open window is not restored and a folder's status (its counts) is recomputed.
    constexpr std::size_t kStatusAt = 296;
    constexpr std::size_t kWindowOpenAt = 436;
    std::string expected = ReadBytes(path);
    const std::string again = EncodeSession(loaded.LiveEntries());
    ASSERT_EQ(again.size(), expected.size());
    // Patches the original bytes with what loading changes on purpose: a folder's status is taken
    // from the re-encoding, and a device's window-open field is zeroed. After that the two
    // encodings must match byte for byte.
    for (int i = 0; i < 7; ++i) {
        const std::size_t record = static_cast<std::size_t>(i) * kRecordSize;
        if (loaded.Entry(i).isFolder)
            expected.replace(record + kStatusAt, 4, again, record + kStatusAt, 4);
        else
            PutIntAt(expected, record + kWindowOpenAt, 0);
    }
    EXPECT_EQ(again, expected);
    // Folder counts are recomputed on load: North holds "scale" only (on-line), Line 1 one on, one off.
    EXPECT_EQ(loaded.Entry(loaded.IndexOfName("North")).itemCount(), 1);
    EXPECT_EQ(loaded.Entry(loaded.IndexOfName("Line 1")).itemCount(), 301);
}

TEST_F(SessionFileTest, EmptyModelIsAFourByteFile) {
    const auto path = root_ / "empty.kss";
    ASSERT_TRUE(files->SaveSession(model, path, false));
    // An empty session is only the count 0.
    EXPECT_EQ(ReadBytes(path), std::string(4, '\0'));
    ASSERT_TRUE(files->LoadSession(model, path));
    EXPECT_EQ(model.Count(), 0);
}

// An old file: 440-byte records, watch carried as status + 1000, security derived from the status.
TEST_F(SessionFileTest, OldFormatDerivesWatchAndSecurity) {
    std::string bytes;
    auto record = [&](const char* name, int32_t isFolder, int32_t status, int32_t windowOpen) {
        std::string r(kOldRecordSize, '\0');
        std::memcpy(r.data(), name, std::strlen(name));
        std::memcpy(r.data() + 300, "ROOT", 4);
        PutIntAt(r, 296, status);
        PutIntAt(r, 428, isFolder);
        PutIntAt(r, 432, 1);
        PutIntAt(r, 436, windowOpen);
        bytes += r;
    };
    // Status 1008 loads as status 8 with watch set and no security.
    record("watched", 0, 1008, 1);
    // Status 13 derives security 12. Status 1012 loads as 12, watched, with security 12 as well.
    record("secured", 0, 13, 0);
    record("plain", 0, 12 + 1000, 0);
    // The folder's window-open flag survives, unlike a device's. Its 1300 does not turn into
    // watch.
    record("folder", 1, 1300, 1);
    // The trailer counts the 4 old records.
    bytes += std::string("\x04\0\0\0", 4);
    const auto path = root_ / "old.kss";
    WriteBytes(path, bytes);
    ASSERT_TRUE(files->LoadSession(model, path));
    ASSERT_EQ(model.Count(), 4);
    EXPECT_EQ(model.Entry(0).status, 8);
    EXPECT_EQ(model.Entry(0).watch, 1);
    EXPECT_EQ(model.Entry(0).security, 0);
    EXPECT_EQ(model.Entry(0).windowOpen, 0);
    EXPECT_EQ(model.Entry(1).status, 13);
    EXPECT_EQ(model.Entry(1).watch, 0);
    EXPECT_EQ(model.Entry(1).security, 12);
    EXPECT_EQ(model.Entry(2).status, 12);
    EXPECT_EQ(model.Entry(2).watch, 1);
    EXPECT_EQ(model.Entry(2).security, 12);
    EXPECT_EQ(model.Entry(3).watch, 0);
    EXPECT_EQ(model.Entry(3).windowOpen, 1);
}

TEST_F(SessionFileTest, EveryCorruptionLeavesAnEmptyModel) {
    std::string good = EncodeSession({MakeDevice("a", "ROOT", 1), MakeDevice("b", "ROOT", 1)});
    // 251 zeroed records with a matching count, more than the model has slots for.
    std::string over(251 * kRecordSize + 4, '\0');
    PutIntAt(over, 251 * kRecordSize, 251);
    std::string negative = good;
    PutIntAt(negative, good.size() - 4, -1);
    std::string wrongCount = good;
    PutIntAt(wrongCount, good.size() - 4, 3);
    const std::pair<const char*, std::string> cases[] = {
        {"empty file", ""},
        {"short trailer", std::string(3, '\0')},
        {"count does not match", wrongCount},
        {"negative count", negative},
        {"extra byte", good + "x"},
        {"missing byte", good.substr(1)},
        {"more records than slots", over},
    };
    for (const auto& [what, bytes] : cases) {
        const auto path = root_ / "bad.kss";
        WriteBytes(path, bytes);
        CUIStruct loaded;
        // Each failed load must also empty a model that held a device before.
        ASSERT_TRUE(loaded.AddDevice(MakeDevice("old", "ROOT", 1)));
        EXPECT_FALSE(files->LoadSession(loaded, path)) << what;
        EXPECT_EQ(loaded.Count(), 0) << what;
    }
    CUIStruct loaded;
    std::string error;
    EXPECT_FALSE(files->LoadSession(loaded, root_ / "missing.kss", &error));
    // The two error texts tell a missing file apart from a bad one.
    EXPECT_EQ(error, (root_ / "missing.kss").string() + ": no such file");
    EXPECT_FALSE(files->LoadSession(loaded, root_ / "bad.kss", &error));
    EXPECT_EQ(error, (root_ / "bad.kss").string() + ": not a session file, or corrupted");
    // A directory is refused like any other unreadable file.
    EXPECT_FALSE(files->LoadSession(loaded, root_));  // a folder
}

TEST_F(SessionFileTest, ASaveWithoutADefaultSessionKeepsTheBackup) {
    FillExample(model);
    ASSERT_TRUE(files->SaveSession(model, files->BackupSession(), false));
    ASSERT_TRUE(files->WriteNotes("00:C0:4E:08:00:01", "working notes"));
    WriteBytes(Data() / "KSPDefSes_Backup.ksn", "[Device Notes]\r\nbackup=notes\r\n");
    const std::string backup = ReadBytes(files->BackupSession());

    CUIStruct change;
    ASSERT_TRUE(change.AddDevice(MakeDevice("only change", "ROOT", 1)));
    // No default session exists yet, so nothing is backed up. The existing backup session and
    // backup notes must keep their bytes.
    ASSERT_TRUE(files->SaveSession(change, files->DefaultSession(), true));
    EXPECT_EQ(ReadBytes(files->BackupSession()), backup) << "the only copy of the session stays";
    EXPECT_EQ(ReadBytes(Data() / "KSPDefSes_Backup.ksn"), "[Device Notes]\r\nbackup=notes\r\n");
}

TEST_F(SessionFileTest, DefaultSaveKeepsPreviousSessionAndNotesAsBackup) {
    files->ClearNotes();
    ASSERT_TRUE(files->WriteNotes("00:C0:4E:08:00:01", "first notes"));
    FillExample(model);
    // The first default save has nothing before it, so no backup appears.
    ASSERT_TRUE(files->SaveSession(model, files->DefaultSession(), true));
    const std::string first = ReadBytes(files->DefaultSession());
    // No previous default session: nothing to back up.
    EXPECT_FALSE(std::filesystem::exists(files->BackupSession()));

    ASSERT_TRUE(files->WriteNotes("00:C0:4E:08:00:01", "second notes"));
    ASSERT_TRUE(model.AddDevice(MakeDevice("new one", "ROOT", 1)));
    ASSERT_TRUE(files->SaveSession(model, files->DefaultSession(), true));
    // The second save moves the first session to the backup and writes 9 records: the 8 examples
    // plus "new one".
    EXPECT_EQ(ReadBytes(files->BackupSession()), first);
    EXPECT_EQ(ReadBytes(files->DefaultSession()).size(), 9 * kRecordSize + 4);
    const std::string backupNotes = ReadBytes(Data() / "KSPDefSes_Backup.ksn");
    // The backup notes hold the working notes as they were at the second save.
    EXPECT_NE(backupNotes.find("second notes"), std::string::npos);

    // Without the backup setting the backup stays as it was.
    ASSERT_TRUE(files->SaveSession(model, files->DefaultSession(), false));
    EXPECT_EQ(ReadBytes(files->BackupSession()), first);
}

TEST_F(SessionFileTest, NotesCopiesAndClear) {
    files->ClearNotes();
    // Cleared notes are only the section header.
    EXPECT_EQ(ReadBytes(files->WorkingNotes()), "[Device Notes]\r\n");
    ASSERT_TRUE(files->WriteNotes("00:C0:4E:07:00:01", "line one$<line two"));
    EXPECT_EQ(files->ReadNotes("00:C0:4E:07:00:01"), "line one$<line two");
    const auto session = root_ / "site.kss";
    files->CopyNotesOut(session);
    // The notes are copied out as site.ksn beside site.kss.
    EXPECT_EQ(ReadBytes(root_ / "site.ksn"), ReadBytes(files->WorkingNotes()));
    files->ClearNotes();
    EXPECT_EQ(files->ReadNotes("00:C0:4E:07:00:01"), "");
    files->CopyNotesIn(session);
    EXPECT_EQ(files->ReadNotes("00:C0:4E:07:00:01"), "line one$<line two");
    // A session without notes brings none.
    files->CopyNotesIn(root_ / "other.kss");
    // Copying in from a session with no notes file leaves working notes that are fully empty, not
    // even the header.
    EXPECT_EQ(ReadBytes(files->WorkingNotes()), "");
}

TEST(NotesPathOf, ReplacesTheFirstKssOfTheFileNameOnly) {
    EXPECT_EQ(NotesPathOf("/a/b/site.kss"), std::filesystem::path("/a/b/site.ksn"));
    // Only the first ".kss" in the last path part is replaced, and a parent folder named x.kss is
    // left alone. A name without ".kss" gets ".ksn" appended.
    EXPECT_EQ(NotesPathOf("/a/b/site.kss.kss"), std::filesystem::path("/a/b/site.ksn.kss"));
    EXPECT_EQ(NotesPathOf("/x.kss/site.kss"), std::filesystem::path("/x.kss/site.ksn"));
    EXPECT_EQ(NotesPathOf("/a/site.dat"), std::filesystem::path("/a/site.dat.ksn"));
}

// A writer that dies in the middle of the save (file size limit: killed by SIGXFSZ), or whose write fails
// (the signal ignored: EFBIG), must leave the previous default session loadable and unchanged.
TEST_F(SessionFileTest, InterruptedSaveLeavesPreviousSessionLoadable) {
    FillExample(model);
    ASSERT_TRUE(files->SaveSession(model, files->DefaultSession(), true));
    const std::string previous = ReadBytes(files->DefaultSession());

    CUIStruct big;
    // `kMaxEntries` devices make a file far larger than the 20000-byte limit. The 3652-byte
    // previous session still fits as the backup.
    for (int i = 0; i < kMaxEntries; ++i) {
        ASSERT_TRUE(big.AddDevice(MakeDevice("device " + std::to_string(i), "ROOT", 1)));
    }
    for (const bool killed : {true, false}) {
        SCOPED_TRACE(killed ? "killed" : "write fails");
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child does the save under the limit. It ends with `_exit`, so the test framework's
        // teardown and exit handlers never run in it.
        if (child == 0) {
            signal(SIGXFSZ, killed ? SIG_DFL : SIG_IGN);
            const rlimit limit{20000, 20000};  // room for the backup, not for the new session
            setrlimit(RLIMIT_FSIZE, &limit);
            const bool saved = files->SaveSession(big, files->DefaultSession(), true);
            _exit(saved ? 0 : 3);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (killed) {
            ASSERT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
        } else {
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 3);  // the save reported its failure
        }
        // Killed or failed, the child must leave the default session byte-for-byte as before and
        // still loadable with its 8 entries.
        EXPECT_EQ(ReadBytes(files->DefaultSession()), previous);
        CUIStruct loaded;
        ASSERT_TRUE(files->LoadSession(loaded, files->DefaultSession()));
        EXPECT_EQ(loaded.Count(), 8);
    }
}

}  // namespace
}  // namespace ks::model
