#pragma once

// A file opened alone in a window of its own, outside every workspace: the
// ordinary file view under a header that names the file and its folder and
// offers to open the folder as a workspace. One window per file.

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "documents/file_view/file_view.h"
#include "files/project_watcher.h"
#include "gui/element.h"
#include "runtime/app.h"

namespace gui {
class Window;
}

namespace workspace::file_window {

class LoneFile;

// The open lone-file windows by the path as its request gave it, compared
// part by part and never resolved: another spelling of the same parts finds
// the window, a link to the file does not.
struct LoneFileWindows {
    struct Entry {
        std::uint64_t window_id = 0;
        runtime::WeakEntity<LoneFile> view;
    };
    std::unordered_map<std::string, Entry> windows;
    static std::string key(const std::filesystem::path& path);
};

class LoneFile {
public:
    using Cx = runtime::Context<LoneFile>;

    LoneFile(std::filesystem::path path, Cx& cx);

    gui::Element render(gui::Window& window, Cx& cx);

    const std::filesystem::path& path() const { return m_path; }
    const runtime::Entity<documents::FileView>& file_view() const { return m_file_view; }
    std::uint64_t window_id() const { return m_window_id; }
    void set_window_id(std::uint64_t id) { m_window_id = id; }

    // Closes this window, then opens the file's folder as a workspace and the
    // file in it.
    void open_folder(Cx& cx);

private:
    std::filesystem::path m_path;
    runtime::Entity<documents::FileView> m_file_view;
    runtime::Entity<files::ProjectWatcher> m_watch;
    std::vector<runtime::Subscription> m_subscriptions;
    std::uint64_t m_window_id = 0;
};

// Brings the companion window forward unless it is gone or closing (a window
// closed in this turn of the loop is still there, hidden); whether it did.
bool bring_forward_if_open(std::uint64_t window_id);

// Shows the file in its lone-file window, opening one when it has none.
[[nodiscard]] base::Result<void> open_lone_file_window(const std::filesystem::path& path, runtime::App& app);

}  // namespace workspace::file_window
