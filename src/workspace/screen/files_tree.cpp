#include "workspace/screen/tool_pages.h"

namespace workspace {

std::shared_ptr<ToolPage> file_tree_view(const std::shared_ptr<FilesPage>& panel, gui::Window& window,
                                         runtime::App& app) {
    if (!panel) return nullptr;
    return panel->make_tree_view(window, app);
}

}  // namespace workspace
