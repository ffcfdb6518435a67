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

// The desktop's service of system-wide keys. Its events come on its own
// thread; the program only sends them on.
class HotKeyService {
public:
    virtual ~HotKeyService() = default;
    // Called for every change of the key, true when it went down; set once.
    virtual void set_listener(std::function<void(bool pressed)> listener) = 0;
    // A refused combination is a HotKeyErrorKind::Taken error with the
    // desktop's own reason as its message.
    virtual base::Result<void> register_key(const KeyCombination& combination) = 0;
    virtual void unregister_key() = 0;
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
    std::optional<KeyCombination> registered;
    // "<text> is not a shortcut: set it again." and the like.
    std::optional<std::string> problem;
};

// The combination text to register: "Alt+Shift+Space" when nothing, null or
// no text is saved; none when the saved text is blank.
std::optional<std::string> saved_quick_chat_shortcut(const runtime::App& app);

// Lets go of the key registered before and registers the saved one.
void apply_quick_chat_shortcut(runtime::App& app);

// Once, at the workspace component's start: presses of the key reach the
// UI thread through a channel and toggle the quick chat window, and the
// saved key is registered. Without a service it only says so in the log.
void start_quick_chat_shortcut(runtime::App& app);

}  // namespace workspace
