#include "gui/keys/keystroke.h"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace gui {
namespace {

// The parts of one keystroke text, modifiers first and the key last. A hyphen
// separates parts, except that a text ending in "--" (or the text "-") has the
// minus key last.
std::vector<std::string_view> split_parts(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::string_view rest = text.substr(start);
        if (rest == "-") {
            parts.push_back(rest);
            break;
        }
        std::size_t hyphen = rest.find('-');
        if (hyphen == std::string_view::npos) {
            parts.push_back(rest);
            break;
        }
        parts.push_back(rest.substr(0, hyphen));
        start += hyphen + 1;
    }
    return parts;
}

std::string ascii_upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// The Linux names of the modifiers, for a modifier word of a binding text or
// a modifier key pressed by itself; none for any other word.
std::optional<std::string_view> modifier_label(std::string_view word) {
    if (word == "secondary" || word == "ctrl" || word == "control") return "Ctrl";
    if (word == "alt") return "Alt";
    if (word == "shift") return "Shift";
    if (word == "platform" || word == "cmd" || word == "super" || word == "win") return "Super";
    if (word == "fn" || word == "function") return "Fn";
    return std::nullopt;
}

// The word a named key is written as, the way its keycap reads; none for a
// character key and for a function key, which are upper-cased.
std::optional<std::string_view> named_key_word(std::string_view key) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 21> words = {{
        {"escape", "Escape"},
        {"enter", "Enter"},
        {"tab", "Tab"},
        {"backspace", "Backspace"},
        {"delete", "Delete"},
        {"insert", "Insert"},
        {"space", "Space"},
        {"up", "Up"},
        {"down", "Down"},
        {"left", "Left"},
        {"right", "Right"},
        {"home", "Home"},
        {"end", "End"},
        {"pageup", "Page Up"},
        {"pagedown", "Page Down"},
        {"capslock", "Caps Lock"},
        {"numlock", "Num Lock"},
        {"scrolllock", "Scroll Lock"},
        {"printscreen", "Print Screen"},
        {"pause", "Pause"},
        {"menu", "Menu"},
    }};
    for (const auto& [name, word] : words)
        if (name == key) return word;
    return std::nullopt;
}

// One spelling for every key, however the binding wrote it: a modifier by
// its Linux name, a named key as a word ("Tab", "Page Down"), any other key
// upper-cased ("S", "F12").
std::string key_label(std::string_view key) {
    if (auto label = modifier_label(key)) return std::string(*label);
    if (auto word = named_key_word(base::ascii_lower(key))) return std::string(*word);
    return ascii_upper(key);
}

bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.size() > 3 || key[0] != 'f') return false;
    if (!std::all_of(key.begin() + 1, key.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
    if (key[1] == '0') return false;
    int number = 0;
    for (char c : key.substr(1)) number = number * 10 + (c - '0');
    return number >= 1 && number <= 35;
}

bool is_named_key(std::string_view key) {
    return is_function_key(key) || named_key_word(key) || key == "shift" || key == "control" || key == "alt" ||
           key == "platform" || key == "function";
}

// One character that can stand for a key: a single well-formed code point
// that is neither white space nor a control character.
bool is_character_key(std::string_view key) {
    if (key.empty() || base::utf8_sequence_length(key, 0) != key.size()) return false;
    auto first = static_cast<unsigned char>(key[0]);
    if (key.size() == 1) return first > 0x20 && first != 0x7f;
    // U+0080..U+009F are C1 controls, encoded as C2 80..C2 9F.
    return !(first == 0xc2 && static_cast<unsigned char>(key[1]) <= 0x9f);
}

// The key that makes each symbol of the US layout's digit and punctuation keys
// when Shift is held.
std::optional<std::string_view> us_unshifted(std::string_view key) {
    static constexpr std::string_view shifted = "~!@#$%^&*()_+{}|:\"<>?";
    static constexpr std::string_view plain = "`1234567890-=[]\\;',./";
    if (key.size() != 1) return std::nullopt;
    std::size_t at = shifted.find(key[0]);
    if (at == std::string_view::npos) return std::nullopt;
    return plain.substr(at, 1);
}

base::Error keystroke_error(std::string message) {
    return base::Error(KeysErrorKind::InvalidKeystroke, std::move(message));
}

}  // namespace

base::Result<Keystroke> Keystroke::parse(std::string_view text) {
    if (text.empty()) return std::unexpected(keystroke_error("A keystroke cannot be empty."));
    std::vector<std::string_view> parts = split_parts(text);
    Keystroke keystroke;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string word = base::ascii_lower(parts[i]);
        if (word.empty())
            return std::unexpected(keystroke_error(fmt::format("The keystroke \"{}\" has an empty modifier.", text)));
        if (word == "secondary" || word == "ctrl" || word == "control")
            keystroke.modifiers.control = true;
        else if (word == "alt")
            keystroke.modifiers.alt = true;
        else if (word == "shift")
            keystroke.modifiers.shift = true;
        else if (word == "platform" || word == "cmd" || word == "super" || word == "win")
            keystroke.modifiers.platform = true;
        else if (word == "fn" || word == "function")
            keystroke.modifiers.function = true;
        else
            return std::unexpected(
                keystroke_error(fmt::format("\"{}\" in the keystroke \"{}\" is not a modifier key.", parts[i], text)));
    }
    std::string_view key = parts.back();
    if (key.empty())
        return std::unexpected(keystroke_error(fmt::format("The keystroke \"{}\" ends without a key.", text)));
    std::string lowered = base::ascii_lower(key);
    if (is_named_key(lowered) || is_character_key(key)) {
        keystroke.key = std::move(lowered);
        return keystroke;
    }
    return std::unexpected(keystroke_error(fmt::format("\"{}\" in the keystroke \"{}\" is not a key.", key, text)));
}

std::string Keystroke::to_string() const {
    std::string out;
    if (modifiers.control) out += "ctrl-";
    if (modifiers.alt) out += "alt-";
    if (modifiers.shift) out += "shift-";
    if (modifiers.platform) out += "platform-";
    if (modifiers.function) out += "fn-";
    out += key;
    return out;
}

std::string Keystroke::label() const {
    std::string out;
    if (modifiers.control) out += "Ctrl+";
    if (modifiers.alt) out += "Alt+";
    if (modifiers.shift) out += "Shift+";
    if (modifiers.platform) out += "Super+";
    if (modifiers.function) out += "Fn+";
    out += key_label(key);
    return out;
}

bool Keystroke::matches(const Keystroke& bound) const {
    if (*this == bound) return true;
    // Shift has already made the character of a symbol key; letters keep
    // their own key whatever Shift does, so they are not loosened here.
    bool symbol = key.size() == 1 && !(key[0] >= 'a' && key[0] <= 'z') && is_character_key(key);
    if (!modifiers.shift || !symbol) return false;
    Modifiers without_shift = modifiers;
    without_shift.shift = false;
    if (bound.modifiers == without_shift && bound.key == key) return true;
    std::optional<std::string_view> plain = us_unshifted(key);
    return plain && bound.modifiers == modifiers && bound.key == *plain;
}

bool Keystroke::is_modifier_key() const {
    return key == "shift" || key == "control" || key == "alt" || key == "platform" || key == "function";
}

base::Result<std::vector<Keystroke>> parse_keystrokes(std::string_view text) {
    std::vector<Keystroke> keystrokes;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        auto keystroke = Keystroke::parse(text.substr(at, end - at));
        if (!keystroke) return std::unexpected(std::move(keystroke).error());
        keystrokes.push_back(std::move(*keystroke));
        at = end;
    }
    if (keystrokes.empty()) return std::unexpected(keystroke_error("A key binding needs at least one keystroke."));
    return keystrokes;
}

std::string keystrokes_to_string(std::span<const Keystroke> keystrokes) {
    std::string out;
    for (const Keystroke& keystroke : keystrokes) {
        if (!out.empty()) out += ' ';
        out += keystroke.to_string();
    }
    return out;
}

std::string keystrokes_label(std::span<const Keystroke> keystrokes) {
    std::string out;
    for (const Keystroke& keystroke : keystrokes) {
        if (!out.empty()) out += ' ';
        out += keystroke.label();
    }
    return out;
}

std::string keystroke_label(std::string_view text) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] == ' ') {
            ++at;
            continue;
        }
        std::size_t end = text.find(' ', at);
        if (end == std::string_view::npos) end = text.size();
        std::vector<std::string_view> parts = split_parts(text.substr(at, end - at));
        if (!out.empty()) out += ' ';
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            out += modifier_label(parts[i]).value_or(parts[i]);
            out += '+';
        }
        out += key_label(parts.back());
        at = end;
    }
    return out;
}

}  // namespace gui
