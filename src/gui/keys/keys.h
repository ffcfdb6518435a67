#pragma once

// Keys and actions: keystrokes and their labels, key contexts and predicates,
// the keymap, action types and their registry, and dispatch along the focus
// path. Everything here is plain data; the window builds the focus path from
// the elements it laid out and keeps one KeyDispatcher.
//
// How a view uses it, through the elements that wrap it:
//
//   struct NewTask {
//       static constexpr std::string_view action_name = "workspace::NewTask";
//       static constexpr std::string_view action_description = "Start a new task.";
//   };
//
//   // Once at start-up, the default keys:
//   keymap.add_bindings({KeyBinding::make("secondary-n", AnyAction(NewTask{}), "Workspace && !Terminal").value()});
//
//   // Each frame, the view's root element sets the context the binding asks
//   // for and answers the action in the bubble phase; an element around an
//   // input can take an input's action first in the capture phase and let it
//   // go on when it has nothing to do:
//   FocusNode root;
//   root.key_context = KeyContext("Workspace");
//   root.on_action<NewTask>([](const NewTask&, ActionEvent&) { /* start a task */ });
//
//   // The window, for each key press of the focused element's path:
//   KeyDispatch result = dispatcher.dispatch(*keystroke_from_key_event(event), keymap, path, &app_handlers);
//   for (const Keystroke& k : result.unhandled_before) { /* typed input */ }
//   if (!result.handled) { /* typed input: text for an input, bytes for a terminal */ }
//
// Menus and tooltips show keymap.bindings_for_action(action) through
// keystrokes_label; fixed texts name keys with keystroke_label("secondary-b").

#include "gui/keys/action.h"
#include "gui/keys/dispatch.h"
#include "gui/keys/key_context.h"
#include "gui/keys/key_event.h"
#include "gui/keys/keymap.h"
#include "gui/keys/keystroke.h"
