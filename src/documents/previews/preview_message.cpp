#include "documents/previews/preview_message.h"

#include "kit/theme.h"

namespace documents {

gui::Element centered_message(const runtime::App& app, std::string id, std::string text) {
    return gui::div()
        .id(std::move(id))
        .size_full()
        .flex_col()
        .items_center()
        .justify_center()
        .p(gui::rem(1.5))
        .bg(kit::color(app, "background"))
        .text_sm()
        .text_color(kit::color(app, "muted.foreground"))
        // A long error wraps in a readable measure, each line centred.
        .child(gui::div().w_full().max_w(gui::rem(35)).text_center().child(std::move(text)));
}

}  // namespace documents
