#pragma once

// The quick chat's system-wide key: the saved text read as a key
// combination, handed to the desktop's hot-key service, and what the
// settings row says when that fails. A press of the key toggles the quick
// chat window through the app-wide `workspace::QuickChat` action.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/app.h"
#include "runtime/hooks.h"

namespace workspace {

struct KeyCombination {
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool super = false;
    // The key's own name as the combination writes it: "Space", "K", "F5".
    std::string key;
    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

// "Alt+Shift+Space", "ctrl + k", "Super+F12": modifiers in any order and
// case, each once, then one key. None for anything else.
std::optional<KeyCombination> parse_key_combination(std::string_view text);
// "Ctrl+Alt+Shift+Super+<key>" for the modifiers it has.
std::string key_combination_text(const KeyCombination& combination);

enum class HotKeyErrorKind {
    // Another program or the desktop holds the combination.
    Taken,
};
constexpr std::string_view error_domain(HotKeyErrorKind) { return "hot-key"; }

using HotKeyId = std::uint32_t;

// The desktop's service of system-wide keys. Its events come on its own
// thread; the program only sends them on.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // Called for every change of a registered key, true when it went down;
    // set once, before any key is registered.
    virtual void set_listener(std::function<void(bool pressed)> listener) = 0;
    using Registered = std::function<void(base::Result<HotKeyId>)>;
    // Answers through `done`: at once, or later on the UI thread where the
    // desktop asks the user first, never waiting for it. A refused
    // combination is a HotKeyErrorKind::Taken error with the desktop's own
    // reason as its message. Two keys may be held at once, so that a new key
    // is had before the old one is let go.
    virtual void register_key(const KeyCombination& combination, Registered done) = 0;
    virtual void unregister_key(HotKeyId id) = 0;
    // The keys the desktop itself bound to a registered key, where the
    // desktop has the last word on them; none where the combination holds.
    virtual std::optional<std::string> trigger_text(HotKeyId) const { return std::nullopt; }
};

// The service this desktop offers, a global; without one (or without its
// global) no system-wide key is registered, for the reason given.
struct HotKeys {
    std::shared_ptr<HotKeyService> service;
    std::string unavailable_reason;
};
QM_HOOK(workspace, HotKeys);

// What the last apply left, a global the settings row reads.
struct QuickChatShortcutState {
    // The saved text in force, as stored; none when the key is off.
    std::optional<std::string> shortcut;
    std::optional<KeyCombination> registered;
    std::optional<HotKeyId> registered_id;
    // Counts the registrations asked for: an answer to an older one than the
    // last is let go, since a later apply or a recording took its place.
    std::uint64_t attempt = 0;
    // "<text> is not a shortcut: set it again." and the like.
    std::optional<std::string> problem;
};

// The combination text to register: "Alt+Shift+Space" when nothing, null or
// no text is saved; none when the saved text is blank; any other text as
// stored, untrimmed.
std::optional<std::string> saved_quick_chat_shortcut(const runtime::App& app);

// Registers the saved key, then lets go of the one registered before; when
// the new key cannot be had the old one stays, and the message says why.
void apply_quick_chat_shortcut(runtime::App& app);
// Lets go of the key while a new one is recorded, so that pressing the old
// one reaches the recorder.
void release_quick_chat_shortcut(runtime::App& app);

// Once, at the workspace component's start: presses of the key reach the
// UI thread through a channel and toggle the quick chat window, and the
// saved key is registered. Without a service it only says so in the log.
void start_quick_chat_shortcut(runtime::App& app);

}  // namespace workspace

namespace gui {
struct Keystroke;
}

namespace workspace::quick_chat {

// Where a word stands among modifiers when a shortcut is shown: "ctrl" 0,
// "control" 1, "alt" 2, "option" 3, "shift" 4, "super" 5, "cmd" 6,
// "command" 7, "meta" 8, anything else 9; ASCII case is ignored.
int modifier_rank(std::string_view word);
// The display form: modifiers in the order Ctrl, Alt, Shift, Super, then the
// key with its first letter upper-case ("shift+alt+space" is
// "Alt+Shift+Space", "cmd+k" is "Super+K").
std::string shortcut_label(std::string_view text);

// The refusals a recording shows under its field; none ends the recording.
inline constexpr std::string_view hold_modifiers_message = "Hold the modifiers and press a key.";
inline constexpr std::string_view needs_modifier_message = "A shortcut needs Ctrl, Alt, Shift or Super with its key.";
inline constexpr std::string_view shift_alone_message = "Shift alone types: add Ctrl, Alt or Super.";
inline constexpr std::string_view pick_key_message = "Pick a letter, digit, Space or function key.";
inline constexpr std::string_view key_taken_message = "That key is taken: pick another.";
inline constexpr std::string_view not_global_message = "That key cannot be a global shortcut: pick another.";

// One recorder's state, kept by the settings row between frames.
struct Recording {
    std::optional<std::string_view> message;
    bool recording = false;
};

// A click on the field: the key in force is let go, so that pressing it
// reaches the recorder.
void start_recording(Recording& recording, runtime::App& app);
enum class KeyVerdict : std::uint8_t {
    // Not recording: the press goes on to the window.
    Ignored,
    // Taken by the recorder: a refusal, a cancel or a saved key.
    Consumed,
};
// A key press while the field is shown.
KeyVerdict record_key(Recording& recording, const gui::Keystroke& pressed, runtime::App& app);
// A press outside the field ends a recording and registers the saved key
// again; the message stays.
void end_recording_outside(Recording& recording, runtime::App& app);

}  // namespace workspace::quick_chat
