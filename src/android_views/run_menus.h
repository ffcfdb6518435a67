#pragma once

// The run bar's menus: the module and variant pickers, which mark the
// choice in force, and the dialog that takes a variant the scripts do not
// list. Each is built afresh when it opens, from copies taken at drawing.

#include <cstddef>
#include <string>
#include <vector>

#include "android/run.h"
#include "gui/input.h"
#include "gui/window.h"
#include "kit/menu.h"
#include "runtime/app.h"

namespace android_views {

using RunHandle = runtime::WeakEntity<android_run::AndroidRun>;

kit::PopupMenu module_menu(kit::PopupMenu menu, const std::vector<std::string>& names, std::size_t chosen,
                           const RunHandle& run);
// The variants, then "Other…" for one typed by name.
kit::PopupMenu variant_menu(kit::PopupMenu menu, const std::vector<std::string>& names, const std::string& current,
                            const RunHandle& run);

// The app on the device: stop, clear data, grant, open a link, its
// settings, uninstall.
kit::PopupMenu app_actions_menu(kit::PopupMenu menu, const RunHandle& run);

// "Build variant": a name as Gradle spells it.
void ask_variant(const RunHandle& run, gui::Window& window, runtime::App& app);
// Whether the dialog closes: a blank name keeps it open; a name of other
// than ASCII letters, digits and "_" closes it unused.
bool confirm_variant(const gui::TextInput& input, const RunHandle& run, runtime::App& app);
// "Open a link in the app": handed on as typed, only its ends trimmed.
void ask_link(const RunHandle& run, gui::Window& window, runtime::App& app);
bool confirm_link(const gui::TextInput& input, const RunHandle& run, runtime::App& app);

}  // namespace android_views
