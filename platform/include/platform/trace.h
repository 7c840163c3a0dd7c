// Diagnostic output. Lines go to stderr, formatted into at most 500 characters, and only when enabled:
// the library's lines by KSLIB_TRACE=CATMASK[,ERRMASK] (hex; both masks 0 when unset), the console's by
// KSPLUS_DEBUG=1. The environment is read once, on first use.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::platform {

inline constexpr std::size_t kTraceLineMax = 500;

struct TraceMasks {
    uint32_t category = 0;  // bit per category of library trace
    uint32_t error = 0;     // bit 31: error lines, bit 30: warning lines
};

TraceMasks LibraryTraceMasks();
// Replaces the masks (tests).
void SetLibraryTraceMasks(TraceMasks masks);

// A library line when any bit of `category` is set in the category mask.
void LibTrace(uint32_t category, const char* format, ...) __attribute__((format(printf, 2, 3)));
// A library line when any bit of `errorBits` is set in the error mask.
void LibError(uint32_t errorBits, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Progress of a long library wait (a device search), one line on stderr each, when KSLIB_PROGRESS=1: a
// program on a terminal sets it so that its user sees what is being tried.
void SetLibraryProgress(bool on);  // tests
void LibProgress(const char* format, ...) __attribute__((format(printf, 1, 2)));

bool ConsoleDebugEnabled();
void ConsoleDebug(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace ks::platform
