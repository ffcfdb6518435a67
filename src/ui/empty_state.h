#pragma once

// The placeholder of a panel without content yet: a centred column with an
// optional icon in a tile, a title, an optional explanation and an optional
// action, looking the same in every panel.

#include <optional>
#include <string>

#include <QString>

#include "gui/window.h"
#include "runtime/app.h"

namespace ui {

struct EmptyState {
    // A kit icon ("icons/folder-plus.svg"), shown in a tile above the title.
    std::optional<QString> icon{};
    std::string title{};
    std::optional<std::string> description{};
    // Below the texts; the owner wires its behaviour.
    std::optional<gui::Element> action{};

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace ui
