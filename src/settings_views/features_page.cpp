/*
 * Builds two groups of switches: one row for each workspace feature, then a single row for the
 * file manager entry. The rows hold no setting themselves; each switch reads through its get
 * callback and writes through set, and both pass straight on to the workspace functions.
 */
#include "settings_views/pages.h"
#include "workspace/app/explorer_menu.h"
#include "workspace/app/settings_values.h"

namespace settings_views {

Groups features_page(SettingsDialog&, gui::Window&, runtime::App&) {
    kit::SettingsGroup tools{.title = "Workspace tools",
                             .help = "Turn off the ones you do not use. Nothing runs for a tool until you open it."};
    for (const workspace::FeatureRow& feature : workspace::feature_rows()) {
        // The callbacks run after this loop pass is over, so they capture a copy of the feature's
        // number and not the loop's reference.
        const std::uint8_t index = feature.feature;
        tools.rows.push_back(
            kit::SettingsRow::switch_(
                std::string(feature.title),
                {.get = [index](runtime::App& app) { return workspace::feature_switch_value(index, app); },
                 .set = [index](bool on, gui::Window&,
                                runtime::App& app) { workspace::set_feature_switch(index, on, app); }})
                .with_help(std::string(feature.help))
                .search({"feature", "tab", "panel", "tool"}));
    }

    kit::SettingsGroup system{.title = "System"};
    kit::SettingsRow open_with =
        kit::SettingsRow::switch_(
            "Show \u201cOpen with Quillmarch\u201d in the file manager",
            {.get = [](runtime::App&) { return workspace::explorer_menu_present(); },
             .set = [](bool on, gui::Window&, runtime::App& app) { workspace::set_explorer_menu(on, app); }})
            .with_help("Folders open as workspaces, files in the editor. From a terminal: quillmarch <path>.")
            .search({"explorer", "open with", "context menu", "right-click"});
    // The id is a member set after the chained calls, which is why the row is a named local first.
    // The next line moves it into the group, so any further change belongs before that.
    open_with.id = "settings-row-open-with";
    system.rows.push_back(std::move(open_with));

    return {std::move(tools), std::move(system)};
}

}  // namespace settings_views
