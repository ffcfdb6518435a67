/*
 * Turns five page actions into ten key bindings, one for the plain letter and one with shift, each
 * tied to the context predicate of its tab.
 */
#include "pull_views/pull_keys.h"

#include "base/assert.h"

namespace pull_views {

namespace {

// Shift is not looked at, so a shifted letter steps as the plain one does.
constexpr std::string_view files_tab = "PullPage && tab == files && !TextInput";
constexpr std::string_view findings_tab = "PullPage && tab == findings && !TextInput";

// Keys or a context that make refuses trip the assertion; where that lets the run go on, the
// caller gets an empty binding.
gui::KeyBinding binding(std::string_view keys, gui::AnyAction action, std::string_view context = files_tab) {
    auto made = gui::KeyBinding::make(keys, std::move(action), context);
    QM_ASSERT(made.has_value());
    return made ? std::move(*made) : gui::KeyBinding{};
}

}  // namespace

std::vector<gui::KeyBinding> pull_key_bindings() {
    std::vector<gui::KeyBinding> out;
    // Both tabs bind j and k; their predicates ask for different tabs, so a page matches one at
    // most.
    for (std::string_view prefix : {"", "shift-"}) {
        out.push_back(binding(std::string(prefix) + "j", gui::AnyAction(pulls::NextFile{})));
        out.push_back(binding(std::string(prefix) + "k", gui::AnyAction(pulls::PreviousFile{})));
        out.push_back(binding(std::string(prefix) + "v", gui::AnyAction(pulls::ToggleViewedAndNext{})));
        out.push_back(binding(std::string(prefix) + "j", gui::AnyAction(pulls::NextFinding{}), findings_tab));
        out.push_back(binding(std::string(prefix) + "k", gui::AnyAction(pulls::PreviousFinding{}), findings_tab));
    }
    return out;
}

}  // namespace pull_views
