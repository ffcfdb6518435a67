#include "terminal_views/terminal_actions.h"

#include "base/log.h"

namespace terminal {

base::Result<TerminalKey> TerminalKey::from_json(const base::Json&) {
    return base::fail("terminal::TerminalKey cannot be built from JSON");
}

std::vector<gui::KeyBinding> terminal_key_bindings() {
    std::vector<gui::KeyBinding> bindings;
    auto add = [&](std::string_view keys, gui::AnyAction action) {
        auto binding = gui::KeyBinding::make(keys, std::move(action), "Terminal");
        if (binding)
            bindings.push_back(std::move(*binding));
        else
            QM_ERROR("the terminal binding {} does not parse: {}", keys, binding.error());
    };
    add("ctrl-shift-v", gui::AnyAction(TerminalPaste{}));
    add("ctrl-shift-c", gui::AnyAction(TerminalCopy{}));
    add("ctrl-shift-l", gui::AnyAction(TerminalAsk{}));
    add("ctrl-shift-5", gui::AnyAction(TerminalSplit{}));
    add("ctrl-shift-f", gui::AnyAction(TerminalFind{}));
    for (std::string_view key : {"enter", "shift-enter", "escape", "tab", "shift-tab"})
        add(key, gui::AnyAction(TerminalKey{std::string(key)}));
    return bindings;
}

std::vector<gui::AnyAction> terminal_menu_actions() {
    return {gui::AnyAction(TerminalCopy{}), gui::AnyAction(TerminalPaste{}), gui::AnyAction(TerminalSelectAll{}),
            gui::AnyAction(TerminalFind{}), gui::AnyAction(TerminalAsk{}),   gui::AnyAction(TerminalSplit{}),
            gui::AnyAction(TerminalClear{})};
}

}  // namespace terminal

QM_REGISTER_ACTION(terminal::TerminalSelectAll);
QM_REGISTER_ACTION(terminal::TerminalClear);
