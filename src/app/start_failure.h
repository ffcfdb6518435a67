#pragma once

// Why the program could not start (a damaged database, a full disk, a
// folder it cannot make), in a window of its own as well as on standard
// error: started from a desktop, nobody reads the terminal.

#include <memory>
#include <optional>
#include <string>

#include "gui/window.h"
#include "runtime/app.h"

namespace app {

// Blocks until the user closes the window. Started from a terminal, or
// without a display someone looks at, nothing is shown: the terminal's
// words are all there is.
void show_start_failure(int argc, char** argv, std::string words);

// What decides whether the window is shown: standard error on a terminal,
// Qt's platform as asked for (QT_QPA_PLATFORM), and a display named.
struct StartFailureSeat {
    bool stderr_is_terminal = false;
    std::optional<std::string> platform;
    bool display_named = false;
};
bool start_failure_seen_only_in_a_window(const StartFailureSeat& seat);

// The window with the words and its Close button, shown; the application's
// fonts, icons and theme are set up first when nothing else did.
std::unique_ptr<gui::Window> open_start_failure_window(runtime::App& app, std::string words);

}  // namespace app
