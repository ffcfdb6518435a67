#pragma once

// The command palette: the catalogue of the moment in the kit's picker, in
// the window's dialog layer. Typing narrows it; the chosen entry runs once
// the palette has closed.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/window.h"
#include "kit/picker.h"
#include "runtime/app.h"
#include "workspace/palette/entries.h"

namespace workspace {
class Workspace;
}

namespace workspace::palette {

inline constexpr std::string_view placeholder = "Type a command or search\u2026";
// The dialog's element id.
inline constexpr std::string_view dialog_id = "command-palette";
// Where an entry's key hint is looked up.
inline constexpr std::string_view key_context = "Workspace";

// What one opening holds while its dialog is open.
struct CommandPalette {
    SharedCatalogue catalogue;
    runtime::WeakEntity<Workspace> workspace;
    runtime::Entity<kit::Picker> picker;
};

// Opens a new palette over the catalogue of this moment; it never looks for
// one that is open already.
void open_palette(Workspace& workspace, gui::Window& window, runtime::Context<Workspace>& cx);

// The dialog's card: min(viewport − 32 px, 42.5 rem) wide, the picker
// meeting its edges; drawn afresh at every draw of the dialog.
gui::Element palette_content(const CommandPalette& palette, gui::Window& window, runtime::App& app);

// The greatest height of the list: min(60 % of the viewport, 28.75 rem).
float list_height_limit(gui::Window& window);

// One entry's row: its icon in the muted colour, its title, and the key of
// its action in the "Workspace" context when it has one.
gui::Element entry_row(std::string_view icon, const std::string& title, const std::optional<gui::AnyAction>& action,
                       gui::Window& window, runtime::App& app);

}  // namespace workspace::palette
