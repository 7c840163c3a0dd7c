// ksctl itself, run as a user runs it, on files only: what it refuses, what it prints, and that no output
// breaks on bytes from outside. The device exchanges are tested in the lab tests.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/session_file.h"
#include "model/ui_struct.h"
#include "platform/files.h"

// The parent's environment, scanned in Ksctl so that only sanitizer settings and PATH reach the
// child.
extern char** environ;

namespace {

// One run of ksctl: status is the exit code, 128 plus the signal number when a signal ended it,
// and stays -1 when the program could not be started.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes, so output that is not valid UTF-8 is kept exactly; a missing
// file gives an empty string.
std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets a fresh temporary root with empty data and config folders, removed again
// afterwards.
class KsctlCli : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array rather
        // than a string literal.
        char pattern[] = "/tmp/ksctl-cli-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        std::filesystem::create_directories(root_ / "data");
        std::filesystem::create_directories(root_ / "config");
    }
    // The error_code overload keeps a failed cleanup from throwing out of TearDown.
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    // ksctl with its data and settings in this test's folder and no frame service to find.
    Result Ksctl(std::vector<std::string> args) {
        // The environment is built from scratch: data and settings live under the test root, the
        // socket path names a file that does not exist, and the start command is `true`, which
        // exits at once without starting anything.
        std::vector<std::string> env = {"KSPLUS_DATA_DIR=" + (root_ / "data").string(),
                                        "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                        "KSDRV_SOCKET=" + (root_ / "no.sock").string(),
                                        "KSDRV_START_COMMAND=true", "HOME=" + root_.string()};
        // Only ASAN_ and UBSAN_ settings and PATH are copied from the parent; every other variable
        // of the caller is dropped.
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.starts_with("ASAN_") || entry.starts_with("UBSAN_") || entry.starts_with("PATH=")) {
                env.push_back(entry);
            }
        }
        // posix_spawn does not search PATH, so argv[0] must be the full path held in KS_KSCTL.
        args.insert(args.begin(), KS_KSCTL);
        std::vector<char*> argv;
        // The pointers stay valid because args and env are not changed again before the spawn.
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : env) {
            envp.push_back(e.data());
        }
        envp.push_back(nullptr);
        const auto outFile = root_ / "out";
        const auto errFile = root_ / "err";
        // stdin comes from /dev/null, so a prompt finds end of input at once; stdout and stderr
        // are truncated on each run, so a Result holds only that run's output.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Result run;
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // Like a shell: a run killed by SIGKILL (9) reports 137.
            run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        run.out = ReadAll(outFile);
        run.err = ReadAll(errFile);
        return run;
    }

    // The default session in the data folder, which ksctl uses when no session is named.
    std::filesystem::path Session() const { return root_ / "data" / "KSPDefSes.kss"; }

    std::filesystem::path root_;
};

TEST_F(KsctlCli, NamesAreStoredInTheCodePageAndRefusedWhenTheyCannotBe) {
    // The argument is UTF-8, two bytes for é, and the session stores it as the single Windows-1252
    // byte 0xE9.
    ASSERT_EQ(Ksctl({"session", "add-folder", "ROOT", "Caf\xC3\xA9"}).status, 0);
    ks::model::CUIStruct model;
    ASSERT_TRUE(ks::model::SessionFiles(root_ / "data").LoadSession(model, Session()));
    EXPECT_GE(model.IndexOfName("Caf\xE9"), 0) << "stored as Windows-1252";

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* err;
    };
    // 200 characters, well past the 127-character name field.
    const std::string longName(200, 'n');
    // Status 2 is refused input and 1 is an entry not found; a lone 0xE9 byte is not valid UTF-8
    // and is refused like Ω. The ipset with a bad mask gives 2 even though "Café" exists.
    const Case cases[] = {
        {{"session", "add-folder", "ROOT", "two\nlines"}, 2, "control character"},
        {{"session", "add-folder", "ROOT", "\xCE\xA9mega"}, 2, "outside the Windows-1252 code page"},
        {{"session", "add-folder", "ROOT", "Caf\xE9"}, 2, "outside the Windows-1252 code page"},
        {{"session", "rename", "Caf\xC3\xA9", "tab\there"}, 2, "control character"},
        {{"session", "add-device", "--name", "d", "--ip", "999.1.1.1"},
         2,
         "\"IP Address\" \"999.1.1.1\" is not four numbers 0-255"},
        {{"session", "add-device", "--name", "d", "--ip", "198.18.0.9", "--mask", "255.0.255.0"},
         2,
         "\"Subnet Mask\" \"255.0.255.0\" is not a mask"},
        {{"ipset", "Caf\xC3\xA9", "198.18.0.9", "999.0.0.0", ""}, 2, "\"Subnet Mask\" \"999.0.0.0\""},
        {{"ipset", "nobody", "198.18.0.9", "255.255.0.0", "198.18.0.1"}, 1, "there is no device \"nobody\""},
    };
    for (const Case& c : cases) {
        // Labels each failure with the last argument of its case.
        SCOPED_TRACE(c.args.back());
        const Result run = Ksctl(c.args);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }

    // A new name longer than the session's field is refused before anything is stored; a rename's label is cut
    // first and its duplicate check looks at the cut name.
    const Result tooLong = Ksctl({"session", "add-folder", "ROOT", longName + "-a"});
    EXPECT_EQ(tooLong.status, 2);
    // The limit is checked before anything is saved, so the refused folder never reaches the
    // session.
    EXPECT_NE(tooLong.err.find("at most 127 characters"), std::string::npos) << tooLong.err;
    // The new label is cut to 127 characters, all 'n', so the rename succeeds.
    ASSERT_EQ(Ksctl({"session", "rename", "Caf\xC3\xA9", longName + "-c"}).status, 0);
    ASSERT_EQ(Ksctl({"session", "add-folder", "ROOT", "x"}).status, 0);
    // Cut to 127 characters, this label equals the one just stored, so it is refused as a
    // duplicate with status 1.
    const Result twin = Ksctl({"session", "rename", "x", longName + "-d"});
    EXPECT_EQ(twin.status, 1);
    EXPECT_NE(twin.err.find("Duplicate Name"), std::string::npos) << twin.err;
}

TEST_F(KsctlCli, SessionShowPrintsAnyStoredBytesAsUtf8) {
    ks::model::CUIStruct model;
    ks::model::UIEntry device;
    // Written through the model, so it skips ksctl's checks. 0x81 has no Windows-1252 character
    // and is expected as U+0081 (C2 81); 0xFF becomes ÿ (C3 BF).
    device.name = "Caf\xE9 \x81\xFF";
    device.parent = "ROOT";
    // In Windows-1252, 0x80 is the euro sign, expected as E2 82 AC, and 0x9D, which has no
    // character, is expected as U+009D.
    device.software = std::string("soft\x80\x9D", 6);
    device.model = "VRX-4P (DB9)";
    device.isFolder = 0;
    ASSERT_TRUE(model.AddDevice(device));
    ASSERT_TRUE(ks::model::SessionFiles(root_ / "data").SaveSession(model, Session(), false));

    const Result json = Ksctl({"session", "show", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json tree = nlohmann::json::parse(json.out);
    EXPECT_EQ(tree["devices"][0]["name"], "Caf\xC3\xA9 \xC2\x81\xC3\xBF");
    EXPECT_EQ(tree["devices"][0]["software"], "soft\xE2\x82\xAC\xC2\x9D");
    const Result text = Ksctl({"session", "show"});
    // In the text listing, the name is followed by a tab that ends its column.
    EXPECT_NE(text.out.find("Caf\xC3\xA9 \xC2\x81\xC3\xBF\t"), std::string::npos) << text.out;
}

TEST_F(KsctlCli, FilesThatCannotBeUsedSaySo) {
    const auto empty = root_ / "empty.bin";
    // A file of zero bytes.
    std::ofstream(empty).close();
    // The empty image is refused with status 1 before any device would be needed.
    const Result fw = Ksctl({"fw", "00:C0:4E:07:00:01", empty.string()});
    EXPECT_EQ(fw.status, 1);
    EXPECT_NE(fw.err.find("is empty"), std::string::npos) << fw.err;

    ASSERT_TRUE(ks::platform::WriteFileAtomically(Session(), "not a session"));
    const Result bad = Ksctl({"session", "show"});
    EXPECT_EQ(bad.status, 1);
    // The message starts with the path of the file that failed.
    EXPECT_NE(bad.err.find(Session().string() + ": not a session file, or corrupted"), std::string::npos)
        << bad.err;

    const auto log = root_ / "log.ksl";
    // CRLF line ends, with the Windows-1252 byte 0xE9 in the second event.
    ASSERT_TRUE(ks::platform::WriteFileAtomically(
        log,
        "[Events]\r\nEvents Count=2\r\nEvent1=01/01/70 00:00:00   APP    \t  one\r\n"
        "Event2=01/01/70 00:00:00   DEVICE \t  Caf\xE9\r\n"));
    const Result shown = Ksctl({"log", "show", "--file", log.string()});
    ASSERT_EQ(shown.status, 0) << shown.err;
    // The CRLF line ends are printed as plain newlines.
    EXPECT_EQ(shown.out.find('\r'), std::string::npos) << "the platform's line ends";
    // Each event is printed as its number, a tab and the stored text, with 0xE9 as UTF-8 é.
    EXPECT_NE(shown.out.find("2\t01/01/70 00:00:00   DEVICE \t  Caf\xC3\xA9\n"), std::string::npos)
        << shown.out;
}

TEST_F(KsctlCli, HelpNamesTheGlobalAdapterOptionAndTheStoredColumn) {
    const Result help = Ksctl({"--help"});
    EXPECT_NE(help.out.find("--nic"), std::string::npos) << help.out;
    // With spaces on both sides, this matches a command named nic in the listing but not the --nic
    // option.
    EXPECT_EQ(help.out.find(" nic "), std::string::npos) << "the command that only validated is gone";
    const Result scan = Ksctl({"scan", "--help"});
    EXPECT_NE(scan.out.find("--stored"), std::string::npos) << scan.out;
    // An adapter number of 100 is refused as a usage error with status 2.
    const Result range = Ksctl({"--nic", "100", "macs"});
    EXPECT_EQ(range.status, 2) << range.err;
}

}  // namespace
