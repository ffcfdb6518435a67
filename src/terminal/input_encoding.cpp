/*
 * Turns key presses, mouse actions and pasted text into the bytes a terminal program reads. The
 * key encoder matches named keys against tables first, then handles Control combinations, and
 * falls back to the key's own text, so an earlier match hides the later ones. Nothing is kept
 * between calls: the program's modes (application cursor, SGR mouse, bracketed paste) come in as
 * arguments.
 */
#include "terminal/input_encoding.h"

#include <array>

#include <fmt/format.h>

namespace terminal {

namespace {

// 1 stands for no modifier, hence the tests for mod > 1 below. Control with Shift is 1 + 1 + 4 =
// 6, so with Up it gives ESC [1;6A.
int modifier_parameter(const KeyModifiers& m) { return 1 + (m.shift ? 1 : 0) + (m.alt ? 2 : 0) + (m.control ? 4 : 0); }

// Works on bytes: UTF-8 lead and continuation bytes are above 0x7f and pass, while a single
// control character rejects the whole text.
bool printable(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return false;
        // C1 controls, U+0080 to U+009F, are C2 80 to C2 9F in UTF-8.
        if (byte == 0xc2 && i + 1 < text.size()) {
            auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return false;
        }
    }
    return true;
}

}  // namespace

// encode_key does not ask this and encodes a plain "a" too, so a caller that also takes text input
// must pick one path per press.
bool key_is_typed_text(const KeyPress& key) {
    const auto& m = key.modifiers;
    return key.character && printable(*key.character) && !m.platform && !m.function && m.control == m.alt;
}

std::optional<std::string> encode_key(const KeyPress& key, bool application_cursor) {
    const auto& m = key.modifiers;
    if (m.platform) return std::nullopt;
    const int mod = modifier_parameter(m);
    const std::string_view name = key.name;

    static constexpr std::array<std::pair<std::string_view, char>, 6> cursor_keys = {
        {{"up", 'A'}, {"down", 'B'}, {"right", 'C'}, {"left", 'D'}, {"home", 'H'}, {"end", 'F'}}};
    for (auto [key_name, x] : cursor_keys)
        if (name == key_name) {
            // The ESC O form has no room for a modifier, so a modified key takes the CSI form even
            // in application cursor mode. The 1 only fills the first parameter.
            if (mod > 1) return fmt::format("\x1b[1;{}{}", mod, x);
            return fmt::format("\x1b{}{}", application_cursor ? 'O' : '[', x);
        }
    static constexpr std::array<std::pair<std::string_view, int>, 4> edit_keys = {
        {{"insert", 2}, {"delete", 3}, {"pageup", 5}, {"pagedown", 6}}};
    for (auto [key_name, n] : edit_keys)
        if (name == key_name) return mod > 1 ? fmt::format("\x1b[{};{}~", n, mod) : fmt::format("\x1b[{}~", n);
    static constexpr std::array<std::pair<std::string_view, char>, 4> low_function_keys = {
        {{"f1", 'P'}, {"f2", 'Q'}, {"f3", 'R'}, {"f4", 'S'}}};
    for (auto [key_name, x] : low_function_keys)
        if (name == key_name) return mod > 1 ? fmt::format("\x1b[1;{}{}", mod, x) : fmt::format("\x1bO{}", x);
    // The numbers skip 16 and 22, so they cannot be computed from the key's number.
    static constexpr std::array<std::pair<std::string_view, int>, 8> high_function_keys = {
        {{"f5", 15}, {"f6", 17}, {"f7", 18}, {"f8", 19}, {"f9", 20}, {"f10", 21}, {"f11", 23}, {"f12", 24}}};
    for (auto [key_name, n] : high_function_keys)
        if (name == key_name) return mod > 1 ? fmt::format("\x1b[{};{}~", n, mod) : fmt::format("\x1b[{}~", n);
    if (name == "tab") return std::string(m.shift ? "\x1b[Z" : "\t");
    if (name == "enter") {
        // Shift is tested before Alt: with both held, Enter sends a bare line feed.
        if (m.shift) return std::string("\n");
        if (m.alt) return std::string("\x1b\r");
        return std::string("\r");
    }
    if (name == "escape") return std::string("\x1b");
    if (name == "backspace") return std::string(m.alt ? "\x1b\x7f" : "\x7f");
    // Must come before the Control block, which turns away names longer than one character. The
    // count makes a one-byte string; a "\0" literal would give an empty one.
    if (name == "space" && m.control) return std::string(1, '\0');

    // Goes by the key's name, not its text, and adds no ESC for Alt. Control with c is 'c' - 'a' +
    // 1 = 3.
    if (m.control) {
        if (name.size() != 1) return std::nullopt;
        char c = name[0];
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 1));
        if (c >= 'A' && c <= 'Z') return std::string(1, static_cast<char>(c - 'A' + 1));
        if (c == '@' || c == ' ') return std::string(1, '\0');
        if (c == '[') return std::string("\x1b");
        if (c == '\\') return std::string("\x1c");
        if (c == ']') return std::string("\x1d");
        return std::nullopt;
    }
    // The key's text comes first because it carries layout and Shift; the name stands in when that
    // text is absent or empty.
    std::string text;
    if (key.character && !key.character->empty())
        text = *key.character;
    else if (name == "space")
        text = " ";
    else if (name.size() == 1)
        text = std::string(name);
    else
        return std::nullopt;
    if (m.alt) text.insert(text.begin(), '\x1b');
    return text;
}

// The SGR form writes decimal numbers and keeps the button on release. The older form has one byte
// for each value: a release is 32 + 3 = 35 whatever the button, and positions stop at 223 because
// 223 + 32 = 255 fills the byte.
std::string mouse_report(MouseButton button, bool pressed, unsigned column, unsigned row, bool sgr) {
    const auto b = static_cast<unsigned>(button);
    if (sgr) return fmt::format("\x1b[<{};{};{}{}", b, column, row, pressed ? 'M' : 'm');
    std::string out = "\x1b[M";
    out.push_back(static_cast<char>(pressed ? b + 32 : 35));
    out.push_back(static_cast<char>(std::min(column, 223u) + 32));
    out.push_back(static_cast<char>(std::min(row, 223u) + 32));
    return out;
}

std::string paste_bytes(std::string_view text, bool bracketed) {
    std::string out;
    if (bracketed) out += "\x1b[200~";
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // A CR LF pair is one line end, so its LF is skipped: "a\r\nb\n" becomes "a\rb\r".
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            out.push_back('\r');
            ++i;
        } else if (c == '\n') {
            // An ESC in the text could form the closing bracket and end the paste early. Only that
            // byte goes; what followed it stays as text.
            out.push_back('\r');
        } else if (c == '\x1b' && bracketed) {
            continue;
        } else {
            out.push_back(c);
        }
    }
    if (bracketed) out += "\x1b[201~";
    return out;
}

}  // namespace terminal
