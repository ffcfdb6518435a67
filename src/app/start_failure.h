#pragma once

// Why the program could not start (a damaged database, a full disk, a
// folder it cannot make), in a window of its own as well as on standard
// error: started from a desktop, nobody reads the terminal.

#include <string>

namespace app {

// Blocks until the user closes the window. Started from a terminal, or
// without a display someone looks at, nothing is shown: the terminal's
// words are all there is.
void show_start_failure(int argc, char** argv, std::string words);

}  // namespace app
