/*
 * Keeps the table of the studio's editing keys and adds it to the application's one keymap. Each
 * binding is limited to `editing_context`, so it applies only inside an element marked by
 * `with_editing_keys`. The shared message shown in place of a canvas is built here as well.
 */
#include "studio_views/actions.h"

#include <cstdlib>

#include "base/log.h"
#include "kit/theme.h"
#include "ui/keystrokes.h"

namespace studio {

namespace {

QM_REGISTER_ACTION(Undo);
QM_REGISTER_ACTION(SaveCopy);
QM_REGISTER_ACTION(CopyImage);
QM_REGISTER_ACTION(Redo);
QM_REGISTER_ACTION(DeleteMark);
QM_REGISTER_ACTION(Cancel);

}  // namespace

std::vector<gui::KeyBinding> editing_key_bindings() {
    struct Row {
        std::string_view keystroke;
        gui::AnyAction action;
    };
    // An action may have several keys: Redo and DeleteMark have two rows each. Every keystroke
    // passes through `platform_keystroke` before it is read.
    const Row rows[] = {
        {"secondary-z", gui::AnyAction(Undo{})},     {"secondary-shift-z", gui::AnyAction(Redo{})},
        {"ctrl-y", gui::AnyAction(Redo{})},          {"backspace", gui::AnyAction(DeleteMark{})},
        {"delete", gui::AnyAction(DeleteMark{})},    {"escape", gui::AnyAction(Cancel{})},
        {"secondary-s", gui::AnyAction(SaveCopy{})}, {"secondary-shift-c", gui::AnyAction(CopyImage{})},
    };
    std::vector<gui::KeyBinding> bindings;
    for (const Row& row : rows) {
        auto binding = gui::KeyBinding::make(ui::platform_keystroke(row.keystroke), row.action, editing_context);
        // The texts are the program's own constants: one that does not read
        // is a bug, stopped at start-up.
        if (!binding) {
            QM_ERROR("bug: the studio key \"{}\" does not read: {}; stopping", row.keystroke,
                     binding.error().with_causes());
            // `abort` runs no destructors or exit handlers, so a message still buffered would be
            // lost without the flush.
            base::log::flush();
            std::abort();
        }
        bindings.push_back(std::move(*binding));
    }
    return bindings;
}

void bind_editing_keys(runtime::App& app) {
    auto bindings = editing_key_bindings();
    // Creates the keymap only when there is none; setting it unconditionally would throw away
    // bindings added earlier by other parts of the program.
    if (!app.has_global<gui::Keymap>()) app.set_global(gui::Keymap{});
    app.update_global<gui::Keymap>([&](gui::Keymap& keymap) { keymap.add_bindings(std::move(bindings)); });
}

// Only marks the element with the context. The handlers for the actions have to be attached by the
// view itself.
gui::Element with_editing_keys(gui::Element element) {
    element.key_context(editing_context);
    return element;
}

// Fills its parent so that the text lands in the middle of it. The colour is looked up at each
// call, so a redraw picks up a changed theme.
gui::Element canvas_message(std::string text, const runtime::App& app) {
    return gui::div()
        .size_full()
        .flex()
        .items_center()
        .justify_center()
        .text_size(gui::rem(0.875f))
        .text_color(kit::color(app, "muted.foreground"))
        .child(gui::text(std::move(text)));
}

}  // namespace studio
