#include "workspace/app/workspace_menus.h"

#include <algorithm>

#include "store/sessions.h"
#include "workspace/app_state.h"
#include "workspace/root/workspace.h"

namespace workspace {

std::optional<WorkspaceDescription> describe_workspace_for_artifacts(std::int64_t workspace_id,
                                                                     const runtime::App& app) {
    const store::StoreHandle& store = AppState::global(app).store();
    auto project = store::get_project(store, workspace_id);
    if (!project || !*project) return std::nullopt;
    WorkspaceDescription description{.name = (*project)->name, .folders = (*project)->all_folders()};
    if (auto chats = store::sessions_of_project(store, workspace_id))
        for (const auto& chat : *chats)
            if (chat.cwd && !chat.cwd->empty()) description.folders.emplace_back(*chat.cwd);
    return description;
}

std::vector<store::Project> companion_workspace_choices(std::vector<store::Project> projects,
                                                        std::optional<std::int64_t> bound) {
    keep_workspace_projects(projects);
    std::stable_sort(projects.begin(), projects.end(), [](const store::Project& a, const store::Project& b) {
        return a.last_opened_at > b.last_opened_at;
    });
    constexpr std::size_t shown = 12;
    std::vector<store::Project> choices(projects.begin(), projects.begin() + std::min(shown, projects.size()));
    if (bound && std::none_of(choices.begin(), choices.end(), [&](const auto& p) { return p.id == *bound; })) {
        auto it = std::find_if(projects.begin(), projects.end(), [&](const auto& p) { return p.id == *bound; });
        if (it != projects.end()) choices.push_back(*it);
    }
    return choices;
}

kit::PopupMenu fill_companion_workspace_menu(kit::PopupMenu menu, std::optional<std::int64_t> bound,
                                             std::string_view document_word, WorkspaceUse use,
                                             const runtime::App& app) {
    auto listed = store::list_projects(AppState::global(app).store());
    std::vector<store::Project> choices =
        companion_workspace_choices(listed ? std::move(*listed) : std::vector<store::Project>{}, bound);
    menu.label("The agent works from");
    for (auto& project : choices) {
        const bool ticked = bound == project.id;
        std::string name = project.name;
        menu.item(
            kit::MenuItem{.label = std::move(name),
                          .checked = ticked,
                          .on_click = [use, project = std::move(project)](gui::Window& window, runtime::App& app) {
                              use(project, window, app);
                          }});
    }
    menu.separator();
    menu.item(
        kit::MenuItem{.label = "No workspace: this " + std::string(document_word) + " only",
                      .checked = !bound,
                      .on_click = [use](gui::Window& window, runtime::App& app) { use(std::nullopt, window, app); }});
    return menu;
}

}  // namespace workspace
