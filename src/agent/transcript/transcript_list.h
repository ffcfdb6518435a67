#pragma once

// The element that puts a chat's `TranscriptScroll` on screen: the virtual
// list of its rows, drawn by the owner's row callback, a scroll bar, and a
// "Jump to latest" button that fades in while the reader is away from the
// end. Built afresh in every drawing; only the button's fade lives between
// drawings, as element state under the list's id.
//
//   agent::TranscriptList{.id = "chat-transcript", .scroll = pane.scroll(), .render_row = rows}
//       .render(window, app)
//
// Child ids: "<id>-viewport" (the list and its bar), "<id>-scrollbar",
// "<id>-jump" (the fade) and "<id>-jump-to-latest" (the button).

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "agent/records/transcript_scroll.h"
#include "gui/element.h"
#include "runtime/app.h"
#include "runtime/clock.h"

namespace gui {
class Window;
}

namespace agent {

// The bar over the right edge of a virtual list, drawn from the list state
// when the window paints, so it follows the wheel without a new render;
// pressing or dragging it scrolls.
gui::Element list_scrollbar(const std::string& id, gui::ListState list, runtime::App& app);

using TranscriptRowRenderer = std::function<gui::Element(std::size_t row, gui::Window&, runtime::App&)>;

struct TranscriptList {
    // The button's fade.
    static constexpr runtime::Duration jump_fade = std::chrono::milliseconds(200);

    std::string id;
    runtime::Entity<TranscriptScroll> scroll;
    std::shared_ptr<const TranscriptRowRenderer> render_row;

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

}  // namespace agent
