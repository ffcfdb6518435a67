#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "gui/keys/error.h"

namespace gui {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // The Windows (super) key.
    bool platform = false;
    bool function = false;

    bool none() const { return !control && !alt && !shift && !platform && !function; }
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// One key press with its modifiers, as key bindings write it: modifiers first,
// then the key, joined by hyphens ("ctrl-shift-p", "alt-enter", "secondary--",
// "ctrl-`", "f5", "a"). "secondary" is the platform's command modifier, which
// is Ctrl here, so "secondary-k" and "ctrl-k" are the same keystroke.
//
// `key` is a lower-case key name ("enter", "pageup", "f5") or one character
// ("a", "-", "%"). Keystrokes made from key events also carry `key_char`, the
// text the key produces with the keyboard layout and Shift ("A" for shift-a);
// it is absent for keys that produce no text, and never read by bindings.
struct Keystroke {
    Modifiers modifiers;
    std::string key;
    std::optional<std::string> key_char;

    // Parses one keystroke; "secondary" becomes "ctrl". Modifier words:
    // "secondary", "ctrl" or "control", "alt", "shift", "platform" (also
    // "cmd", "super", "win"), "fn" (also "function").
    [[nodiscard]] static base::Result<Keystroke> parse(std::string_view text);

    // The binding text in a fixed modifier order, "ctrl-alt-shift-platform-fn-"
    // then the key: parse(k.to_string()) gives k back without its key_char.
    std::string to_string() const;

    // The label shown in menus and tooltips, with the Linux names of the
    // modifiers and named keys as words ("Ctrl+Shift+P", "Super+L", "Ctrl+-",
    // "Ctrl+Tab"; Shift pressed by itself is "Shift").
    std::string label() const;

    // Whether this keystroke, typed, is what the binding keystroke `bound`
    // asks for. Keys that a shifted character produced also answer to the
    // character without Shift ("ctrl-+" is typed as ctrl-shift-+) and, for the
    // symbols of the US layout's digit and punctuation keys, to the unshifted
    // key with Shift ("ctrl-shift-5" is typed as ctrl-shift-%).
    bool matches(const Keystroke& bound) const;

    // A press of Shift, Ctrl, Alt, the Windows key or Fn by itself.
    bool is_modifier_key() const;

    // Equal modifiers and key; key_char is not compared.
    friend bool operator==(const Keystroke& a, const Keystroke& b) {
        return a.modifiers == b.modifiers && a.key == b.key;
    }
};

// Parses a sequence of keystrokes separated by spaces ("ctrl-k ctrl-s"); a
// chord of several keystrokes is typed one after the other.
[[nodiscard]] base::Result<std::vector<Keystroke>> parse_keystrokes(std::string_view text);

// The binding text of a sequence, keystrokes joined by one space.
std::string keystrokes_to_string(std::span<const Keystroke> keystrokes);

// Labels of a sequence joined by one space ("Ctrl+K Ctrl+S").
std::string keystrokes_label(std::span<const Keystroke> keystrokes);

// The label of a binding text as written, without parsing it, so it never
// fails; every key a view names goes through it. Each modifier word becomes
// its Linux name ("secondary", "ctrl" and "control" give "Ctrl", "alt" gives
// "Alt", "shift" gives "Shift", "platform", "cmd", "super" and "win" give
// "Super", "fn" and "function" give "Fn"; other words stay as written) in the
// written order, a named key is written as its word ("Tab", "Left", "Page
// Down") and any other key upper-cased (a modifier named as the key, such as
// "secondary" alone, gets its name), and the parts are joined with "+"; the
// keystrokes of a chord are joined by one space. "secondary-shift-s" gives
// "Ctrl+Shift+S", "secondary--" gives "Ctrl+-".
std::string keystroke_label(std::string_view text);

}  // namespace gui
