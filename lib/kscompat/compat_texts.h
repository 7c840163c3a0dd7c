// The texts of the Ravelink compatibility warning, shared by the dialog and the terminal question.
#pragma once

namespace kscompat {

inline constexpr char kTitle[] = "Ravelink Compatibility Warning";
inline constexpr char kHeading[] = "WARNING";
// Both the dialog (one word-wrapped label each) and the terminal question (each followed by a
// blank line) show these in this order. The last two name the OK and Cancel labels below, so they
// must change together.
inline constexpr const char* kParagraphs[] = {
    "Kestrava has determined that you are running a version of the Brevant Ravelink driver that is not "
    "compatible with Kestrava.",
    "To ensure compatibility, open the history.txt file that was included with the driver distribution and "
    "confirm that it states compatibility with Kestrava.",
    "Otherwise visit the Brevant web site to get the latest Ravelink driver for your operating system. "
    "Running Kestrava with an incompatible driver could cause instability in your system.",
    "If you wish to continue loading Kestrava select 'OK'",
    "To update your driver now and continue loading Kestrava at a later time select 'Cancel'",
};
// On the terminal this is asked as a separate yes/no question after OK, with '? [y/N]' appended.
inline constexpr char kNeverShow[] = "Never show this message again";
// The terminal prompt shows these as '[OK / Cancel]' but takes only 'ok' or 'o' as OK.
inline constexpr char kOk[] = "OK";
inline constexpr char kCancel[] = "Cancel";

}  // namespace kscompat
