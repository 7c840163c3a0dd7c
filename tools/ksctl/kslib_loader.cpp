/*
 * Loads libkslib with dlopen once per process, falling back to each folder of the program's own
 * search path. It resolves every export that KSLIB_EXPORTS lists into one static KsLibFunctions
 * table, then applies the adapter chosen through UseAdapter. Only full success sets the cached
 * flag, so a failed load is tried again on the next call. FrameServiceReachable tests the frame
 * service's Unix socket with a connect, and ReportUnreachable prints access advice or how to start
 * the service.
 */
#include "kslib_loader.h"

#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ksdrv/socket_access.h"
#include "platform/frame_service.h"

namespace ksctl {

namespace {

constexpr char kLibraryName[] = "libkslib.so.1";

// -1: no default adapter (the device search).
int& RequestedAdapter() {
    // Shared by UseAdapter and LoadKsLib; UseAdapter must run before the first successful load,
    // because later calls return early.
    static int index = -1;
    return index;
}

template <typename Function>
bool Resolve(void* library, const char* name, Function& out) {
    // A missing symbol prints its name and leaves out null; the caller stops at the first one.
    out = reinterpret_cast<Function>(::dlsym(library, name));
    if (!out) {
        std::fprintf(stderr, "ksctl: %s lacks %s\n", kLibraryName, name);
    }
    return out != nullptr;
}

// The program's own library search path (its run path among them), tried folder by folder: dlopen looks at
// the run path of its caller, which is not ksctl when a sanitizer runtime stands in between.
void* OpenFromProgramSearchPath() {
    void* self = ::dlopen(nullptr, RTLD_NOW);
    Dl_serinfo size;
    // The size query runs twice: once to learn the buffer size, then on the new buffer, which must
    // hold that result before RTLD_DI_SERINFO fills it.
    if (!self || ::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) != 0) {
        return nullptr;
    }
    std::unique_ptr<Dl_serinfo, decltype(&std::free)> info(
        static_cast<Dl_serinfo*>(std::malloc(size.dls_size)), &std::free);
    if (!info) {
        return nullptr;
    }
    *info = size;
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info.get()) != 0 ||
        ::dlinfo(self, RTLD_DI_SERINFO, info.get()) != 0) {
        return nullptr;
    }
    for (unsigned i = 0; i < info->dls_cnt; ++i) {
        // The folders are tried in order, and the first that yields a loadable libkslib.so.1 wins.
        const std::string path = std::string(info->dls_serpath[i].dls_name) + "/" + kLibraryName;
        if (void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            return library;
        }
    }
    return nullptr;
}

}  // namespace

void UseAdapter(int index) {
    RequestedAdapter() = index;
}

const ks::model::KsLibFunctions* LoadKsLib() {
    static ks::model::KsLibFunctions lib;
    static bool loaded = false;
    if (loaded) {
        return &lib;
    }
    // Read by the library once, as it loads; a user's own setting stays.
    if (::isatty(STDERR_FILENO) == 1) {
        ::setenv("KSLIB_PROGRESS", "1", 0);
    }
    // Never unloaded: the library's tables live for the rest of the process.
    void* library = ::dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // dlerror is copied before the fallback, whose own dlopen calls would replace it, so the
        // message names the first failure.
        const std::string reason = ::dlerror();
        library = OpenFromProgramSearchPath();
        if (!library) {
            std::fprintf(stderr, "ksctl: cannot load the device link library: %s\n", reason.c_str());
            return nullptr;
        }
    }
    // Every export must be there: a library without one is not the one this program was built for.
#define KS_RESOLVE_EXPORT(Return, Export, Method, Parameters, Arguments, Failure, Calls) \
    if (!Resolve(library, #Export, lib.Method)) {                                        \
        return nullptr;                                                                  \
    }
    KSLIB_EXPORTS(KS_RESOLVE_EXPORT)
#undef KS_RESOLVE_EXPORT
    if (const int index = RequestedAdapter(); index != -1) {
        // INVALID_PARAMETER means an index outside 0-99, a usage error whether or not the service
        // is up. Any other failure is blamed on the service only when its socket cannot be
        // connected.
        const KSStatus status = lib.SetDefaultNicIndex(index);
        if (status != KS_STATUS_SUCCESS && status != KS_STATUS_INVALID_PARAMETER &&
            !FrameServiceReachable()) {
            ReportUnreachable(status);
            return nullptr;
        }
        if (status != KS_STATUS_SUCCESS) {
            std::fprintf(stderr, "ksctl: --nic %d: %s (status 0x%08X)\n", index,
                         status == KS_STATUS_INVALID_PARAMETER ? "the adapter index is 0-99"
                                                               : "the frame service has no such adapter",
                         status);
            return nullptr;
        }
    }
    // Reached only after every export resolved and the adapter was accepted; any earlier return
    // leaves loaded false.
    loaded = true;
    return &lib;
}

bool FrameServiceReachable() {
    const std::string path = ks::platform::FrameServiceSocketPath();
    sockaddr_un address{};
    // A path that cannot fit in sun_path with its terminating NUL counts as unreachable rather
    // than being truncated.
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    // The socket exists only to test connect and is closed at once; nothing is sent.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const bool reachable =
        fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) {
        ::close(fd);
    }
    return reachable;
}

void ReportUnreachable(KSStatus status) {
    if (const auto advice = ks::drv::AccessAdvice(ks::platform::FrameServiceSocketPath(), "ksctl")) {
        std::fprintf(stderr, "%s\n", advice->c_str());
        return;
    }
    std::fprintf(stderr,
                 "ksctl: the frame service is not reachable at %s (status 0x%08X); start it with "
                 "'systemctl start ksdrv.socket' or point KSDRV_SOCKET at a running ksdrvd\n",
                 ks::platform::FrameServiceSocketPath().c_str(), status);
}

}  // namespace ksctl
