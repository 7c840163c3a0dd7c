// The compatibility warning asked on the controlling terminal, for a session without a display.
#pragma once

namespace kscompat {

// Shows the texts on /dev/tty and reads the answers: "ok" goes on (then the never-show question, "y" checks
// it); anything else, an empty line (Enter), Escape or the end of input is Cancel. Without a terminal:
// the dialog could not be created.
int AskOnTerminal();

}  // namespace kscompat
