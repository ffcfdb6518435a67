#include "ui/code_block_actions.h"

#include "kit/copy_button.h"
#include "kit/theme.h"
#include "ui/tip.h"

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
    // "Copy the code" is the button's second text, read by assistive
    // technology; the tooltip says "Copy". Every block's button has the id
    // "copy-code" inside its block, and its own check mark.
    row.child(kit::copy_button(window, "copy-code")
                  .state_key("copy-code-" + std::to_string(index))
                  .xsmall()
                  .tooltip(wrap_tip_text("Copy"))
                  .value([text = std::string(code)](gui::Window&, runtime::App&) { return text; })
                  .build()
                  .label("Copy the code"));
    return row;
}

}  // namespace ui
