/*
 * Gathers the files tool's window-wide keys and the tree's own into one list and adds it to the
 * application's key map. Parsing can fail, so the list is built as a result first, and
 * files_keymap_bindings turns a failure into a stop before anything reaches the map.
 */
#include "files_views/files_keymap.h"

#include <fmt/format.h>

#include "files_views/file_tree_page.h"
#include "ui/keystrokes.h"

namespace files {

namespace {

base::Result<std::vector<gui::KeyBinding>> make_bindings(std::optional<std::string_view> context) {
    struct Row {
        std::string_view keystroke;
        gui::AnyAction action;
    };
    const Row rows[] = {
        {"secondary-p", gui::AnyAction(QuickOpen{})},
        {"secondary-t", gui::AnyAction(GoToSymbol{})},
        {"secondary-shift-f", gui::AnyAction(FindInProject{})},
    };
    std::vector<gui::KeyBinding> bindings;
    for (const Row& row : rows) {
        // The first keystroke that does not parse ends the function with its text in the error, so
        // no partial list comes out.
        bindings.push_back(
            QM_TRY_CONTEXT(gui::KeyBinding::make(ui::platform_keystroke(row.keystroke), row.action, context),
                           fmt::format("The files key \"{}\" does not read.", row.keystroke)));
    }
    for (gui::KeyBinding& binding : workspace::file_tree_key_bindings()) bindings.push_back(std::move(binding));
    return bindings;
}

}  // namespace

std::vector<gui::KeyBinding> files_keymap_bindings(std::optional<std::string_view> context) {
    return ui::bindings_or_stop(make_bindings(context));
}

void register_files_keymap(runtime::App& app, std::optional<std::string_view> context) {
    auto bindings = files_keymap_bindings(context);
    // A map already set is kept, as a fresh one would drop the bindings added before.
    if (!app.has_global<gui::Keymap>()) app.set_global(gui::Keymap{});
    app.update_global<gui::Keymap>([&](gui::Keymap& keymap) { keymap.add_bindings(std::move(bindings)); });
}

}  // namespace files
