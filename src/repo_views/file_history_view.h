#pragma once

// The dialog of one file's history: the commits that changed the file on
// the left, what the chosen one did to it on the right.

#include <filesystem>
#include <string>

#include "gui/window.h"
#include "repo/file_history.h"
#include "runtime/app.h"

namespace repo_views {

struct FileHistoryPage {
    static runtime::Entity<FileHistoryPage> create(runtime::App& app, runtime::Entity<repo::FileHistory> history);

    runtime::Entity<repo::FileHistory> history;
    runtime::Subscription history_observation;

    gui::Element render(gui::Window& window, runtime::Context<FileHistoryPage>& cx);
};

// Opens "History of <file>" over the window; `file` is relative to `folder`.
void open_file_history(const std::filesystem::path& folder, const std::string& file, gui::Window& window,
                       runtime::App& app);

}  // namespace repo_views
