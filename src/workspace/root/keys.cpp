#include "workspace/root/keys.h"

#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "documents/actions.h"
#include "ui/keystrokes.h"
#include "workspace/root/actions.h"

namespace workspace {

namespace {

constexpr std::string_view window_context = "Workspace";

struct KeyRow {
    std::string_view keystroke;
    gui::AnyAction (*action)();
    // Quit and zoom are asked for in every window, not only the workspace's.
    std::optional<std::string_view> requested = window_context;
};

template <gui::ActionType A>
gui::AnyAction make() {
    return gui::AnyAction(A{});
}

// In the order they are bound, which decides between two keys of one
// action: the later one is shown. None of these is one the desktop takes.
// Ctrl+; may be the input method's emoji key where IBus runs with its
// default settings; it then never reaches the window.
const KeyRow key_rows[] = {
    {"secondary-shift-p", &make<ToggleCommandPalette>},
    {"secondary-k", &make<ToggleCommandPalette>},
    {"secondary-o", &make<AddProject>},
    {"secondary-n", &make<NewSession>},
    {"secondary-;", &make<SideChat>},
    {"secondary-shift-k", &make<SearchChats>},
    {"secondary-b", &make<ToggleSidebar>},
    {"ctrl-`", &make<ToggleTerminal>},
    {"secondary-j", &make<ToggleTerminal>},
    {"secondary-alt-b", &make<ToggleContextPanel>},
    {"secondary-shift-j", &make<ToggleZoom>},
    {"secondary-1", &make<ShowFiles>},
    {"secondary-2", &make<ShowChanges>},
    {"secondary-4", &make<ShowTerminal>},
    {"secondary-5", &make<ShowBrowser>},
    {"secondary-6", &make<ShowDevices>},
    {"secondary-7", &make<ShowRuns>},
    {"secondary-8", &make<ShowPulls>},
    {"secondary-9", &make<ShowTests>},
    {"secondary-shift-s", &make<CaptureToChat>},
    {"secondary-,", &make<OpenSettings>},
    {"secondary-/", &make<ShowShortcuts>},
    {"secondary-q", &make<Quit>, std::nullopt},
    {"secondary-=", &make<ZoomIn>, std::nullopt},
    {"secondary-+", &make<ZoomIn>, std::nullopt},
    {"secondary-shift-=", &make<ZoomIn>, std::nullopt},
    {"secondary--", &make<ZoomOut>, std::nullopt},
    {"secondary-0", &make<ResetZoom>, std::nullopt},
    {"secondary-e", &make<SwitchWorkspace>},
    {"ctrl-tab", &make<PreviousWorkspace>},
    {"secondary-shift-a", &make<ShowWorkspacesView>},
    {"secondary-shift-e", &make<ShowWorkspacesView>},
    {"secondary-shift-d", &make<ShowChatsView>},
    {"secondary-shift-g", &make<ShowGitHubView>},
};

}  // namespace

std::optional<std::string> context_outside_terminal(std::string_view keystroke,
                                                    std::optional<std::string_view> requested) {
    std::optional<std::string> kept;
    if (requested) kept = std::string(*requested);
    const std::string_view text = ui::platform_keystroke(keystroke);
    if (text.find(' ') != std::string_view::npos) return kept;
    auto parsed = gui::Keystroke::parse(text);
    if (!parsed) return kept;
    const gui::Modifiers only_ctrl{.control = true};
    if (parsed->modifiers != only_ctrl || parsed->key == "tab" || parsed->key == "`") return kept;
    if (!requested) return std::string("!Terminal");
    if (*requested == window_context) return std::string("Workspace && !Terminal");
    return kept;
}

base::Result<gui::KeyBinding> default_binding(std::string_view keystroke, gui::AnyAction action,
                                              std::optional<std::string_view> requested) {
    const std::string_view text = ui::platform_keystroke(keystroke);
    const std::optional<std::string> context = context_outside_terminal(text, requested);
    std::optional<std::string_view> predicate;
    if (context) predicate = *context;
    return base::with_context(gui::KeyBinding::make(text, std::move(action), predicate),
                              fmt::format("The default key \"{}\" does not read.", keystroke));
}

namespace {

base::Result<std::vector<gui::KeyBinding>> bind_rows(std::span<const KeyRow> rows) {
    std::vector<gui::KeyBinding> bindings;
    bindings.reserve(rows.size());
    for (const KeyRow& row : rows)
        bindings.push_back(QM_TRY(default_binding(row.keystroke, row.action(), row.requested)));
    return bindings;
}

}  // namespace

std::vector<gui::KeyBinding> bind_workspace_keys() { return bindings_or_stop(bind_rows(key_rows)); }

namespace {

base::Result<std::vector<gui::KeyBinding>> make_start_up_bindings() {
    std::vector<gui::KeyBinding> bindings;
    bindings.push_back(QM_TRY(default_binding("secondary-w", gui::AnyAction(files::CloseFile{}), std::nullopt)));
    // A click on what takes no keyboard (the title bar, an empty pane) gives
    // it to the workspace itself; saving still reaches the file in front,
    // or says there is none.
    bindings.push_back(QM_TRY(default_binding("secondary-s", gui::AnyAction(files::SaveFile{}), window_context)));
    // The quick chat window's keys are its own; no terminal is ever in it.
    bindings.push_back(
        QM_TRY(gui::KeyBinding::make("escape", gui::AnyAction(quick_chat::CloseQuickChat{}), "QuickChat")));
    bindings.push_back(QM_TRY(gui::KeyBinding::make(ui::platform_keystroke("secondary-n"),
                                                    gui::AnyAction(quick_chat::NewQuickChat{}), "QuickChat")));
    return bindings;
}

}  // namespace

std::vector<gui::KeyBinding> start_up_bindings() { return bindings_or_stop(make_start_up_bindings()); }

bool taken_by_desktop(const gui::Keystroke& k) {
    const gui::Modifiers& m = k.modifiers;
    if (m.platform) return true;
    const bool f_key =
        k.key.size() >= 2 && k.key[0] == 'f' && k.key.find_first_not_of("0123456789", 1) == std::string::npos;
    if (m.alt && !m.control) return k.key == "tab" || k.key == "space" || f_key;
    if (m.alt && m.control) {
        return k.key == "t" || k.key == "delete" || k.key == "up" || k.key == "down" || k.key == "left" ||
               k.key == "right" || f_key;
    }
    return false;
}

}  // namespace workspace
