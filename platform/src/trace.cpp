/*
 * Filters library trace, error, progress and console-debug lines and writes them to stderr. All
 * four switches live in one process-wide TraceState, filled from environment variables on first
 * use. The trace and error masks and the progress flag can be changed later; the console-debug
 * flag cannot. Each entry point checks its switch before formatting, so a disabled call does no
 * formatting.
 */
#include "platform/trace.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ks::platform {

namespace {

struct TraceState {
    std::atomic<uint32_t> category{0};
    std::atomic<uint32_t> error{0};
    std::atomic<bool> progress{false};
    bool consoleDebug = false;
};

TraceState& State() {
    // Created on first use and never freed, so the state stays valid for calls made while other
    // statics are destroyed. KSLIB_TRACE holds hex masks as "category[,error]": "3,10" gives
    // category 0x3 and error 0x10.
    static TraceState* state = [] {
        auto* s = new TraceState;
        if (const char* spec = std::getenv("KSLIB_TRACE")) {
            char* end = nullptr;
            s->category = static_cast<uint32_t>(std::strtoul(spec, &end, 16));
            if (end && *end == ',') {
                s->error = static_cast<uint32_t>(std::strtoul(end + 1, nullptr, 16));
            }
        }
        const char* progress = std::getenv("KSLIB_PROGRESS");
        // Only the exact value "1" turns progress or console debug on.
        s->progress = progress && std::strcmp(progress, "1") == 0;
        const char* debug = std::getenv("KSPLUS_DEBUG");
        s->consoleDebug = debug && std::strcmp(debug, "1") == 0;
        return s;
    }();
    return *state;
}

// One write per line so that lines of several threads do not interleave.
void WriteLine(const char* format, va_list args) {
    char line[kTraceLineMax + 1];
    // Longer output is cut to kTraceLineMax bytes; strlen, not n, gives the length written,
    // because n counts the untruncated text.
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n < 0) {
        return;
    }
    std::size_t length = std::strlen(line);
    std::fwrite(line, 1, length, stderr);
    std::fflush(stderr);
}

}  // namespace

TraceMasks LibraryTraceMasks() {
    return {State().category.load(), State().error.load()};
}

void SetLibraryTraceMasks(TraceMasks masks) {
    State().category = masks.category;
    State().error = masks.error;
}

void LibTrace(uint32_t category, const char* format, ...) {
    // A call is written when any one of its category bits is set in the mask.
    if ((State().category.load() & category) == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

void LibError(uint32_t errorBits, const char* format, ...) {
    if ((State().error.load() & errorBits) == 0) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

void SetLibraryProgress(bool on) {
    State().progress = on;
}

void LibProgress(const char* format, ...) {
    if (!State().progress.load()) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

bool ConsoleDebugEnabled() {
    return State().consoleDebug;
}

void ConsoleDebug(const char* format, ...) {
    if (!State().consoleDebug) {
        return;
    }
    va_list args;
    va_start(args, format);
    WriteLine(format, args);
    va_end(args);
}

}  // namespace ks::platform
