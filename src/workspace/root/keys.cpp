#include "workspace/root/keys.h"

#include <utility>

#include "base/log.h"
#include "gui/keys/keystroke.h"
#include "ui/keystrokes.h"
#include "workspace/root/actions.h"

namespace workspace {

namespace {

constexpr std::string_view window_context = "Workspace";

struct KeyRow {
    std::string_view keystroke;
    gui::AnyAction (*action)();
    // Keys of quit and zoom work in every window, a focused terminal too,
    // as a desktop terminal's own quit and zoom keys do.
    bool app_wide = false;
};

template <gui::ActionType A>
gui::AnyAction make() {
    return gui::AnyAction(A{});
}

// In the order of the command table, each action's keys in its own order.
const KeyRow key_rows[] = {
    {"secondary-/", &make<ShowShortcuts>},
    {"secondary-1", &make<ShowFiles>},
    {"secondary-2", &make<ShowChanges>},
    {"secondary-4", &make<ShowTerminal>},
    {"secondary-5", &make<ShowBrowser>},
    {"secondary-b", &make<ToggleSidebar>},
    {"secondary-alt-b", &make<ToggleContextPanel>},
    {"secondary-shift-j", &make<ToggleZoom>},
    {"secondary-6", &make<ShowDevices>},
    {"secondary-j", &make<ToggleTerminal>},
    {"ctrl-`", &make<ToggleTerminal>},
    {"secondary-shift-s", &make<CaptureToChat>},
    {"secondary-,", &make<OpenSettings>},
    {"secondary-o", &make<AddProject>},
    {"secondary-7", &make<ShowRuns>},
    {"secondary-8", &make<ShowPulls>},
    {"secondary-9", &make<ShowTests>},
    {"ctrl-tab", &make<PreviousWorkspace>},
    {"secondary-e", &make<SwitchWorkspace>},
    {"secondary-q", &make<Quit>, true},
    {"secondary-=", &make<ZoomIn>, true},
    {"secondary-+", &make<ZoomIn>, true},
    {"secondary-shift-=", &make<ZoomIn>, true},
    {"secondary-shift-a", &make<ShowWorkspacesView>},
    {"secondary-shift-e", &make<ShowWorkspacesView>},
    {"secondary-shift-d", &make<ShowChatsView>},
    {"secondary-shift-g", &make<ShowGitHubView>},
    {"secondary--", &make<ZoomOut>, true},
    {"secondary-0", &make<ResetZoom>, true},
    {"secondary-n", &make<NewSession>},
    {"secondary-;", &make<SideChat>},
    {"secondary-shift-k", &make<SearchChats>},
    {"secondary-shift-p", &make<ToggleCommandPalette>},
    {"secondary-k", &make<ToggleCommandPalette>},
    // The files tool's three that reach across the workspace; a terminal
    // keeps these keys for its program.
    {"secondary-p", &make<files::QuickOpen>},
    {"secondary-t", &make<files::GoToSymbol>},
    {"secondary-shift-f", &make<files::FindInProject>},
};

}  // namespace

std::optional<std::string> context_outside_terminal(std::string_view keystroke, std::optional<std::string_view> base) {
    std::optional<std::string> kept;
    if (base) kept = std::string(*base);
    const std::string_view text = ui::platform_keystroke(keystroke);
    if (text.find(' ') != std::string_view::npos) return kept;
    auto parsed = gui::Keystroke::parse(text);
    if (!parsed) return kept;
    const gui::Modifiers only_ctrl{.control = true};
    if (parsed->modifiers != only_ctrl || parsed->key == "tab" || parsed->key == "`") return kept;
    if (!base) return std::string("!Terminal");
    if (*base == window_context) return std::string("Workspace && !Terminal");
    return kept;
}

std::vector<DefaultKey> workspace_default_keys() {
    std::vector<DefaultKey> keys;
    keys.reserve(std::size(key_rows));
    for (const KeyRow& row : key_rows) {
        std::optional<std::string> context;
        if (!row.app_wide) context = context_outside_terminal(row.keystroke, window_context);
        keys.push_back({ui::platform_keystroke(row.keystroke), row.action(), std::move(context)});
    }
    return keys;
}

namespace {

std::vector<gui::KeyBinding> to_bindings(const std::vector<DefaultKey>& keys) {
    std::vector<gui::KeyBinding> bindings;
    bindings.reserve(keys.size());
    for (const DefaultKey& key : keys) {
        std::optional<std::string_view> context;
        if (key.context) context = *key.context;
        auto binding = gui::KeyBinding::make(key.keystroke, key.action, context);
        if (!binding) {
            QM_ERROR("bug: the default key {} does not read: {}", key.keystroke, binding.error().with_causes());
            continue;
        }
        bindings.push_back(std::move(*binding));
    }
    return bindings;
}

}  // namespace

std::vector<gui::KeyBinding> bind_workspace_keys() { return to_bindings(workspace_default_keys()); }

std::vector<gui::KeyBinding> start_up_bindings() {
    std::vector<DefaultKey> keys;
    if (auto context = context_outside_terminal("secondary-w", std::nullopt)) {
        keys.push_back({ui::platform_keystroke("secondary-w"), gui::AnyAction(files::CloseFile{}), std::move(context)});
    }
    keys.push_back({"escape", gui::AnyAction(quick_chat::CloseQuickChat{}), std::string("QuickChat")});
    keys.push_back(
        {ui::platform_keystroke("secondary-n"), gui::AnyAction(quick_chat::NewQuickChat{}), std::string("QuickChat")});
    return to_bindings(keys);
}

}  // namespace workspace
