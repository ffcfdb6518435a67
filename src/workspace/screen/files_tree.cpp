/*
 * Asks a files page for its tree view, and builds such a page by reducing the general page context
 * to the folders and change members it takes.
 */
#include "workspace/screen/tool_pages.h"

namespace workspace {

std::shared_ptr<ToolPage> file_tree_view(const std::shared_ptr<FilesPage>& panel, gui::Window& window,
                                         runtime::App& app) {
    if (!panel) return nullptr;
    return panel->make_tree_view(window, app);
}

std::shared_ptr<FilesPage> make_files_page(const PageContext& context, gui::Window& window, runtime::App& app,
                                           std::optional<store::StoreHandle> store) {
    std::vector<std::filesystem::path> folders = context.project.user_folders();
    // With no user folders the context's own folder stands in; if that is empty too, the list
    // stays empty.
    if (folders.empty() && !context.folder.empty()) folders.push_back(context.folder);
    return make_files_page(
        FilesPageContext{
            .folders = std::move(folders), .changed = context.changed, .files_changed = context.files_changed},
        window, app, std::move(store));
}

}  // namespace workspace
