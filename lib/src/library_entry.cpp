// The library's load-time constructor and unload destructor. Only the shared library carries them: the
// static build of the internals used by tests must not attach on start.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "lifecycle.h"

namespace {

// A library that refuses to load ends the loading process, as a failed attach stops a program from starting.
__attribute__((constructor)) void AttachLibrary() {
    const std::string reason = ks::lib::Attach();
    if (!reason.empty()) {
        std::fprintf(stderr, "libkslib: not loaded: %s\n", reason.c_str());
        std::fflush(nullptr);
        std::_Exit(EXIT_FAILURE);
    }
}

__attribute__((destructor)) void DetachLibrary() {
    ks::lib::Detach();
}

}  // namespace
