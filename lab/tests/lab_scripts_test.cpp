// lab/up and lab/down as a person runs them: the demo network comes up in one command and goes away without
// a trace, as often as they are run.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "kslab/lab.h"

namespace ks::labtest {
namespace {

namespace fs = std::filesystem;

class LabScripts : public ::testing::Test {
  protected:
    void SetUp() override {
        if (auto reason = LabSkipReason(); !reason.empty())
            GTEST_SKIP() << reason;
        // The fixture's namespace prefix, so a run that dies is cleaned up by the next lab.
        prefix_ = "kslt-" + std::to_string(getpid()) + "-up";
        char dirTemplate[] = "/tmp/kslt-scripts-XXXXXX";
        ASSERT_TRUE(mkdtemp(dirTemplate));
        dir_ = dirTemplate;
        setenv("KSLAB_PREFIX", prefix_.c_str(), 1);
        setenv("KSLAB_RUN_DIR", (dir_ + "/run").c_str(), 1);
        setenv("KSDEVSIM", KS_LAB_SCRIPTS_KSDEVSIM, 1);
        setenv("KSDRVD", KS_LAB_SCRIPTS_KSDRVD, 1);
    }

    void TearDown() override {
        if (dir_.empty())
            return;
        Script("down");
        RunCommand({"ip", "netns", "del", prefix_ + "-other"});
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    int Script(const std::string& name, std::vector<std::string> args = {}, std::string* output = nullptr) {
        std::vector<std::string> argv{"bash", std::string(KS_LAB_DIR) + "/" + name};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string text;
        const int status = RunCommand(argv, &text);
        if (output)
            *output = text;
        return status;
    }

    std::vector<std::string> LabNamespaces() {
        std::string list;
        RunCommand({"ip", "netns", "list"}, &list);
        std::vector<std::string> names;
        std::istringstream lines(list);
        std::string name;
        std::string rest;
        while (lines >> name && std::getline(lines, rest)) {
            if (name.rfind(prefix_ + "-", 0) == 0)
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // The pids lab/up recorded, each still running.
    std::vector<pid_t> RunningPids() {
        std::vector<pid_t> pids;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir_ + "/run", ec)) {
            if (entry.path().extension() != ".pid")
                continue;
            pid_t pid = 0;
            std::ifstream(entry.path()) >> pid;
            if (pid > 0 && !Gone(pid))
                pids.push_back(pid);
        }
        return pids;
    }

    // Stopped, or a zombie that only waits for init to reap it.
    static bool Gone(pid_t pid) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line))
            return true;
        const auto close = line.rfind(')');
        return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
    }

    // The byte count of a device's answer to the TCP query, asked from the lab's host namespace; -1 when the
    // connect fails.
    int TcpQueryFromHost(const std::string& address) {
        std::string output;
        RunCommand({"ip", "netns", "exec", prefix_ + "-host", "python3", "-c",
                    "import socket, sys\n"
                    "try:\n"
                    "    s = socket.create_connection(('" +
                        address +
                        "', 4606), timeout=3)\n"
                        "except OSError:\n"
                        "    print(-1); sys.exit()\n"
                        "s.sendall(bytes([5, 1, 8, 0, 0, 0, 0, 0]))\n"
                        "reply = b''\n"
                        "while len(reply) < 115:\n"
                        "    part = s.recv(1000)\n"
                        "    if not part: break\n"
                        "    reply += part\n"
                        "print(len(reply))\n"},
                   &output);
        return std::atoi(output.c_str());
    }

    std::string prefix_;
    std::string dir_;
};

TEST_F(LabScripts, DemoComesUpAndGoesAwayWithoutATrace) {
    // Something of the same prefix that lab/up did not make must survive lab/down.
    ASSERT_EQ(RunCommand({"ip", "netns", "add", prefix_ + "-other"}), 0);
    const std::string demo = std::string(KS_LAB_DIR) + "/fleets/demo.json";

    std::string output;
    ASSERT_EQ(Script("up", {demo}, &output), 0) << output;
    EXPECT_NE(output.find("2 segment(s)"), std::string::npos) << output;
    EXPECT_NE(output.find("KSDRV_SOCKET=" + dir_ + "/run/ksdrv.sock"), std::string::npos) << output;
    EXPECT_EQ(LabNamespaces(), (std::vector<std::string>{prefix_ + "-host", prefix_ + "-other",
                                                         prefix_ + "-seg1", prefix_ + "-seg2"}));
    const auto first = RunningPids();
    EXPECT_EQ(first.size(), 3u);  // two simulators and the frame service

    std::string links;
    RunCommand({"ip", "-n", prefix_ + "-host", "-o", "link", "show", "type", "veth"}, &links);
    EXPECT_NE(links.find("kslab-seg1@"), std::string::npos) << links;
    EXPECT_NE(links.find("kslab-seg2@"), std::string::npos) << links;

    ASSERT_EQ(Script("ctl", {"2", R"({"op":"list"})"}, &output), 0) << output;
    const auto reply = nlohmann::json::parse(output, nullptr, false);
    ASSERT_TRUE(reply.is_object()) << output;
    EXPECT_EQ(reply["devices"].size(), 9u) << output;

    // Every device's address answers TCP from the host namespace, and follows a change made with lab/ctl.
    EXPECT_EQ(TcpQueryFromHost("198.18.1.10"), 115);
    EXPECT_EQ(TcpQueryFromHost("198.18.2.10"), 115);
    ASSERT_EQ(
        Script("ctl",
               {"1", R"({"op":"set","mac":"00:C0:4E:07:10:01","device":{"lab_address":"198.18.1.99"}})"},
               &output),
        0)
        << output;
    EXPECT_EQ(TcpQueryFromHost("198.18.1.99"), 115);
    EXPECT_EQ(TcpQueryFromHost("198.18.1.10"), -1);

    // Up again replaces the lab rather than adding a second one.
    ASSERT_EQ(Script("up", {demo}, &output), 0) << output;
    for (pid_t pid : first)
        EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_EQ(LabNamespaces().size(), 4u);
    const auto second = RunningPids();
    EXPECT_EQ(second.size(), 3u);

    ASSERT_EQ(Script("down", {}, &output), 0) << output;
    for (pid_t pid : second)
        EXPECT_TRUE(Gone(pid)) << pid;
    EXPECT_EQ(LabNamespaces(), std::vector<std::string>{prefix_ + "-other"});
    EXPECT_FALSE(fs::exists(dir_ + "/run"));
    EXPECT_EQ(Script("down", {}, &output), 0) << output;
}

TEST_F(LabScripts, RefusesABadFleetBeforeBuildingAnything) {
    const std::string bad = dir_ + "/bad.json";
    std::ofstream(bad) << R"({"devices": [{"mac": "00:C0:4E:07:00:01", "variant": 300}]})";
    std::string output;
    EXPECT_NE(Script("up", {bad}, &output), 0);
    EXPECT_NE(output.find("fleet.devices[0].variant"), std::string::npos) << output;
    EXPECT_TRUE(LabNamespaces().empty());
    EXPECT_FALSE(fs::exists(dir_ + "/run"));
}

}  // namespace
}  // namespace ks::labtest
