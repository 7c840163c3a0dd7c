// A stand-in for ksdrvd that ends the way KS_ENDING_HELPER asks once told to stop: "clean", "fail" (status
// 3), "crash" (abort) or "leak" (memory nobody can reach, which LeakSanitizer reports in a sanitizer build).
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kFailStatus = 3;

// Keeps the compiler from seeing that the leaked block is never used.
void* volatile g_lastBlock = nullptr;

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 || std::strcmp(argv[1], "--socket") != 0)
        return 2;
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigprocmask(SIG_BLOCK, &stop, nullptr);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[2], sizeof address.sun_path - 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0)
        return 1;
    int signal = 0;
    sigwait(&stop, &signal);
    close(fd);
    const char* ending = std::getenv("KS_ENDING_HELPER");
    const std::string how = ending ? ending : "clean";
    if (how == "fail")
        return kFailStatus;
    if (how == "crash")
        std::abort();
    if (how == "leak") {
        g_lastBlock = std::malloc(64);
        g_lastBlock = nullptr;
    }
    return 0;
}
