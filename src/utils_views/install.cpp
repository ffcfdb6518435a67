/*
 * Fills in two global sets of callbacks that lead from the workspace to the utilities dialog: one
 * opens it with no tool named, the other opens the tool of a palette entry and lists the tools for
 * the palette. The store is looked up when a callback runs, not when it is installed.
 */
#include "utils_views/install.h"

#include "utils/catalogue.h"
#include "utils_views/dialog.h"
#include "workspace/app/settings_opening.h"
#include "workspace/app_state.h"
#include "workspace/operations/palette_pick.h"

namespace utils {

void install_utilities(runtime::App& app) {
    workspace::SettingsDialogs dialogs;
    // Starts from the set already in place, since set_global below hands over a whole struct and a
    // fresh one would lose what others had filled in.
    if (const auto* installed = app.try_global<workspace::SettingsDialogs>()) dialogs = *installed;
    dialogs.open_utilities = [](gui::Window& window, runtime::App& a) {
        (void)open_utilities_dialog(std::nullopt, workspace::AppState::global(a).store(), window, a);
    };
    app.set_global(std::move(dialogs));

    workspace::PaletteHooks palette;
    if (const auto* installed = app.try_global<workspace::PaletteHooks>()) palette = *installed;
    palette.open_utility = [](const workspace::PaletteUtility& utility, gui::Window& window, runtime::App& a) {
        const runtime::Entity<UtilitiesView> view =
            open_utilities_dialog(utility.tool, workspace::AppState::global(a).store(), window, a);
        // With no argument the tool only opens, and its text is left alone.
        if (!utility.argument.empty())
            open_utility_with_text(view.downgrade(), utility.tool, utility.argument, window, a);
    };
    palette.utility_tools = [] {
        std::vector<workspace::PaletteTool> tools;
        for (const UtilityEntry& row : utilities()) {
            workspace::PaletteTool tool{.id = std::string(row.id),
                                        .name = std::string(row.name),
                                        .group = std::string(row.group),
                                        .keywords = {}};
            for (std::string_view word : row.keywords) tool.keywords.emplace_back(word);
            tools.push_back(std::move(tool));
        }
        return tools;
    };
    app.set_global(std::move(palette));
}

}  // namespace utils
