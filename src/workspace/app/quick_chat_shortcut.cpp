/*
 * Keeps one system-wide key for the quick chat in step with the saved setting, and records a new
 * key from the user's presses. Saved text is parsed into a combination, registered with the hot
 * key service, and the outcome is stored in the QuickChatShortcutState global. Every apply or
 * release raises an attempt number, so an answer to an older request is recognised and its key
 * handed back. Recording first releases the current key; a cancelled, finished or abandoned
 * recording applies the setting again. Presses come in on the service's thread and pass through a
 * channel to a task that dispatches the action.
 */
#include "workspace/app/quick_chat_shortcut.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "gui/keys/dispatch.h"
#include "gui/keys/keystroke.h"
#include "runtime/channel.h"
#include "store/settings.h"
#include "workspace/app/settings_values.h"
#include "workspace/app_state.h"
#include "workspace/records.h"
#include "workspace/root/actions.h"

namespace workspace {

namespace {

// The named keys a combination may end in, by their lower-case spelling,
// with the spelling the program writes them in.
struct NamedKey {
    // Must be lower case: key_name lowers the token before comparing, so a spelling with a capital
    // would match nothing.
    std::string_view spelling;
    std::string_view name;
};
// The count must equal the rows. A spare element would have an empty spelling, which the empty
// last part of "Ctrl+" would match.
constexpr std::array<NamedKey, 20> named_keys = {{
    {"space", "Space"},         {"tab", "Tab"},       {"enter", "Enter"},
    {"return", "Enter"},        {"escape", "Escape"}, {"esc", "Escape"},
    {"backspace", "Backspace"}, {"delete", "Delete"}, {"insert", "Insert"},
    {"home", "Home"},           {"end", "End"},       {"pageup", "PageUp"},
    {"pagedown", "PageDown"},   {"up", "Up"},         {"down", "Down"},
    {"left", "Left"},           {"right", "Right"},   {"print", "Print"},
    {"pause", "Pause"},         {"menu", "Menu"},
}};

// Gives the one spelling used for a key, or nothing for an unknown one: "esc" gives "Escape", "k"
// gives "K", "f5" gives "F5". An empty token gives nothing.
std::optional<std::string> key_name(std::string_view token) {
    const std::string lower = base::ascii_lower(token);
    for (const auto& named : named_keys)
        if (lower == named.spelling) return std::string(named.name);
    if (token.size() == 1) {
        const char c = token.front();
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
        // The punctuation keys of every layout's main block; "+" separates
        // the parts, and a shifted character names no key of its own.
        if (std::string_view("',-./;=[\\]`").find(c) != std::string_view::npos) return std::string(1, c);
        return std::nullopt;
    }
    // One or two digits after the "f", so the number cannot overflow. A lone "f" was already taken
    // as the letter above.
    if (lower.size() >= 2 && lower.size() <= 3 && lower.front() == 'f') {
        int number = 0;
        for (char d : lower.substr(1)) {
            if (d < '0' || d > '9') return std::nullopt;
            number = number * 10 + (d - '0');
        }
        // "f24" gives 2 * 10 + 4 = 24 and passes; "f25" is out of range, and "f05" is refused for
        // its leading zero, so that a key has one spelling.
        if (number >= 1 && number <= 24 && lower[1] != '0') return fmt::format("F{}", number);
    }
    return std::nullopt;
}

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// The program has no client of a desktop's system-wide key service yet; the
// quick chat opens from its command and the `quillmarch quick-chat` line.
constexpr std::string_view no_hot_key_service = "the program cannot register system-wide keys on this desktop yet";

}  // namespace

// Splits at each "+"; the last part is the key and those before it are modifiers, in any order and
// case. " shift + CTRL+k" gives ctrl, shift and "K". A key without modifiers parses too;
// record_key is where a modifier is demanded.
std::optional<KeyCombination> parse_key_combination(std::string_view text) {
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        // For the last part plus is npos, and the huge length that results is cut by substr to the
        // rest of the text.
        tokens.push_back(base::trim_unicode_space(text.substr(start, plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    KeyCombination combination;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        const std::string modifier = base::ascii_lower(tokens[i]);
        bool* flag = nullptr;
        if (modifier == "ctrl" || modifier == "control") flag = &combination.ctrl;
        if (modifier == "alt" || modifier == "option") flag = &combination.alt;
        if (modifier == "shift") flag = &combination.shift;
        if (modifier == "super" || modifier == "meta" || modifier == "cmd" || modifier == "command")
            flag = &combination.super;
        // Refuses an unknown or empty modifier and one named twice, also under two names:
        // "ctrl+control+k" fails at the second part.
        if (!flag || *flag) return std::nullopt;
        *flag = true;
    }
    auto key = key_name(tokens.back());
    if (!key) return std::nullopt;
    combination.key = std::move(*key);
    return combination;
}

// Writes the modifiers in a fixed order, so equal combinations give equal text, which
// parse_key_combination reads back.
std::string key_combination_text(const KeyCombination& c) {
    std::string text;
    if (c.ctrl) text += "Ctrl+";
    if (c.alt) text += "Alt+";
    if (c.shift) text += "Shift+";
    if (c.super) text += "Super+";
    return text + c.key;
}

// Tells "never set" from "switched off": a missing or unreadable setting, or one that is not a
// string, gives the default, while a blank string gives nothing and means no shortcut.
std::optional<std::string> saved_quick_chat_shortcut(const runtime::App& app) {
    const std::string fallback(default_quick_chat_shortcut);
    auto stored = store::get_setting(store_of(app), quick_chat_shortcut_key);
    if (!stored) return fallback;
    auto json = base::parse_json(*stored);
    if (!json || !json->is_string()) return fallback;
    auto text = json->get<std::string>();
    if (base::is_blank(text)) return std::nullopt;
    return text;
}

namespace {

// Returns a copy, so a change counts only once the caller puts it back with set_global.
QuickChatShortcutState current_state(const runtime::App& app) {
    return app.has_global<QuickChatShortcutState>() ? app.global<QuickChatShortcutState>() : QuickChatShortcutState{};
}

// Forgets the key even without a service to tell. The caller still has to store the state.
void let_go(QuickChatShortcutState& state, HotKeyService* service) {
    if (service && state.registered_id) service->unregister_key(*state.registered_id);
    state.registered.reset();
    state.registered_id.reset();
}

}  // namespace

namespace {

// Takes the service's answer to one register_key call. State and service are read afresh, as both
// may have changed since the request.
void registration_answered(runtime::App& app, std::uint64_t attempt, KeyCombination combination,
                           const std::string& label, base::Result<HotKeyId> id) {
    QuickChatShortcutState state = current_state(app);
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    HotKeyService* service = hot_keys ? hot_keys->service.get() : nullptr;
    // Another apply or release came in between, or the service is gone. A key granted for the old
    // request is given back, since no state would remember its id; the stored state is left alone.
    if (state.attempt != attempt || !service) {
        if (id && service) service->unregister_key(*id);
        return;
    }
    if (!id) {
        // The earlier registration is left in the state, so the user's old key goes on working
        // beside the message.
        state.problem = fmt::format("{} is taken by another app or the system ({}): pick another.", label,
                                    id.error().with_causes());
        QM_DEBUG("quick chat shortcut: {}", *state.problem);
    } else {
        // Only now is the old key released, with the new one already held. This must come before
        // the two assignments, which would overwrite the old id.
        let_go(state, service);
        state.registered = std::move(combination);
        state.registered_id = *id;
    }
    app.set_global(std::move(state));
}

}  // namespace

// Brings the registration in line with the saved setting. It can be called repeatedly: a
// combination already registered is not asked for again, though the attempt number still rises.
void apply_quick_chat_shortcut(runtime::App& app) {
    QuickChatShortcutState state = current_state(app);
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    HotKeyService* service = hot_keys ? hot_keys->service.get() : nullptr;
    state.shortcut = saved_quick_chat_shortcut(app);
    state.problem.reset();
    // Whatever was asked before is no longer what the user wants.
    const std::uint64_t attempt = ++state.attempt;

    std::optional<KeyCombination> wanted;
    if (!service) {
        state.problem = fmt::format("Global shortcuts are not available here: {}.",
                                    hot_keys ? hot_keys->unavailable_reason : std::string(no_hot_key_service));
    } else if (!state.shortcut) {
        // A shortcut the user switched off needs no request, so the key is released here and not
        // in an answer.
        let_go(state, service);
    } else if (auto combination = parse_key_combination(*state.shortcut); !combination) {
        state.problem = fmt::format("{} is not a shortcut: set it again.", *state.shortcut);
    } else if (state.registered != combination) {
        // Compares parsed combinations and not texts, so going from "ctrl+k" to "Control+K"
        // registers nothing.
        wanted = std::move(combination);
    }
    if (state.problem) QM_DEBUG("quick chat shortcut: {}", *state.problem);
    // Has to be made before the state is moved into the global on the next line.
    std::string label = state.shortcut ? quick_chat::shortcut_label(*state.shortcut) : std::string();
    app.set_global(std::move(state));
    // From here on service is not null, because wanted is set only in a branch that follows the
    // check for it.
    if (!wanted) return;
    // The new key first: a key another program holds leaves the user with
    // the one that worked. The answer may come at once, so the state is
    // already stored.
    service->register_key(*wanted, [&app, attempt, combination = *wanted, label](base::Result<HotKeyId> id) {
        registration_answered(app, attempt, combination, label, std::move(id));
    });
}

void release_quick_chat_shortcut(runtime::App& app) {
    QuickChatShortcutState state = current_state(app);
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    let_go(state, hot_keys ? hot_keys->service.get() : nullptr);
    // A registration still unanswered would take the key back from the recorder.
    ++state.attempt;
    app.set_global(std::move(state));
}

void start_quick_chat_shortcut(runtime::App& app) {
    app.set_global(QuickChatShortcut{.apply = apply_quick_chat_shortcut});
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    if (!hot_keys || !hot_keys->service) {
        QM_INFO("no system-wide hot key for the quick chat: {}",
                hot_keys ? hot_keys->unavailable_reason : std::string(no_hot_key_service));
        // Applied without a service as well, so that the state holds the saved shortcut and the
        // reason it does not work.
        apply_quick_chat_shortcut(app);
        return;
    }
    auto [sender, receiver] = runtime::unbounded_channel<std::monostate>();
    // The service calls this on its own thread: it only hands the press on.
    hot_keys->service->set_listener([sender = std::move(sender)](bool pressed) mutable {
        // Releasing the key calls this too, with false; only the press counts, so one stroke opens
        // one quick chat.
        if (pressed) (void)sender.send(std::monostate{});
    });
    app.spawn([receiver = std::move(receiver)](runtime::App& app) mutable -> runtime::Task<void> {
           while (co_await receiver.recv()) {
               // Looked up at each press, so handlers installed or replaced after the start are
               // the ones used.
               const auto* handlers = app.try_global<gui::AppActionHandlers>();
               (void)gui::dispatch_action(gui::AnyAction(QuickChat{}), {}, handlers);
           }
       })
        .detach();
    // Comes after the listener and the task are in place, so that a press right after the
    // registration has somewhere to go.
    apply_quick_chat_shortcut(app);
}

}  // namespace workspace

namespace workspace::quick_chat {

namespace {

// The order is the sort order of shortcut_label; names of one modifier stand together so that they
// sort to the same place.
constexpr std::array<std::string_view, 9> modifier_words = {"ctrl",  "control", "alt",     "option", "shift",
                                                            "super", "cmd",     "command", "meta"};

// An unknown word gives an empty label, so it drops out of the text that shortcut_label builds.
std::string_view modifier_label(std::string_view word) {
    const std::string lower = base::ascii_lower(word);
    if (lower == "ctrl" || lower == "control") return "Ctrl+";
    if (lower == "alt" || lower == "option") return "Alt+";
    if (lower == "shift") return "Shift+";
    if (lower == "super" || lower == "cmd" || lower == "command" || lower == "meta") return "Super+";
    return "";
}

// Expects the lower-case name of a keystroke: "f5" passes, "f" does not. The number is not limited
// here, so "f25" passes too and is refused later by the parser.
bool is_function_key(std::string_view key) {
    if (key.size() < 2 || key.front() != 'f') return false;
    return std::ranges::all_of(key.substr(1), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// The position in modifier_words, ignoring case: "ctrl" is 0 and "Shift" is 4. An unknown word
// gets 9 and sorts last.
int modifier_rank(std::string_view word) {
    for (std::size_t i = 0; i < modifier_words.size(); ++i)
        if (base::ascii_iequals(word, modifier_words[i])) return static_cast<int>(i);
    return static_cast<int>(modifier_words.size());
}

// Makes text for display and never fails, also for a setting that does not parse, so that a
// message can still name it. "shift+control+k" becomes "Ctrl+Shift+K".
std::string shortcut_label(std::string_view text) {
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
        // White space around a word is the registration's to ignore, so the
        // label ignores it too: " Alt+K" is registered, and shown, as Alt+K.
        pieces.push_back(base::trim_unicode_space(
            text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    // At least one piece is always there, even for empty text, so back and pop_back are valid.
    std::string key = base::ascii_lower(pieces.back());
    pieces.pop_back();
    if (key.size() == 1) {
        key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    } else if (!key.empty() && key[0] >= 'a' && key[0] <= 'z') {
        key[0] = static_cast<char>(key[0] - 'a' + 'A');
    }
    std::ranges::stable_sort(pieces, {}, [](std::string_view w) { return modifier_rank(w); });
    std::string label;
    for (std::string_view word : pieces) label += modifier_label(word);
    return label + key;
}

void start_recording(Recording& recording, runtime::App& app) {
    // A key still registered could be caught by the system before it reached the recorder, so the
    // user could not press it again.
    release_quick_chat_shortcut(app);
    recording.recording = true;
    recording.message.reset();
}

// Judges one key press while recording. A refusal sets the message and keeps recording, so the
// user can try again; only a bare Escape or an accepted combination ends it here.
KeyVerdict record_key(Recording& recording, const gui::Keystroke& pressed, runtime::App& app) {
    if (!recording.recording) return KeyVerdict::Ignored;
    const std::string& key = pressed.key;
    const gui::Modifiers& held = pressed.modifiers;
    if (key.empty()) return KeyVerdict::Consumed;
    auto refuse = [&](std::string_view message) {
        recording.message = message;
        return KeyVerdict::Consumed;
    };
    // Has to stand before the modifier checks, which would refuse a bare Escape and leave no way
    // to cancel. Applying again takes back the key released at the start.
    if (key == "escape" && held.none()) {
        recording.recording = false;
        apply_quick_chat_shortcut(app);
        return KeyVerdict::Consumed;
    }
    static constexpr std::array<std::string_view, 8> modifier_keys = {"fn",    "alt",     "cmd",      "ctrl",
                                                                      "shift", "control", "platform", "function"};
    // Modifiers arrive as presses of their own on the way to a combination, so they get a hint and
    // not the message about a missing modifier.
    if (pressed.is_modifier_key() || std::ranges::find(modifier_keys, key) != modifier_keys.end())
        return refuse(hold_modifiers_message);
    const bool any = held.control || held.alt || held.shift || held.platform;
    const bool function_key = is_function_key(key);
    if (!any && !function_key) return refuse(needs_modifier_message);
    // Holds for function keys too: F9 alone is accepted, Shift+F9 is not.
    if (held.shift && !held.control && !held.alt && !held.platform) return refuse(shift_alone_message);

    std::string name;
    static constexpr std::array<std::string_view, 8> moving = {"up",   "down", "left",   "right",
                                                               "home", "end",  "pageup", "pagedown"};
    if (std::ranges::find(moving, key) != moving.end()) return refuse(pick_key_message);
    // Escape gets this far only with a modifier held, as the bare key has cancelled above.
    if (key == "tab" || key == "escape") return refuse(key_taken_message);
    if (key == "space" || key == "enter" || key == "delete" || key == "backspace") {
        name = key;
        name[0] = static_cast<char>(name[0] - 'a' + 'A');
    } else if (base::utf8_char_count(key) == 1) {
        // Counts characters and not bytes, so a letter such as "é" passes here; the parser below
        // then refuses it.
        name = key;
        if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') name[0] = static_cast<char>(name[0] - 'a' + 'A');
    } else if (function_key) {
        name = key;
        name[0] = 'F';
    } else {
        return refuse(pick_key_message);
    }
    std::string text;
    if (held.control) text += "Ctrl+";
    if (held.alt) text += "Alt+";
    if (held.shift) text += "Shift+";
    if (held.platform) text += "Super+";
    text += name;
    // The parser has the last word, so nothing is saved that apply could not read. It stops "f25",
    // and also "+", since "Ctrl++" has an empty part in the middle.
    if (!parse_key_combination(text)) return refuse(not_global_message);

    recording.recording = false;
    recording.message.reset();
    // The apply registers what the read cache holds at once; the store takes
    // the key on the lane, again and again while the database is locked.
    keep_setting_string(app, store_of(app), quick_chat_shortcut_key, text);
    apply_quick_chat_shortcut(app);
    return KeyVerdict::Consumed;
}

// For a recording left without a key press that ends it. Without the apply, the shortcut released
// by start_recording would stay off; when nothing is being recorded, the registration is not
// touched.
void end_recording_outside(Recording& recording, runtime::App& app) {
    if (!recording.recording) return;
    recording.recording = false;
    apply_quick_chat_shortcut(app);
}

}  // namespace workspace::quick_chat
