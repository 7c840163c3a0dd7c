// ksctl from the outside: session edits, names that do not fit, files that are not what they claim, exit
// statuses and JSON, each run on a data folder of its own with no device and no frame service.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "model/session_file.h"
#include "model/ui_entry.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Far beyond what any of these commands takes; a run that gets there is a hang.
constexpr auto kRunBound = std::chrono::seconds(60);

// status also stays -1 when fork fails.
struct Outcome {
    int status = -1;  // exit status; -1 when killed or stopped by a signal
    std::string out;
    std::string err;
};

// Reads raw bytes; a missing file gives an empty string.
std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class KsctlTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces XXXXXX in place, so the name must sit in a writable array.
        char folder[] = "/tmp/ksctl-test-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root_ = folder;
        fs::create_directories(root_ / "data");
        fs::create_directories(root_ / "config");
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing.
        fs::remove_all(root_, ec);
    }

    fs::path Data() const { return root_ / "data"; }
    // The session ksctl uses when the command names none, as SessionEditsAreSavedAndShown checks
    // through the "file" field.
    fs::path DefaultSession() const { return Data() / "KSPDefSes.kss"; }

    // Runs ksctl with `args` in the test's own folders; stdin is empty.
    Outcome Ksctl(const std::vector<std::string>& args) {
        // execve does not search PATH, so the first argument is the full path held in KSCTL_PATH.
        std::vector<std::string> argv{KSCTL_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        // Built from scratch, with PATH fixed to system folders so nothing from the caller's PATH
        // is found. The socket path names a file that does not exist, and the start command `true`
        // exits without starting anything.
        std::vector<std::string> env{"HOME=" + root_.string(),
                                     "KSPLUS_DATA_DIR=" + Data().string(),
                                     "XDG_CONFIG_HOME=" + (root_ / "config").string(),
                                     "KSDRV_SOCKET=" + (root_ / "no-service.sock").string(),
                                     "KSDRV_START_COMMAND=true",
                                     "PATH=/usr/bin:/bin"};
        // Sanitizer options are passed on only when the caller set them.
        for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"}) {
            if (const char* value = std::getenv(name))
                env.push_back(std::string(name) + "=" + value);
        }
        // The char pointers point into argv and env, which stay unchanged until execve, so they
        // remain valid.
        std::vector<char*> argp, envp;
        for (std::string& a : argv)
            argp.push_back(a.data());
        argp.push_back(nullptr);
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const fs::path out = root_ / "stdout", err = root_ / "stderr";
        const pid_t pid = fork();
        // In the child: stdin from /dev/null and stdout and stderr to files truncated on each run,
        // then the program itself.
        if (pid == 0) {
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            execve(argp[0], argp.data(), envp.data());
            // Reached only when execve fails; _exit skips the exit handlers of the test process
            // that the child copied, and the parent sees status 127.
            _exit(127);
        }
        Outcome run;
        if (pid < 0) {
            ADD_FAILURE() << "cannot start ksctl";
            return run;
        }
        // A non-blocking wait polled every 10 ms, so a hang ends at the deadline instead of
        // stalling the whole suite.
        const auto deadline = std::chrono::steady_clock::now() + kRunBound;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // After SIGKILL, the blocking waitpid reaps the child and fills status, which then
                // reads as a signal death.
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "ksctl did not end within " << kRunBound.count() << " s";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A death by signal, including the kill at the deadline, is reported as -1.
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        run.out = ReadFile(out);
        run.err = ReadFile(err);
        return run;
    }

    json ShowJson(const std::vector<std::string>& extra = {}) {
        std::vector<std::string> args{"session", "show", "--json"};
        args.insert(args.end(), extra.begin(), extra.end());
        const Outcome run = Ksctl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        // Parsing without exceptions returns a discarded value when the output is not JSON, so
        // callers check is_discarded instead of catching.
        return json::parse(run.out, nullptr, false);
    }

    fs::path root_;
};

std::string Describe(const Outcome& run) {
    return "status " + std::to_string(run.status) + "\nstdout:\n" + run.out + "\nstderr:\n" + run.err;
}

TEST_F(KsctlTest, SessionEditsAreSavedAndShown) {
    // The MAC is given in both forms, bare hex and with colons; oven has no --folder, so it starts
    // at the top level and is then moved into Plant.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"session", "add-folder", "ROOT", "Plant"},
             {"session", "add-folder", "Plant", "Line 1"},
             {"session", "add-device", "--name", "press", "--mac", "00c04e070001", "--folder", "Line 1"},
             {"session", "add-device", "--name", "oven", "--mac", "00:C0:4E:07:00:02"},
             {"session", "rename", "press", "Press 2"},
             {"session", "move", "oven", "Plant"},
         }) {
        const Outcome run = Ksctl(args);
        ASSERT_EQ(run.status, 0) << args[1] << "\n" << Describe(run);
    }
    const json tree = ShowJson();
    ASSERT_FALSE(tree.is_discarded());
    EXPECT_EQ(tree["file"], DefaultSession().string());
    ASSERT_EQ(tree["folders"].size(), 1u) << tree.dump(2);
    const json& plant = tree["folders"][0];
    EXPECT_EQ(plant["name"], "Plant");
    ASSERT_EQ(plant["devices"].size(), 1u);
    EXPECT_EQ(plant["devices"][0]["name"], "oven");
    EXPECT_EQ(plant["devices"][0]["mac"], "00:C0:4E:07:00:02");
    ASSERT_EQ(plant["folders"].size(), 1u);
    EXPECT_EQ(plant["folders"][0]["name"], "Line 1");
    ASSERT_EQ(plant["folders"][0]["devices"].size(), 1u);
    EXPECT_EQ(plant["folders"][0]["devices"][0]["name"], "Press 2");
    // The bare "00c04e070001" is shown as upper-case pairs with colons: 00:C0:4E:07:00:01.
    EXPECT_EQ(plant["folders"][0]["devices"][0]["mac"], "00:C0:4E:07:00:01");

    // A folder goes with everything in it.
    const Outcome gone = Ksctl({"session", "delete", "Plant"});
    ASSERT_EQ(gone.status, 0) << Describe(gone);
    const json empty = ShowJson();
    EXPECT_TRUE(empty["folders"].empty()) << empty.dump(2);
    EXPECT_TRUE(empty["devices"].empty()) << empty.dump(2);
}

TEST_F(KsctlTest, ExitStatusesAndMessages) {
    // Plant exists beforehand, so adding it again is the duplicate case.
    ASSERT_EQ(Ksctl({"session", "add-folder", "ROOT", "Plant"}).status, 0);
    const std::string missing = (root_ / "missing.kss").string();
    struct Case {
        std::vector<std::string> args;
        int status;
        // An empty message is found in any output, because find("") returns 0, so for such a case
        // only the status is checked.
        const char* message;  // in stderr
    } cases[] = {
        {{"session", "frobnicate"}, 2, ""},
        {{"session", "add-folder", "ROOT"}, 2, "NAME"},
        {{"session", "add-folder", "ROOT", "..."}, 2, "a folder name needs a letter or a digit"},
        {{"session", "add-folder", "Nowhere", "X"}, 1, "there is no folder \"Nowhere\""},
        {{"session", "add-folder", "ROOT", "Plant"}, 1, "The name you have entered already exists!"},
        {{"session", "rename", "ghost", "spirit"}, 1, "there is no folder or device \"ghost\""},
        {{"session", "rename", "Plant", "Plant"}, 2, "must differ from the old one"},
        {{"session", "move", "Plant", "Plant"}, 1, "a folder cannot move into itself"},
        {{"session", "delete", "ghost"}, 1, "there is no folder or device \"ghost\""},
        {{"session", "add-device", "--name", "d"}, 2, "give either --mac or --ip"},
        {{"session", "add-device", "--name", "d", "--ip", "1.2.3"}, 2, "\"IP Address\" \"1.2.3\" is not"},
        {{"session", "show", missing}, 1, "cannot load the session"},
        {{"log", "show", "--file", missing}, 1, "no log file at"},
    };
    for (const Case& c : cases) {
        const Outcome run = Ksctl(c.args);
        // Labels a failure with the command and its first argument.
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        EXPECT_EQ(run.status, c.status) << Describe(run);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << Describe(run);
    }
    // None of the refused edits changed the session.
    const json tree = ShowJson();
    ASSERT_EQ(tree["folders"].size(), 1u) << tree.dump(2);
    EXPECT_EQ(tree["folders"][0]["name"], "Plant");
    EXPECT_TRUE(tree["devices"].empty());
}

// A name is stored in a field of 127 characters: one that fits is kept whole, a longer new one is refused
// before anything is saved, and a longer name of an existing entry finds nothing.
TEST_F(KsctlTest, NamesLongerThanTheirFieldAreRefused) {
    // Exactly kMaxLength characters, the largest name that is kept whole.
    const std::string fits(ks::model::NameText::kMaxLength, 'f');
    // Five characters past the field.
    const std::string tooLong = std::string(ks::model::NameText::kMaxLength, 'd') + "-tail";
    ASSERT_EQ(Ksctl({"session", "add-folder", "ROOT", fits}).status, 0);
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"session", "add-folder", "ROOT", tooLong}, 2},
        {{"session", "add-device", "--name", tooLong, "--mac", "00:C0:4E:07:00:01"}, 2},
        {{"session", "add-device", "--name", tooLong, "--ip", "198.18.0.1"}, 2},
        {{"session", "rename", fits + "-more", "short"}, 1},
        {{"session", "move", fits + "-more", "ROOT"}, 1},
        {{"session", "delete", fits + "-more"}, 1},
    };
    for (const Case& c : cases) {
        const Outcome run = Ksctl(c.args);
        SCOPED_TRACE(c.args[1]);
        EXPECT_EQ(run.status, c.status) << Describe(run);
    }
    const json tree = ShowJson();
    ASSERT_EQ(tree["folders"].size(), 1u) << tree.dump(2);
    EXPECT_EQ(tree["folders"][0]["name"], fits);
    EXPECT_TRUE(tree["devices"].empty());
}

TEST_F(KsctlTest, AFileThatIsNoSessionIsReportedAndLeftAsItIs) {
    const fs::path bad = root_ / "bad.kss";
    // The text line is followed by 1000 bytes of 0x7F, so the file cannot be read as a session.
    const std::string garbage = "this is not a session file\r\n" + std::string(1000, '\x7f');
    std::ofstream(bad, std::ios::binary) << garbage;
    const Outcome show = Ksctl({"session", "show", bad.string()});
    EXPECT_EQ(show.status, 1) << Describe(show);
    EXPECT_NE(show.err.find("cannot load the session"), std::string::npos) << Describe(show);
    // Edits aimed at the file through --session are refused with status 1 as well.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"session", "add-folder", "ROOT", "Plant", "--session", bad.string()},
             {"session", "delete", "x", "--session", bad.string()},
         }) {
        const Outcome run = Ksctl(args);
        EXPECT_EQ(run.status, 1) << Describe(run);
        EXPECT_NE(run.err.find("not a session file"), std::string::npos) << Describe(run);
    }
    // Byte for byte, the refused file is as it was before the runs.
    EXPECT_EQ(ReadFile(bad), garbage);

    // A log file of any content is shown as far as it goes.
    const fs::path log = root_ / "bad.ksl";
    // A negative event count, bytes that are not text, and a section header that is never closed;
    // the viewer still exits 0 and prints its header line.
    std::ofstream(log, std::ios::binary) << "[Events]\r\nEvents Count=-5\r\nEvent1=\xff\xfe\r\n[Events\r\n";
    const Outcome viewer = Ksctl({"log", "show", "--file", log.string()});
    EXPECT_EQ(viewer.status, 0) << Describe(viewer);
    EXPECT_NE(viewer.out.find("[Log Filename: " + log.string() + "]"), std::string::npos) << Describe(viewer);
}

// Names in a session file are Windows-1252 bytes: quotes, backslashes, control characters and any byte above
// 0x7F still give JSON that parses, each byte shown as the character it stands for.
TEST_F(KsctlTest, JsonParsesWhateverTheNamesHold) {
    // JSON must escape the quote, the backslash, the tab and the newline. The two UTF-8 bytes of é
    // are each read as a Windows-1252 character, so the name comes out as Ã©. 0xFF and 0xFE come
    // out as ÿ and þ.
    const std::vector<std::string> names = {"quote \" and \\ backslash", "tab\tand\nline", "caf\xc3\xa9",
                                            "bad \xff\xfe bytes"};
    std::vector<ks::model::UIEntry> entries;
    for (const std::string& name : names) {
        ks::model::UIEntry e;
        e.name = name;
        e.parent = "ROOT";
        e.inUse = 1;
        e.isFolder = 0;
        e.model = "VRX-8P (DB9)";
        // The last digit comes from entries.size(), 0 to 3, so each of the four devices has its
        // own MAC.
        e.macAddress = "00:C0:4E:08:00:0" + std::to_string(entries.size());
        e.software = "Ravelink \x80";
        entries.push_back(e);
    }
    const fs::path file = root_ / "names.kss";
    // The file is encoded directly, so these names never pass ksctl's own name checks.
    std::ofstream(file, std::ios::binary) << ks::model::EncodeSession(entries);
    // The file is given as the positional argument of session show.
    const json tree = ShowJson({file.string()});
    ASSERT_FALSE(tree.is_discarded());
    ASSERT_EQ(tree["devices"].size(), names.size()) << tree.dump(2);
    // Pure ASCII, including the escaped quote and backslash, comes back exactly as stored.
    EXPECT_EQ(tree["devices"][0]["name"], names[0]);
    EXPECT_EQ(tree["devices"][1]["name"], names[1]);
    EXPECT_EQ(tree["devices"][2]["name"], "caf\xc3\x83\xc2\xa9");
    EXPECT_EQ(tree["devices"][3]["name"], "bad \xc3\xbf\xc3\xbe bytes");
    // 0x80 is the euro sign in Windows-1252, expected as E2 82 AC.
    EXPECT_EQ(tree["devices"][3]["software"], "Ravelink \xe2\x82\xac");
}

}  // namespace
