#pragma once

// The keys the program binds before the workspace's start adds its own: the
// framework's inputs, the kit's menus and lists, the code editor, the
// document and the tree, each deeper context over the wider ones.

#include "documents/actions.h"
#include "editor/editor_actions.h"
#include "gui/input.h"
#include "gui/keys/keymap.h"
#include "kit/overlay_keys.h"
#include "kit/tree_state.h"

namespace workspace::testing {

inline gui::Keymap program_keymap() {
    gui::Keymap keymap;
    keymap.add_bindings(gui::default_key_bindings());
    keymap.add_bindings(kit::overlay_key_bindings());
    keymap.add_bindings(editor::key_bindings());
    keymap.add_bindings(documents::key_bindings());
    keymap.add_bindings(kit::tree_key_bindings());
    return keymap;
}

}  // namespace workspace::testing
