#include "workspace/operations/palette_pick.h"

namespace workspace {

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

void pick_palette_entry(const PaletteSections& sections, std::size_t section, std::size_t entry,
                        const runtime::WeakEntity<Workspace>& root, gui::Window& window, runtime::App& app) {
    if (section >= sections.size() || entry >= sections[section].size()) return;
    // A copy: closing the palette lets go of the list it drew.
    const PaletteTarget target = sections[section][entry];
    window.close_top_dialog();
    const auto* hooks = app.try_global<PaletteHooks>();
    std::visit(
        Overloaded{
            [&](const PaletteAction& a) { window.dispatch_action(a.action); },
            [&](const PaletteWorkspace& ws) {
                root.update_if_live(app, [&](Workspace& w, auto& cx) { switch_to_workspace(w, ws.id, window, cx); });
            },
            [&](const PaletteChat& c) {
                root.update_if_live(
                    app, [&](Workspace& w, auto& cx) { w.open_chat_of_workspace(c.workspace, c.chat, window, cx); });
            },
            [&](const PalettePullRequest& pr) {
                if (!hooks || !hooks->show_pull_request) return;
                root.update_if_live(app, [&](Workspace& w, auto& cx) { hooks->show_pull_request(w, pr, window, cx); });
            },
            [&](const PaletteUtility& u) {
                if (hooks && hooks->open_utility) hooks->open_utility(u, window, app);
            },
        },
        target);
}

}  // namespace workspace
