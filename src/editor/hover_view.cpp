#include "editor/hover_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "gui/view.h"
#include "kit/highlight.h"
#include "kit/popover.h"
#include "kit/theme.h"

namespace editor {

namespace {

// Kept clear of the window's edges, as menus are.
constexpr float edge_margin_rem = 0.5f;
constexpr float widest_rem = 30;
constexpr float tallest_rem = 20;

}  // namespace

std::string bounded_hover_text(std::string text, bool markdown) {
    if (text.size() <= hover_text_limit) return text;
    const std::size_t whole = text.size();
    std::size_t end = hover_text_limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    // A line's end near the cut keeps the last line whole.
    if (const std::size_t line = text.rfind('\n', end); line != std::string::npos && line > end - end / 4) end = line;
    text.resize(end);
    if (markdown) {
        std::size_t fences = 0;
        for (std::size_t at = text.find("```"); at != std::string::npos; at = text.find("```", at + 3)) ++fences;
        if (fences % 2 == 1) text += "\n```";
    }
    text += fmt::format("\n\n\u2026 {} KB more of this description are left out.", (whole - end + 1023) / 1024);
    return text;
}

runtime::Entity<kit::markdown::MarkdownView> hover_markdown(std::string text, runtime::App& app) {
    kit::markdown::Hooks hooks;
    hooks.highlight = kit::markdown_highlight_hook(app);
    return app.new_entity<kit::markdown::MarkdownView>(
        [&] { return kit::markdown::MarkdownView(std::move(text), std::move(hooks), {.id = "hover-markdown"}); });
}

gui::Element hover_card(const CodeEditor& editor, float line_top, float line_bottom, gui::Window& window,
                        runtime::Context<CodeEditor>& cx) {
    const auto& hover = editor.hover();
    // A dialog over the window has the user's attention; the card, drawn on
    // the layer above everything, would sit on top of it.
    if (!hover || window.dialog_count() > 0) return {};
    const float rem = window.rem_size();
    const QSizeF view = window.viewport_size();
    const float margin = 2 * edge_margin_rem * rem;
    // The card opens below the line, or above it when there is more room
    // there; either way it is never taller than that room.
    const float room_below = float(view.height()) - line_bottom;
    const float room_above = line_top;
    const float room = std::max(room_below, room_above) - margin;
    const float tallest = std::max(3 * rem, std::min(tallest_rem * rem, room));
    const float widest = std::max(10 * rem, std::min(widest_rem * rem, float(view.width()) - margin));
    gui::Element body =
        hover->markdown && hover->rendered ? gui::view(*hover->rendered) : gui::div().child(hover->text);
    return kit::popover_frame(cx.app())
        .id("hover")
        .flex_col()
        .flex_none()  // a scrolling box would shrink to its tiny anchor
        .p(gui::rem(0.5f))
        .max_w(gui::px(widest))
        .max_h(gui::px(tallest))
        .overflow_y_scroll()
        .track_scroll(hover->scroll)
        .text_sm()
        .occlude()
        // The pointer may go into the card to read, scroll or select it:
        // the editor under it does not take that for a move away.
        .on_mouse_move([](const gui::MouseMoveEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        .on_mouse_down([](const gui::MouseDownEvent&, gui::Window& w, runtime::App&) { w.stop_propagation(); })
        // The wheel scrolls the card, not the text behind it.
        .on_scroll_wheel([scroll = hover->scroll](const gui::ScrollWheelEvent& ev, gui::Window& w, runtime::App&) {
            gui::ScrollHandle card = scroll;
            const double y = std::clamp(card.offset().y() - ev.delta.y(), 0.0, card.max_offset().y());
            card.set_offset(QPointF(0, y));
            w.request_frame();
            w.stop_propagation();
        })
        .child(std::move(body));
}

}  // namespace editor
