#include "workspace/app/quick_chat_shortcut.h"

#include <algorithm>
#include <array>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "gui/keys/dispatch.h"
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
    std::string_view spelling;
    std::string_view name;
};
constexpr std::array<NamedKey, 20> named_keys = {{
    {"space", "Space"},         {"tab", "Tab"},       {"enter", "Enter"},
    {"return", "Enter"},        {"escape", "Escape"}, {"esc", "Escape"},
    {"backspace", "Backspace"}, {"delete", "Delete"}, {"insert", "Insert"},
    {"home", "Home"},           {"end", "End"},       {"pageup", "PageUp"},
    {"pagedown", "PageDown"},   {"up", "Up"},         {"down", "Down"},
    {"left", "Left"},           {"right", "Right"},   {"print", "Print"},
    {"pause", "Pause"},         {"menu", "Menu"},
}};

std::optional<std::string> key_name(std::string_view token) {
    const std::string lower = base::ascii_lower(token);
    for (const auto& named : named_keys)
        if (lower == named.spelling) return std::string(named.name);
    if (token.size() == 1) {
        const char c = token.front();
        if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return std::string(1, c);
        // Punctuation, which "+" cannot be as it separates the parts.
        if (c > ' ' && c < 0x7f) return std::string(1, c);
        return std::nullopt;
    }
    if (lower.size() >= 2 && lower.size() <= 3 && lower.front() == 'f') {
        int number = 0;
        for (char d : lower.substr(1)) {
            if (d < '0' || d > '9') return std::nullopt;
            number = number * 10 + (d - '0');
        }
        if (number >= 1 && number <= 24 && lower[1] != '0') return fmt::format("F{}", number);
    }
    return std::nullopt;
}

const store::StoreHandle& store_of(const runtime::App& app) { return AppState::global(app).store(); }

// The program has no client of a desktop's system-wide key service yet; the
// quick chat opens from its command and the `quillmarch quick-chat` line.
constexpr std::string_view no_hot_key_service = "the program cannot register system-wide keys on this desktop yet";

}  // namespace

std::optional<KeyCombination> parse_key_combination(std::string_view text) {
    std::vector<std::string_view> tokens;
    for (std::size_t start = 0;;) {
        const std::size_t plus = text.find('+', start);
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
        if (!flag || *flag) return std::nullopt;
        *flag = true;
    }
    auto key = key_name(tokens.back());
    if (!key) return std::nullopt;
    combination.key = std::move(*key);
    return combination;
}

std::string key_combination_text(const KeyCombination& c) {
    std::string text;
    if (c.ctrl) text += "Ctrl+";
    if (c.alt) text += "Alt+";
    if (c.shift) text += "Shift+";
    if (c.super) text += "Super+";
    return text + c.key;
}

std::optional<std::string> saved_quick_chat_shortcut(const runtime::App& app) {
    const std::string fallback(default_quick_chat_shortcut);
    auto stored = store::get_setting(store_of(app), quick_chat_shortcut_key);
    if (!stored) return fallback;
    auto json = base::parse_json(*stored);
    if (!json || !json->is_string()) return fallback;
    const auto text = json->get<std::string>();
    if (base::is_blank(text)) return std::nullopt;
    return std::string(base::trim_unicode_space(text));
}

void apply_quick_chat_shortcut(runtime::App& app) {
    QuickChatShortcutState state =
        app.has_global<QuickChatShortcutState>() ? app.global<QuickChatShortcutState>() : QuickChatShortcutState{};
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    HotKeyService* service = hot_keys ? hot_keys->service.get() : nullptr;
    if (service && state.registered) service->unregister_key();
    state.registered.reset();
    state.problem.reset();

    if (auto text = saved_quick_chat_shortcut(app)) {
        auto combination = parse_key_combination(*text);
        if (!combination) {
            state.problem = fmt::format("{} is not a shortcut: set it again.", *text);
        } else if (!service) {
            state.problem = fmt::format("Global shortcuts are not available here: {}.",
                                        hot_keys ? hot_keys->unavailable_reason : std::string(no_hot_key_service));
        } else if (auto registered = service->register_key(*combination); !registered) {
            state.problem = fmt::format("{} is taken by another app or the system ({}): pick another.", *text,
                                        registered.error().with_causes());
        } else {
            state.registered = std::move(*combination);
        }
    }
    if (state.problem) QM_DEBUG("quick chat shortcut: {}", *state.problem);
    app.set_global(std::move(state));
}

void start_quick_chat_shortcut(runtime::App& app) {
    app.set_global(QuickChatShortcut{.apply = apply_quick_chat_shortcut});
    const HotKeys* hot_keys = app.try_global<HotKeys>();
    if (!hot_keys || !hot_keys->service) {
        QM_INFO("no system-wide hot key for the quick chat: {}",
                hot_keys ? hot_keys->unavailable_reason : std::string(no_hot_key_service));
        apply_quick_chat_shortcut(app);
        return;
    }
    auto [sender, receiver] = runtime::unbounded_channel<std::monostate>();
    // The service calls this on its own thread: it only hands the press on.
    hot_keys->service->set_listener([sender = std::move(sender)](bool pressed) mutable {
        if (pressed) (void)sender.send(std::monostate{});
    });
    app.spawn([receiver = std::move(receiver)](runtime::App& app) mutable -> runtime::Task<void> {
           while (co_await receiver.recv()) {
               const auto* handlers = app.try_global<gui::AppActionHandlers>();
               (void)gui::dispatch_action(gui::AnyAction(QuickChat{}), {}, handlers);
           }
       })
        .detach();
    apply_quick_chat_shortcut(app);
}

}  // namespace workspace
