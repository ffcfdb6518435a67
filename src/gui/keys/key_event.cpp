/*
 * Translates Qt key events into keystrokes and modifier states, keeping nothing between calls. A
 * key is named by the first source that fits: a fixed name for special keys, then the single
 * character it typed, then Qt's key code. The state of the modifiers after an event is worked out
 * separately, and the functions that take a QKeyEvent only unpack it for those that take plain
 * values.
 */
#include "gui/keys/key_event.h"

#include <QtCore/QString>
#include <QtGui/QKeyEvent>

namespace gui {
namespace {

std::optional<std::string> named_key(int key) {
    // Qt numbers the function keys consecutively, so Key_F1 + 4 gives "f5".
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return "f" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
        case Qt::Key_Escape:
            return "escape";
        case Qt::Key_Tab:
        // Qt reports Shift+Tab as Backtab. Both share one name, and keystroke_from_qt() sets shift
        // to tell them apart.
        case Qt::Key_Backtab:
            return "tab";
        case Qt::Key_Backspace:
            return "backspace";
        // Return and the keypad's Enter become the same key, so a binding cannot distinguish them.
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return "enter";
        case Qt::Key_Insert:
            return "insert";
        case Qt::Key_Delete:
            return "delete";
        case Qt::Key_Pause:
            return "pause";
        case Qt::Key_Print:
            return "printscreen";
        case Qt::Key_Home:
            return "home";
        case Qt::Key_End:
            return "end";
        case Qt::Key_Left:
            return "left";
        case Qt::Key_Up:
            return "up";
        case Qt::Key_Right:
            return "right";
        case Qt::Key_Down:
            return "down";
        case Qt::Key_PageUp:
            return "pageup";
        case Qt::Key_PageDown:
            return "pagedown";
        case Qt::Key_Shift:
            return "shift";
        case Qt::Key_Control:
            return "control";
        case Qt::Key_Alt:
            return "alt";
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            return "platform";
        case Qt::Key_CapsLock:
            return "capslock";
        case Qt::Key_NumLock:
            return "numlock";
        case Qt::Key_ScrollLock:
            return "scrolllock";
        case Qt::Key_Menu:
            return "menu";
        // Named here because the key code fallback starts above 0x20, and the typed text would
        // otherwise name the key " ".
        case Qt::Key_Space:
            return "space";
        default:
            return std::nullopt;
    }
}

// Refuses empty text and text with a control character: below 0x20, or from 0x7f to 0x9f.
// Surrogates pass, so characters outside the basic plane count as printable.
bool is_printable(QStringView text) {
    if (text.isEmpty()) return false;
    for (QChar c : text) {
        char16_t u = c.unicode();
        if (u < 0x20 || (u >= 0x7f && u <= 0x9f)) return false;
    }
    return true;
}

// One code point, as one or two UTF-16 units.
bool is_one_character(QStringView text) {
    if (text.size() == 1) return !text[0].isSurrogate();
    return text.size() == 2 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
}

}  // namespace

std::optional<Keystroke> keystroke_from_qt(int key, Qt::KeyboardModifiers modifiers, QStringView text) {
    Keystroke keystroke;
    keystroke.modifiers.control = modifiers.testFlag(Qt::ControlModifier);
    keystroke.modifiers.alt = modifiers.testFlag(Qt::AltModifier);
    keystroke.modifiers.shift = modifiers.testFlag(Qt::ShiftModifier) || key == Qt::Key_Backtab;
    keystroke.modifiers.platform = modifiers.testFlag(Qt::MetaModifier);
    // Set before the key is named, so a named key keeps its text as well: space has key "space"
    // and key_char " ".
    if (is_printable(text)) keystroke.key_char = text.toString().toStdString();

    if (std::optional<std::string> name = named_key(key)) {
        keystroke.key = std::move(*name);
        return keystroke;
    }
    // Lower case keeps the key the same with or without Shift: typing "A" gives key "a", key_char
    // "A" and the shift flag. Text of several characters stays in key_char but cannot name the
    // key.
    if (keystroke.key_char && is_one_character(text)) {
        keystroke.key = text.toString().toLower().toStdString();
        return keystroke;
    }
    // Below the special range Qt's key codes are Unicode code points, upper
    // case for letters; they name the key when the text is a control
    // character, as with Ctrl held.
    if (key > 0x20 && key < Qt::Key_Escape && key < 0x110000 && !(key >= 0x7f && key <= 0x9f) &&
        !(key >= 0xd800 && key <= 0xdfff)) {
        // With Ctrl+C the text may be U+0003, which is not printable; key code 0x43 then gives "c"
        // and key_char stays unset. The range check keeps out control codes and surrogates, which
        // stand for no character of their own.
        auto code_point = static_cast<char32_t>(key);
        QString character = QString::fromUcs4(&code_point, 1);
        keystroke.key = character.toLower().toStdString();
        return keystroke;
    }
    // Reached by keys with neither a name above nor a usable character, such as AltGr, so callers
    // must expect no keystroke.
    return std::nullopt;
}

std::optional<Keystroke> keystroke_from_key_event(const QKeyEvent& event) {
    return keystroke_from_qt(event.key(), event.modifiers(), event.text());
}

// On a modifier key's own event Qt's flags may still show the state before it, depending on the
// platform. The key itself therefore overrides its flag: pressing Control gives control true even
// if the flag is missing, and releasing it gives false even if the flag is still set.
Modifiers modifiers_after_key(int key, Qt::KeyboardModifiers modifiers, bool pressed) {
    Modifiers held;
    held.control = modifiers.testFlag(Qt::ControlModifier);
    held.alt = modifiers.testFlag(Qt::AltModifier);
    held.shift = modifiers.testFlag(Qt::ShiftModifier);
    held.platform = modifiers.testFlag(Qt::MetaModifier);
    switch (key) {
        case Qt::Key_Control:
            held.control = pressed;
            break;
        case Qt::Key_Alt:
            held.alt = pressed;
            break;
        case Qt::Key_Shift:
            held.shift = pressed;
            break;
        case Qt::Key_Meta:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
            held.platform = pressed;
            break;
        default:
            break;
    }
    return held;
}

Modifiers modifiers_after_key_event(const QKeyEvent& event) {
    // Any event type but a release counts as a press.
    return modifiers_after_key(event.key(), event.modifiers(), event.type() != QEvent::KeyRelease);
}

}  // namespace gui
