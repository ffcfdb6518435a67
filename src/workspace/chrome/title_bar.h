#pragma once

// The row at the top of a workspace window, rebuilt every frame from the
// root view: the application menu behind the logo, the name of what is in
// front (for a workspace, the button of the switcher), the command box, the
// More menu, and at the right the next step of the chat in front, the update
// button, the inbox and the toggles of the panes of the view in front. The
// window manager keeps the frame, so the row holds no window buttons and
// does not move the window; the frame's title follows the view instead.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"
#include "workspace/app/update_status.h"

namespace workspace {

class Workspace;

// The More menu: a "Tools" section of seven tools of the window and a
// "Help" section (the tour, the keyboard shortcuts, the settings), each
// item dispatching its command to the window.
kit::PopupMenu more_menu(kit::PopupMenu menu, gui::Window& window, runtime::App& app);
// The commands the More menu sends, in its order, for the check that every
// command is reached.
std::vector<gui::AnyAction> more_menu_actions();

// The menu behind the logo: new workspace, open folder, add a folder, new
// chat, the palette, the settings and quitting.
kit::PopupMenu app_menu(kit::PopupMenu menu);
std::vector<gui::AnyAction> app_menu_actions();

// The command box "open-command-palette": "Search or run a command" and the
// palette's key. A left press opens the palette and goes no further.
gui::Element title_search_box(gui::Window& window, runtime::App& app);

// What names the view in front: nothing, a plain label, or the switcher's
// button with the workspace's name.
struct ViewLabel {
    enum class Kind : std::uint8_t { None, Plain, Switcher };
    Kind kind = Kind::None;
    std::string text;
    friend bool operator==(const ViewLabel&, const ViewLabel&) = default;
};
ViewLabel view_label(const Workspace& root);

// The frame's title: "api — Quillmarch" for a workspace, the view's name
// for the others, "Quillmarch" alone when nothing is named.
std::string frame_title(const Workspace& root);

// A small button that shows or hides a pane: "Show or hide {what}" and the
// key in brackets as its tooltip; a click dispatches a fresh action.
gui::Element panel_toggle_button(std::string id, QString icon, std::string_view what, std::string_view key_text,
                                 const std::function<gui::AnyAction()>& action, gui::Window& window);

// The next step of the chat in front: reading what it changed, or opening
// the pull request of its folder's branch.
struct NextStep {
    enum class Kind : std::uint8_t { Review, Pull };
    Kind kind = Kind::Review;
    std::uint64_t number = 0;
    std::string url;
    friend bool operator==(const NextStep&, const NextStep&) = default;
};
std::optional<NextStep> next_step(const Workspace& root, const runtime::App& app);

// The one update button of the updater's state, or none.
std::optional<gui::Element> update_button(const std::optional<UpdateState>& state, gui::Window& window,
                                          runtime::App& app);

// The logo's cell, as wide as the rail below it, in rem.
float logo_cell_width(const runtime::App& app);

// The row "title-bar" for this frame; `self` is the root view's handle that
// the clicks reach.
gui::Element render_title_bar(const Workspace& root, const runtime::WeakEntity<Workspace>& self, gui::Window& window,
                              runtime::App& app);

}  // namespace workspace
