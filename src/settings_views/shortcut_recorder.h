#pragma once

// The control of the quick chat's system-wide key on the settings' Chat
// page: the key in force, a button that records the next key pressed with
// its modifiers, the way back to the default and off, and what the desktop
// said when it refused the key.

#include <memory>
#include <optional>
#include <string>

#include "gui/element.h"
#include "gui/keys/keystroke.h"
#include "gui/window.h"
#include "runtime/app.h"

namespace settings_views {

struct ShortcutRecorder {
    gui::FocusHandle focus;
    bool recording = false;
};

// The combination text a press makes ("Ctrl+Alt+K"); none for a press of a
// modifier by itself and for a key without Ctrl, Alt or Super, which would
// take the key from every program.
std::optional<std::string> recorded_combination(const gui::Keystroke& keystroke);

gui::Element render_shortcut_recorder(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window,
                                      runtime::App& app);

}  // namespace settings_views
