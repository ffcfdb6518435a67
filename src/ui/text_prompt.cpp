/*
 * Shows one modal prompt around the caller's text field. Enter in the body and the OK button run
 * the same closure, which hands the field to the caller's handler and closes the dialog by its
 * number once the handler returns true. The dialog's body owns the request; the closure holds it
 * weakly.
 */
#include "ui/text_prompt.h"

#include "kit/text_field.h"

namespace ui {

std::vector<kit::DialogButton> dialog_footer(std::string ok_label, bool with_cancel, gui::OverlayCallback on_ok) {
    std::vector<kit::DialogButton> buttons;
    if (with_cancel)
        buttons.push_back({.id = "dialog-cancel", .label = "Cancel", .variant = kit::ButtonVariant::Ghost});
    buttons.push_back({.id = "dialog-ok",
                       .label = std::move(ok_label),
                       .variant = kit::ButtonVariant::Primary,
                       .on_click = std::move(on_ok),
                       .keeps_open = true});
    return buttons;
}

std::uint64_t prompt_dialog(gui::Window& window, PromptRequest request) {
    // The closure below needs the dialog's number, which is known only after open_dialog returns,
    // so both share this cell and it is filled afterwards.
    auto number = std::make_shared<std::uint64_t>(0);
    auto shared = std::make_shared<PromptRequest>(std::move(request));
    // The OK button and Enter both come here.
    auto confirm = [number, weak = std::weak_ptr<PromptRequest>(shared)](gui::Window& w, runtime::App& app) {
        auto held = weak.lock();
        // Once the body, the last owner, is gone, a late call ends here. A null or empty handler
        // also ends here, so OK then leaves the dialog open.
        if (!held || !held->on_confirm || !*held->on_confirm) return;
        if ((*held->on_confirm)(held->field, w, app)) w.close_dialog(*number);
    };
    *number = kit::open_dialog(
        window, kit::Dialog{.id = "prompt-dialog",
                            .title = shared->title,
                            .body = [shared, confirm](gui::Window& w, runtime::App&) -> gui::Element {
                                return gui::div()
                                    .flex_col()
                                    .on_action<gui::menu::Confirm>([confirm](const gui::menu::Confirm&, gui::Window& w,
                                                                             runtime::App& app) { confirm(w, app); })
                                    .child(kit::text_field(w, "prompt-field", shared->field).build());
                            },
                            .width = gui::rem(26.25f),
                            .buttons = dialog_footer(shared->ok_label, true, confirm),
                            .close_button = false,
                            .initial_focus = shared->field.focus_handle()});
    return *number;
}

}  // namespace ui
