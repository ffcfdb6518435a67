#pragma once

// What picking an entry of the command palette does: the palette closes
// first, then the entry is carried out by its kind.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"
#include "workspace/palette/entries.h"
#include "workspace/root/workspace.h"

namespace workspace {

// A chat as the Bridge lists it, with what the palette reads of it.
struct PaletteLiveChat {
    // 0 needs the user, 1 working, 2 failed, 3 finished, 4 the state the
    // palette leaves out.
    std::uint8_t state = 0;
    std::string title;
    // The name of the chat's workspace.
    std::string second;
    std::int64_t chat = 0;
    std::int64_t workspace = 0;
    bool open_by_id = false;
};

// A tool of the utilities, as the palette lists it.
struct PaletteTool {
    std::string id;
    std::string name;
    std::string group;
    std::vector<std::string> keywords;
};

// What the Bridge, the GitHub view and the utilities put in the palette
// and behind their entries.
struct PaletteHooks {
    std::function<void(Workspace&, const PalettePullRequest&, gui::Window&, runtime::Context<Workspace>&)>
        show_pull_request;
    std::function<void(const PaletteUtility&, gui::Window&, runtime::App&)> open_utility;
    // Every chat item of the Bridge, in the Bridge's order.
    std::function<std::vector<PaletteLiveChat>(const Workspace&, runtime::App&)> live_chats;
    // The utilities' tools, in their order.
    std::function<std::vector<PaletteTool>()> utility_tools;
};
QM_HOOK(workspace, PaletteHooks);

// Closes the palette (the dialog in front), then runs the entry at (group,
// entry). Does nothing (and leaves the palette open) for a position outside
// the catalogue, which changed between drawing and picking.
void pick_palette_entry(const PaletteCatalogue& catalogue, std::size_t group, std::size_t entry,
                        const runtime::WeakEntity<Workspace>& root, gui::Window& window, runtime::App& app);

}  // namespace workspace
