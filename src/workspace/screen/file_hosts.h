#pragma once

// What the files panel's requests need of components that come later: the
// file and studio windows, the decks, a file's history. Each is absent until
// its component installs it, and its request then says that it is not
// available yet.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/error.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace gui {
class Window;
}

namespace workspace {

struct FileHosts {
    // The file in a window of its own.
    std::function<base::Result<void>(const std::filesystem::path&, runtime::App&)> open_file_window;
    // The studio window for a picture or a video, with the chat of the
    // workspace that asked beside it (none: without a chat).
    std::function<base::Result<void>(const std::filesystem::path&, std::optional<std::int64_t> workspace,
                                     runtime::App&)>
        open_studio;
    // Present while there are decks: a deck made from a slide file, which stays as it is.
    std::function<void(const std::filesystem::path&, runtime::App&)> import_deck;
    // A dialog over the window with the history of a file (relative to the folder's repository).
    std::function<void(const std::filesystem::path& folder, const std::string& file, gui::Window&, runtime::App&)>
        file_history;
};
QM_HOOK(workspace, FileHosts);

}  // namespace workspace
