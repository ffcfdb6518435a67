#pragma once

// The result pane's files tool as the search half builds it: the
// find-in-project view beside the open files' tabs, quick open and symbol
// search over the workspace's folders. The tabs' views come from the
// `FileTabFactory` global, which the file documents install; without it a
// tab says that files cannot be shown yet.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "gui/view.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "workspace/screen/tool_pages.h"

namespace workspace {

// One open file as its tab shows it.
class FileTab {
public:
    virtual ~FileTab() = default;
    virtual gui::AnyView view() const = 0;
    virtual bool has_unsaved_changes(const runtime::App& app) const = 0;
    // The cursor on that place; line and column count from 0.
    virtual void go_to(std::uint32_t line, std::optional<std::uint32_t> column, gui::Window& window,
                       runtime::App& app) = 0;
};

// Makes the tab of a file: its path on disk and its display path.
struct FileTabFactory {
    std::function<std::shared_ptr<FileTab>(const std::filesystem::path& path, const std::string& display_path,
                                           gui::Window&, runtime::App&)>
        make;
};

// The maker the program installs in `ToolPageMakers::files`.
std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window& window, runtime::App& app);

}  // namespace workspace
