/*
 * Builds three small pieces of interface: a scrolling, selectable block of attachment text with a
 * note and a copy button, a dialog around that block, and a heading with a muted count. The text
 * travels as one shared pointer from the caller through the dialog's body callback into the copy
 * button's callback, so every closure holds the same string alive. The pointer is dereferenced
 * while drawing and must not be null.
 */
#include "agent/transcript/small_views.h"

#include <fmt/format.h>

#include "kit/dialog.h"
#include "kit/theme.h"
#include "ui/copy_button.h"

namespace agent::entry_view {

gui::Element attachment_text_view(std::shared_ptr<const std::string> text, bool cut, gui::Window& window,
                                  runtime::App& app) {
    // The note element is placed even when `cut` is false and its text empty: `justify_between`
    // needs two children to push the copy button to the right edge.
    return gui::div()
        .flex_col()
        .gap(gui::rem(0.5))
        .child(gui::div()
                   .id("attachment-text")
                   .max_h(gui::rem(35))
                   .overflow_y_scroll()
                   .p(gui::rem(0.75))
                   .rounded(gui::px(kit::active_theme(app).radius))
                   .bg(kit::color(app, "secondary.background"))
                   .font_family(kit::active_theme(app).mono_font_family)
                   .text_xs()
                   .child(gui::div().selectable().child(*text)))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .text_xs()
                   .text_color(kit::color(app, "muted.foreground"))
                   .child(gui::div().id("attachment-note").child(cut ? "Showing the first 256 KB." : ""))
                   .child(ui::CopyButton{
                       .id = "copy-attachment", .label = "Copy", .value = [text](gui::Window&, runtime::App&) {
                           return *text;
                       }}.render(window, app)));
}

void open_attachment_text_dialog(std::string title, std::shared_ptr<const std::string> text, gui::Window& window) {
    // The body is a callback, so it captures its own share of the text. It passes `cut` as false,
    // so no note of a shortened text appears.
    kit::open_dialog(window, {.id = "attachment-text-dialog",
                              .title = std::move(title),
                              .body = [text](gui::Window& w,
                                             runtime::App& app) { return attachment_text_view(text, false, w, app); },
                              .width = gui::rem(53.75)});
}

gui::Element count_heading(const std::string& title, std::uint64_t count, gui::Window&, runtime::App& app) {
    return gui::div()
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5))
        .child(gui::div().text_sm().font_semibold().child(title))
        .child(gui::div().text_xs().text_color(kit::color(app, "muted.foreground")).child(fmt::format("{}", count)));
}

}  // namespace agent::entry_view
