#pragma once

// What the inbox, the chat search and the title bar draw with: a
// tab of the inbox's tab bar with its count, a section heading, and a
// workspace's name by its id. They keep no state.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/style.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace workspace {

class Workspace;

// The name of a listed workspace of the window's root view; none for no
// id, a root view that is gone, or a workspace no longer listed.
std::optional<std::string> project_name_of(const runtime::WeakEntity<Workspace>& workspace,
                                           std::optional<std::int64_t> id, const runtime::App& app);

}  // namespace workspace

namespace workspace::inbox {

// How the tabs of one tab bar look; `current` is the key of the tab shown.
struct TabLook {
    std::uint8_t current = 0;
    gui::TextStyle text;
    QColor selected_text;
    QColor other_text;
    QColor selected_background;
};

// A pill with the label and, above 0, the count in a badge; a click hands
// its key to `select`.
gui::Element tab_button(const TabLook& look, std::string id, std::string_view label, std::uint64_t count,
                        std::uint8_t key, std::function<void(std::uint8_t, gui::Window&, runtime::App&)> select,
                        const runtime::App& app);

gui::Element section_heading(std::string_view text, const runtime::App& app);

}  // namespace workspace::inbox
