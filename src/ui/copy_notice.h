#pragma once

// Copying for the user with a short confirmation in the window: the text
// goes on the clipboard and "Copied the path" (or whatever was copied)
// shows in the window that is active once the current update is over.

#include <functional>
#include <string>
#include <string_view>

#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace ui {

// How the shared widgets find the active window; the program installs one,
// tests their own. Without it no notice shows.
struct ActiveWindowLookup {
    std::function<gui::Window*()> find;
};
QM_HOOK(ui, ActiveWindowLookup);

// `what` completes "Copied …": "the path", "the address", "the link" ...
void copy_with_notice(runtime::App& app, std::string text, std::string_view what);

}  // namespace ui
