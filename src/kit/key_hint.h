#pragma once

// The small element that names the key of a command beside its title: in
// the command palette's rows, on the shortcuts sheet and wherever a view
// shows what to press. It reads the live key map, so a binding added at run
// time shows at the next draw.
//
//   if (auto hint = kit::action_key_hint(window, gui::AnyAction(NewChat{}), "Workspace"))
//       row.child(std::move(*hint));
//   row.child(kit::key_hint(window, gui::keystroke_label("secondary-b")));  // a fixed key

#include <optional>
#include <string>
#include <string_view>

#include "gui/element.h"
#include "gui/keys/action.h"
#include "gui/keys/keymap.h"
#include "gui/window.h"

namespace kit {

// The label ("Ctrl+K", "Ctrl+K Ctrl+S") of the binding that names the
// action's key where the focus is inside an element of the named key
// context; none when no binding applies there.
std::optional<std::string> action_key_label(const gui::Keymap& keymap, const gui::AnyAction& action,
                                            std::string_view context);

// A key's label in the hint's look: small muted text in a bordered box that
// keeps its width.
gui::Element key_hint(const gui::Window& window, std::string label);

// The hint of the action's key in the named context, or none.
std::optional<gui::Element> action_key_hint(const gui::Window& window, const gui::AnyAction& action,
                                            std::string_view context);

}  // namespace kit
