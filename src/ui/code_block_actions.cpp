#include "ui/code_block_actions.h"

#include "kit/theme.h"
#include "ui/copy_button_stand_in.h"

namespace ui {

gui::Element code_block_actions(std::string_view code, std::string_view language, gui::Window& window,
                                runtime::App& app, std::size_t index) {
    auto row = gui::div().flex_row().items_center().gap(gui::rem(0.25));
    if (!language.empty()) {
        row.child(gui::div()
                      .id("code-language")
                      .text_size(gui::rem(0.75))
                      .text_color(kit::color(app, "muted.foreground"))
                      .pl(gui::rem(0.25))
                      .child(std::string(language)));
    }
    // "Copy the code" is the kit button's second text, read by assistive
    // technology; the tooltip says "Copy".
    row.child(stand_in::copy_button(window,
                                    {.id = "copy-code",
                                     .state_key = "copy-code-" + std::to_string(index),
                                     .tooltip = "Copy",
                                     .value = [text = std::string(code)](gui::Window&, runtime::App&) { return text; }})
                  .label("Copy the code"));
    return row;
}

}  // namespace ui
