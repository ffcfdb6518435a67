#pragma once

// The studio's six editing actions, their default keys in the one key
// context that both editors put on their root, and the two small pieces
// that the picture and video canvases share.

#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/keys/keymap.h"
#include "runtime/app.h"

namespace studio {

// Registered in this order: the palette and the shortcuts sheet read them.
QM_ACTION(studio, Undo, "Undo the last change.");
QM_ACTION(studio, SaveCopy, "Save a copy of the result.");
QM_ACTION(studio, CopyImage, "Copy the result as a picture.");
QM_ACTION(studio, Redo, "Redo it.");
QM_ACTION(studio, DeleteMark, "Delete the selected mark.");
QM_ACTION(studio, Cancel, "Leave the crop or drop the selection (Esc).");

inline constexpr std::string_view editing_context = "ImageEditor";

// The eight bindings in the editing context, in their fixed order.
std::vector<gui::KeyBinding> editing_key_bindings();
// Adds them to the application's keymap, once at start-up.
void bind_editing_keys(runtime::App& app);

// The element with the editing keys' context.
gui::Element with_editing_keys(gui::Element element);

// What stands in a canvas's place when it has only a text to show.
gui::Element canvas_message(std::string text, const runtime::App& app);

}  // namespace studio
