#pragma once

// What the tests of the kit's overlays add to the kit's fixture: the keymap
// the program installs (the framework's keys and the kit's).

#include "gui/input.h"
#include "kit/overlay_keys.h"
#include "kit/tests/kit_fixture.h"

namespace kit::tests {

inline void install_keymap(runtime::App& app) {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(overlay_key_bindings());
    app.set_global(std::move(keymap));
}

}  // namespace kit::tests
