#pragma once

// What picking an entry of the command palette does: the palette closes
// first, then the entry is carried out by its kind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "gui/keys/action.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/root/workspace.h"

namespace workspace {

struct PaletteAction {
    gui::AnyAction action;
};
struct PaletteWorkspace {
    std::int64_t id = 0;
};
struct PaletteChat {
    std::int64_t workspace = 0;
    std::int64_t chat = 0;
};
struct PalettePullRequest {
    // Names the pull request as the GitHub view knows it.
    std::string key;
};
struct PaletteUtility {
    std::string tool;
    std::string argument;
};
using PaletteTarget = std::variant<PaletteAction, PaletteWorkspace, PaletteChat, PalettePullRequest, PaletteUtility>;
using PaletteSections = std::vector<std::vector<PaletteTarget>>;

// What the GitHub view and the utilities put behind their entries.
struct PaletteHooks {
    std::function<void(Workspace&, const PalettePullRequest&, gui::Window&, runtime::Context<Workspace>&)>
        show_pull_request;
    std::function<void(const PaletteUtility&, gui::Window&, runtime::App&)> open_utility;
};
QM_HOOK(workspace, PaletteHooks);

// Does nothing (and leaves the palette open) for a pick outside the list,
// which changed between drawing and picking.
void pick_palette_entry(const PaletteSections& sections, std::size_t section, std::size_t entry,
                        const runtime::WeakEntity<Workspace>& root, gui::Window& window, runtime::App& app);

}  // namespace workspace
