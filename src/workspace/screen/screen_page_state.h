#pragma once

// The pages of a workspace screen's result pane, made on first use where
// the layout or the folder changes and only read while drawing: per folder
// for changes, explanations and pull requests; one files page with the
// folders' tree; the terminal, browser, devices, runs, tests and logcat.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "workspace/screen/tool_pages.h"
#include "workspace/screen/tools.h"

namespace workspace {

struct ScreenPageState {
    std::unordered_map<std::size_t, std::shared_ptr<ChangesPage>> changes_panels;
    std::shared_ptr<FilesPage> files_panel;
    // The git marks last handed to it.
    std::optional<GitMarks> files_panel_marks;
    // The folders' tree beside it, made with it.
    std::shared_ptr<ToolPage> file_tree;
    std::unordered_map<std::size_t, std::shared_ptr<PullsPage>> pulls_panels;
    // Terminal, browser, devices, runs, tests and logcat.
    std::unordered_map<ContextTab, std::shared_ptr<ToolPage>> tool_pages;
    std::shared_ptr<TerminalPage> terminal_panel;
    std::shared_ptr<BrowserPage> browser_panel;
    // Each folder's view of its uncommitted changes' explanation, made with its changes page.
    std::unordered_map<std::size_t, std::shared_ptr<ExplanationPage>> explanation_views;
    // The one view that shows a commit's explanation, while it lives.
    std::weak_ptr<ExplanationPage> commit_explanation;

    // A file asked for while no files page could be made; the page opens it
    // once it exists.
    struct FileRequest {
        std::string path;
        std::optional<std::uint32_t> line;
        std::optional<std::uint32_t> column;
        friend bool operator==(const FileRequest&, const FileRequest&) = default;
    };
    std::optional<FileRequest> pending_file;

    // The files open when the workspace's folders changed, by absolute path
    // (their display paths change with the folders) in tab order, with the
    // one in front; the next files page opens them in place of the saved ones.
    struct FilesToReopen {
        std::vector<std::filesystem::path> paths;
        std::optional<std::size_t> front;
    };
    std::optional<FilesToReopen> files_to_reopen;
};

}  // namespace workspace
