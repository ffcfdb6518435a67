#pragma once

// The command palette's catalogue: its groups in order, each entry with
// its icon, title, search words and what it runs. It is made afresh at each
// opening and shared, read-only, between the palette and the running of the
// chosen entry.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "gui/keys/action.h"

namespace workspace {

// A command sent to the window as a key binding's would be.
struct PaletteAction {
    gui::AnyAction action;
};
// Shows a workspace in the window.
struct PaletteWorkspace {
    std::int64_t id = 0;
};
// A stored chat of a workspace.
struct PaletteChat {
    std::int64_t workspace = 0;
    std::int64_t chat = 0;
};
// A chat that is opened by its id alone, wherever it belongs.
struct PaletteChatById {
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
using PaletteTarget =
    std::variant<PaletteAction, PaletteWorkspace, PaletteChat, PaletteChatById, PalettePullRequest, PaletteUtility>;

struct PaletteEntry {
    // The icon's asset, "icons/<name>.svg".
    std::string_view icon;
    PaletteTarget target;
    // What is shown and matched.
    std::string title;
    // Matched like the title, in this order.
    std::vector<std::string> keywords;
};

struct PaletteGroup {
    // "Chats", "General", "Panels", "Files", "Views", "Workspaces",
    // "Utilities", "Appearance" or "Commands".
    std::string_view name;
    // Never empty.
    std::vector<PaletteEntry> entries;
};

using PaletteCatalogue = std::vector<PaletteGroup>;
using SharedCatalogue = std::shared_ptr<const PaletteCatalogue>;

}  // namespace workspace
