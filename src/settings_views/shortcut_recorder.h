#pragma once

// The control of the quick chat's system-wide key on the settings' Chat
// page: a field that shows the key in force and records the next
// combination pressed while it waits, the ways back to the default and off,
// and a line with the recorder's refusal or what the desktop said when it
// refused the key. What a press means is the quick chat shortcut's own
// (workspace/app/quick_chat_shortcut.h).

#include <memory>

#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/subscription.h"
#include "workspace/app/quick_chat_shortcut.h"

namespace settings_views {

// Kept by the settings dialog between frames.
struct ShortcutRecorder {
    gui::FocusHandle focus;
    workspace::quick_chat::Recording recording;
    // The desktop may answer a registration after the frame that asked.
    runtime::Subscription answered;
};

gui::Element render_shortcut_recorder(const std::shared_ptr<ShortcutRecorder>& recorder, gui::Window& window,
                                      runtime::App& app);

}  // namespace settings_views
