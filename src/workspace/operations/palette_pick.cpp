/*
 * Carries out a picked entry by the type of its target. Actions go to the window, workspaces and
 * chats to the root through its weak handle, so nothing happens when the root is gone, and pull
 * requests and utilities to the functions in PaletteHooks.
 */
#include "workspace/operations/palette_pick.h"

#include "workspace/github/github_screen.h"

namespace workspace {

namespace {

// Joins the lambdas into one visitor; a target type that none of them accepts does not compile.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

void pick_palette_entry(const PaletteCatalogue& catalogue, std::size_t group, std::size_t entry,
                        const runtime::WeakEntity<Workspace>& root, gui::Window& window, runtime::App& app) {
    if (group >= catalogue.size() || entry >= catalogue[group].entries.size()) return;
    // A copy: closing the palette may let go of the catalogue.
    const PaletteTarget target = catalogue[group].entries[entry].target;
    // Closed before the entry runs, since closing afterwards could take away a dialog the entry
    // had just opened.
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
            [&](const PaletteChatById& c) {
                root.update_if_live(app, [&](Workspace& w, auto& cx) { open_chat_session(w, c.chat, window, cx); });
            },
            [&](const PalettePullRequest& pr) {
                // The hooks may not be set, or this one may be empty, and calling an empty
                // std::function throws; the palette is closed by then either way.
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
