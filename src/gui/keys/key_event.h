#pragma once

#include <optional>

#include <QtCore/qnamespace.h>
#include <QtCore/QStringView>

#include "gui/keys/keystroke.h"

class QKeyEvent;

namespace gui {

// The keystroke of a key press as Qt reports it: the Qt key code, the held
// modifiers and the text the key produces. A character key takes its key from
// that text when there is one (so the keyboard layout decides, and shift-1 on
// a US layout is the key "!" with Shift held), else from the key code, as with
// Ctrl held; letters are lower case. Keys without a name here (dead keys,
// media keys, unknown codes) give nothing.
std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers modifiers, QStringView text);
std::optional<Keystroke> keystroke_from_key_event(const QKeyEvent& event);

// The modifiers held once a key went down (`pressed`) or up: the press or
// release of a modifier key itself counts, whether or not the platform
// counted it in the event's modifiers.
Modifiers modifiers_after_key(int key, Qt::KeyboardModifiers modifiers, bool pressed);
Modifiers modifiers_after_key_event(const QKeyEvent& event);

}  // namespace gui
