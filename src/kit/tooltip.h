#pragma once

// Tooltips and hover cards in the kit's look. A tooltip is what the
// framework shows after its delay for an element's `tooltip(builder)`; a
// hover card is a richer card that opens when the pointer rests on its
// trigger and stays while the pointer is on the trigger or on the card.
//
//   svg("icons/info.svg").tooltip(kit::tooltip("Saved two minutes ago", "secondary-s"));
//   kit::HoverCard{.id = "chip-hover", .trigger = chip, .content = card}.render(window, app);

#include <functional>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "kit/popover.h"

namespace kit {

// The tooltip's box: its text in the lines it is given, and the label of
// a key binding ("secondary-s" shows "Ctrl+S") when one is given.
gui::Element tooltip_view(const runtime::App& app, std::string text, std::optional<std::string> keys = std::nullopt);

gui::TooltipBuilder tooltip(std::string text, std::optional<std::string> keys = std::nullopt);
// Any element in the tooltip's box.
gui::TooltipBuilder tooltip_element(gui::OverlayBuilder content);

struct HoverCard {
    // Keys the card's state; the element id of its trigger's box.
    std::string id{};
    gui::Element trigger{};
    // Called at each frame the card is open.
    gui::OverlayBuilder content{};
    Anchor anchor = Anchor::TopLeft;
    runtime::Duration open_delay = std::chrono::milliseconds(600);
    runtime::Duration close_delay = std::chrono::milliseconds(300);

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace kit
