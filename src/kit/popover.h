#pragma once

// Popovers: content anchored to a trigger and drawn above the window (the
// framework's anchored layer), opened by a click on the trigger and closed by
// a click elsewhere, by Escape inside it, or by its state. Their open or
// closed state is element state kept under the popover's id.
//
//   kit::Popover{.id = "popover:branch",
//                .trigger = kit::button("branch", "main"),
//                .anchor = kit::Anchor::TopRight,
//                .content = [](kit::PopoverState&, gui::Window&, runtime::Context<kit::PopoverState>& cx) {
//                    return gui::div().child("Pick a branch");
//                }}
//       .render(window, app);

#include <functional>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace kit {

// The corner of a popover that touches its trigger: TopLeft opens below
// the trigger with left edges lined up, BottomLeft opens above it.
enum class Anchor : std::uint8_t { TopLeft, TopRight, BottomRight, BottomLeft };

// What a menu or a popover's content emits when it is done: an item was
// picked, it was cancelled or clicked away.
struct DismissEvent {};

class PopoverState {
public:
    bool is_open() const { return m_open; }
    void open(runtime::Context<PopoverState>& cx);
    // Closes; unless `return_focus` is false, the trigger takes the focus
    // back at the next frame (a click elsewhere keeps what it focused).
    void close(runtime::Context<PopoverState>& cx, bool return_focus = true);

    // Gives the focus to something inside the content (a menu), which the
    // trigger takes back when the popover closes.
    void focus_content(gui::Window& window, const gui::FocusHandle& handle);

    // Tracked on the trigger and on the frame of the content.
    const gui::FocusHandle& trigger_focus() const { return m_trigger_focus; }
    const gui::FocusHandle& content_focus() const { return m_content_focus; }

private:
    friend struct Popover;
    bool m_open = false;
    // Whether the popover was open when the press that makes a click on the
    // trigger went down: that press closed it, and the click must not open
    // it again.
    bool m_open_at_press = false;
    bool m_refocus = false;
    // What the popover gave the focus to when it opened.
    std::shared_ptr<gui::FocusState> m_given_focus;
    gui::FocusHandle m_trigger_focus;
    gui::FocusHandle m_content_focus;
};

// How wide a popup is: as its containing anchor lets it be, or as its
// content at its widest (a menu, whose items are never cut for a narrow
// anchor).
enum class PopupWidth : std::uint8_t { FromAnchor, FromContent };

using PopoverContent = std::function<gui::Element(PopoverState&, gui::Window&, runtime::Context<PopoverState>&)>;

struct Popover {
    // Keys the popover's state; the element id of the popover.
    std::string id{};
    gui::Element trigger{};
    Anchor anchor = Anchor::TopLeft;
    // Between trigger and content, in pixels; absent: default_gap.
    std::optional<float> gap{};
    // Called while the popover is open, each frame it is drawn.
    PopoverContent content{};
    // The content is drawn in the popover's own frame (background, border,
    // shadow, padding); false for content that draws its own.
    bool framed = true;
    PopupWidth width = PopupWidth::FromAnchor;

    static constexpr float default_gap = 4.0f;

    gui::Element render(gui::Window& window, runtime::App& app) const;
};

// A box in the look of every floating surface (popovers, menus, hover
// cards): the popover colours, a border, the theme's corners and shadow.
gui::Element popover_frame(const runtime::App& app);

// Content placed against `anchor`'s element on the overlay layer, for
// callers that manage their own open state: a child of the anchor element.
gui::Element popup(Anchor anchor, float gap, gui::Element content, PopupWidth width = PopupWidth::FromAnchor);

}  // namespace kit
