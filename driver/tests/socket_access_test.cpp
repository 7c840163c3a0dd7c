// What a user whom the frame service's socket turns away is told: the socket's own group, and how to join it.
#include "ksdrv/socket_access.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace ks::drv {
namespace {

class SocketAccessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/ks-socket-access-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ::chmod(folder_.c_str(), 0755);
        path_ = folder_ + "/ksdrv.sock";
    }
    void TearDown() override {
        ::close(fd_);
        std::filesystem::remove_all(folder_);
    }
    // A bound socket file with `mode`, given to `group`.
    void MakeSocket(mode_t mode, gid_t group) {
        fd_ = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
        ASSERT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        // Handing the file to root and `group` needs root, which is why the group test skips
        // without it.
        ASSERT_EQ(::chown(path_.c_str(), 0, group), 0);
        ASSERT_EQ(::chmod(path_.c_str(), mode), 0);
    }
    // AccessAdvice as `account` would get it, asked in a child that has become that user.
    std::optional<std::string> AdviceFor(const passwd& account) {
        int pipeFds[2];
        EXPECT_EQ(::pipe(pipeFds), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(pipeFds[0]);
            // Supplementary groups go first and setgid comes before setuid, since once the uid is
            // dropped the process may no longer change its groups; any failure exits 2, which the
            // parent then reports.
            if (::setgroups(0, nullptr) != 0 || ::setgid(account.pw_gid) != 0 ||
                ::setuid(account.pw_uid) != 0) {
                ::_exit(2);
            }
            const auto advice = AccessAdvice(path_, "ksctl");
            // A leading + or - keeps an empty advice string apart from no advice at all.
            const std::string text = advice ? "+" + *advice : "-";
            const bool written = ::write(pipeFds[1], text.data(), text.size()) == ssize_t(text.size());
            ::_exit(written ? 0 : 3);
        }
        ::close(pipeFds[1]);
        std::string text;
        std::array<char, 512> buffer{};
        for (ssize_t got; (got = ::read(pipeFds[0], buffer.data(), buffer.size())) > 0;) {
            text.append(buffer.data(), std::size_t(got));
        }
        ::close(pipeFds[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Exit 0 only when the child became the user and wrote its answer.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        if (text.empty() || text[0] == '-') {
            return std::nullopt;
        }
        return text.substr(1);
    }

    std::string folder_;
    std::string path_;
    int fd_ = -1;
};

TEST_F(SocketAccessTest, MissingSocketAndPlainFilesNeedNoAdvice) {
    EXPECT_EQ(AccessAdvice(path_, "ksctl"), std::nullopt);
    std::FILE* file = std::fopen(path_.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    ::chmod(path_.c_str(), 0);
    EXPECT_EQ(AccessAdvice(path_, "ksctl"), std::nullopt);
}

TEST_F(SocketAccessTest, OutsiderIsToldTheSocketsGroupAndMemberIsNot) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to hand the socket to a group and to become another user";
    }
    const passwd* nobody = ::getpwnam("nobody");
    const group* adm = ::getgrnam("adm");
    ASSERT_NE(nobody, nullptr);
    ASSERT_NE(adm, nullptr);
    const passwd outsider = *nobody;
    const gid_t group = adm->gr_gid;
    // Owned by root and open to adm only; the outsider's only group is nobody's own.
    MakeSocket(0660, group);

    const auto advice = AdviceFor(outsider);
    ASSERT_TRUE(advice);
    EXPECT_EQ(*advice,
              "ksctl: the frame service at " + path_ +
                  " is open to group adm only; join it with 'sudo adduser $USER adm' and log in again");

    // The same user with the socket's group as its own may use it.
    passwd member = outsider;
    // Only the primary gid changes; AdviceFor's setgid gives the child the socket's group, so no
    // advice is due.
    member.pw_gid = group;
    EXPECT_EQ(AdviceFor(member), std::nullopt);
}

}  // namespace
}  // namespace ks::drv
