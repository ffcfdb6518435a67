#include "pull_views/pull_keys.h"

#include "base/assert.h"

namespace pull_views {

namespace {

// Shift is not looked at, so a shifted letter steps as the plain one does.
constexpr std::string_view files_tab = "PullPage && tab == files && !TextInput";

gui::KeyBinding binding(std::string_view keys, gui::AnyAction action) {
    auto made = gui::KeyBinding::make(keys, std::move(action), files_tab);
    QM_ASSERT(made.has_value());
    return made ? std::move(*made) : gui::KeyBinding{};
}

}  // namespace

std::vector<gui::KeyBinding> pull_key_bindings() {
    std::vector<gui::KeyBinding> out;
    for (std::string_view prefix : {"", "shift-"}) {
        out.push_back(binding(std::string(prefix) + "j", gui::AnyAction(pulls::NextFile{})));
        out.push_back(binding(std::string(prefix) + "k", gui::AnyAction(pulls::PreviousFile{})));
        out.push_back(binding(std::string(prefix) + "v", gui::AnyAction(pulls::ToggleViewedAndNext{})));
    }
    return out;
}

}  // namespace pull_views
