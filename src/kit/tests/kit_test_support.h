#pragma once

// What the kit's tests share: a view drawn by a function, and the keymap
// the program installs (the framework's keys and the kit's).

#include <functional>

#include "gui/input.h"
#include "gui/testing/test_window.h"
#include "kit/overlay_keys.h"

namespace kit::tests {

struct FnView {
    std::function<gui::Element(gui::Window&, runtime::Context<FnView>&)> build;
    gui::Element render(gui::Window& w, runtime::Context<FnView>& cx) { return build(w, cx); }
};

inline runtime::Entity<FnView> make_view(runtime::App& app,
                                         std::function<gui::Element(gui::Window&, runtime::App&)> build) {
    return app.new_entity<FnView>([build = std::move(build)] {
        return FnView{[build](gui::Window& w, runtime::Context<FnView>& cx) { return build(w, cx); }};
    });
}

inline void install_keymap(runtime::App& app) {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(overlay_key_bindings());
    app.set_global(std::move(keymap));
}

}  // namespace kit::tests
