#pragma once

// What the studio editors' test windows share: the themes, the built-in
// icons, the fake services and the program's keys with the editing ones.

#include "gui/keys/keymap.h"
#include "gui/testing/fake_services.h"
#include "kit/icons.h"
#include "kit/overlay_keys.h"
#include "kit/tests/kit_fixture.h"
#include "runtime/app.h"
#include "studio_views/actions.h"

namespace studio::testing {

inline void install_editor_setup(runtime::App& app, gui::testing::FakeServices& services) {
    kit::tests::install_themes(app, false);
    kit::use_builtin_icons();
    services.install(app);
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    keymap.add_bindings(editing_key_bindings());
    app.set_global(std::move(keymap));
}

}  // namespace studio::testing
