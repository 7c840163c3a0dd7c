// The read errors a user is shown: which file, and why it cannot be read.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "temp_dir.h"

namespace ks::platform {
namespace {

// FileReadError as an unprivileged user sees it: root reads every file, so root asks from a child that
// drops to nobody.
std::string ReadErrorAsUser(const std::filesystem::path& path) {
    if (geteuid() != 0) {
        return FileReadError(path);
    }
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        return "<pipe failed>";
    }
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        constexpr uid_t kNobody = 65534;
        if (setgid(kNobody) != 0 || setuid(kNobody) != 0) {
            _exit(2);
        }
        const std::string error = FileReadError(path);
        const bool written = write(pipeFds[1], error.data(), error.size()) == ssize_t(error.size());
        _exit(written ? 0 : 3);
    }
    close(pipeFds[1]);
    std::string error;
    char chunk[256];
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;) {
        error.append(chunk, std::size_t(n));
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? error : "<child failed>";
}

TEST(FileReadError, NamesThePathAndTheReason) {
    testing::TempDir dir;
    // The folder must be open to the unprivileged reader; only the file is closed to it.
    chmod(dir.path().c_str(), 0755);
    const auto readable = dir.path() / "readable";
    const auto closed = dir.path() / "closed";
    ASSERT_TRUE(WriteFileAtomically(readable, "x"));
    ASSERT_TRUE(WriteFileAtomically(closed, "x"));
    chmod(closed.c_str(), 0600);
    chmod(readable.c_str(), 0644);
    if (geteuid() != 0) {
        chmod(closed.c_str(), 0);
    }
    EXPECT_EQ(ReadErrorAsUser(readable), "");
    EXPECT_EQ(ReadErrorAsUser(closed), closed.string() + ": permission denied");
    EXPECT_EQ(FileReadError(dir.path() / "missing"), (dir.path() / "missing").string() + ": no such file");
}

}  // namespace
}  // namespace ks::platform
