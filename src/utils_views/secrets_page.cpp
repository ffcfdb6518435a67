#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {

Secrets::Secrets(UtilityContext context_, runtime::WeakEntity<Secrets> self_)
    : context(std::move(context_)), self(std::move(self_)) {}

void Secrets::regenerate(runtime::Context<Secrets>& cx) {
    std::vector<std::string> made;
    made.reserve(4);
    for (int i = 0; i < 5; ++i) {
        base::Result<std::string> secret = kind == 0 ? random_password(password_lengths[password_length], options)
                                                     : random_key(key_lengths[key_length], kind == 2);
        if (!secret) {
            secrets.clear();
            error = secret.error().with_causes();
            cx.notify();
            return;
        }
        made.push_back(std::move(*secret));
    }
    secrets = std::move(made);
    error.reset();
    cx.notify();
}

void Secrets::set_kind(std::size_t value, runtime::Context<Secrets>& cx) {
    kind = std::min<std::size_t>(value, 2);
    regenerate(cx);
}

void Secrets::set_password_length(std::size_t index, runtime::Context<Secrets>& cx) {
    password_length = std::min(index, password_lengths.size() - 1);
    regenerate(cx);
}

void Secrets::set_key_length(std::size_t index, runtime::Context<Secrets>& cx) {
    key_length = std::min(index, key_lengths.size() - 1);
    regenerate(cx);
}

void Secrets::set_option(bool PasswordKinds::*option, bool value, runtime::Context<Secrets>& cx) {
    options.*option = value;
    regenerate(cx);
}

void Secrets::apply_text(std::string_view text, runtime::Context<Secrets>& cx) {
    text = base::trim_unicode_space(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) return;
    std::uint64_t value = 0;
    for (char c : text)
        if (__builtin_mul_overflow(value, 10, &value) ||
            __builtin_add_overflow(value, static_cast<std::uint64_t>(c - '0'), &value))
            return;
    const auto fits = std::ranges::find_if(password_lengths, [&](std::size_t length) { return value <= length; });
    if (fits == password_lengths.end()) return;
    password_length = static_cast<std::size_t>(fits - password_lengths.begin());
    regenerate(cx);
}

Secrets::Strength Secrets::strength() const {
    double bits = 0;
    if (kind != 0) {
        bits = static_cast<double>(key_lengths[key_length] * 8);
    } else if (const std::size_t n = password_alphabet(options).size(); n >= 2) {
        bits = std::log2(static_cast<double>(n)) * static_cast<double>(password_lengths[password_length]);
    }
    const auto whole = static_cast<long>(std::lround(bits));
    if (bits >= 128) return {"Very strong", whole, Tone::Success};
    if (bits >= 80) return {"Strong", whole, Tone::Success};
    if (bits >= 60) return {"Fair", whole, Tone::Warning};
    return {"Weak", whole, Tone::Danger};
}

gui::Element Secrets::render(gui::Window& window, runtime::Context<Secrets>& cx) {
    runtime::App& app = cx.app();
    const UtilityEntry& row = *utility_by_id(context.id);
    kit::TabBar modes = modes_bar("utility-modes");
    for (std::size_t i = 0; i < row.modes.size(); ++i)
        modes.tabs.push_back(kit::Tab{.id = fmt::format("secret-kind-{}", i), .label = std::string(row.modes[i])});
    modes.selected = kind;
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Secrets& page, runtime::Context<Secrets>& pcx) { page.set_kind(index, pcx); });
    };
    gui::Element column = gui::div().id("utility-secrets").flex_col().w_full().gap(gui::rem(0.75f));
    column.child(utility_input_page(window, app, context.id, modes));
    column.child(field_label(app, "Made on this computer with the system's secure random source; nothing is kept."));

    const bool password = kind == 0;
    kit::TabBar lengths = modes_bar(password ? "secret-length" : "secret-bytes");
    if (password)
        for (std::size_t value : password_lengths)
            lengths.tabs.push_back(
                kit::Tab{.id = fmt::format("secret-characters-{}", value), .label = fmt::format("{}", value)});
    else
        for (std::size_t value : key_lengths)
            lengths.tabs.push_back(kit::Tab{.id = fmt::format("secret-bytes-{}", value),
                                            .label = fmt::format("{} ({} bits)", value, value * 8)});
    lengths.selected = password ? password_length : key_length;
    lengths.on_select = [self = self, password](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Secrets& page, runtime::Context<Secrets>& pcx) {
            if (password)
                page.set_password_length(index, pcx);
            else
                page.set_key_length(index, pcx);
        });
    };
    gui::Element controls = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.75f));
    controls.child(field_label(app, password ? "Length" : "Bytes"));
    controls.child(lengths.render(window, app));
    if (password) {
        struct Option {
            const char* id;
            const char* label;
            bool PasswordKinds::*flag;
        };
        constexpr Option shown[] = {{"secret-lower", "a–z", &PasswordKinds::lower},
                                    {"secret-upper", "A–Z", &PasswordKinds::upper},
                                    {"secret-digits", "0–9", &PasswordKinds::digits},
                                    {"secret-symbols", "!#$%", &PasswordKinds::symbols},
                                    {"secret-unambiguous", "No look-alikes", &PasswordKinds::no_look_alikes}};
        gui::Element boxes = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.75f));
        for (const Option& option : shown) {
            gui::Element box = option_checkbox(
                window, option.id, option.label, options.*option.flag,
                [self = self, flag = option.flag](bool on, gui::Window&, runtime::App& a) {
                    self.update_if_live(
                        a, [&](Secrets& page, runtime::Context<Secrets>& pcx) { page.set_option(flag, on, pcx); });
                });
            if (option.flag == &PasswordKinds::no_look_alikes)
                box.tooltip("Leaves out l, I, 1, O, 0 and o, for a password read out or typed from paper");
            boxes.child(std::move(box));
        }
        column.child(std::move(controls));
        column.child(std::move(boxes));
    } else {
        column.child(std::move(controls));
    }
    const Strength rated = strength();
    kit::Button again = icon_button(window, "secrets-again", "icons/refresh-cw.svg", "New one");
    again.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Secrets& page, runtime::Context<Secrets>& pcx) { page.regenerate(pcx); });
    });
    column.child(
        gui::div()
            .flex_row()
            .items_center()
            .child(
                tone_badge(app, fmt::format("{} · {} bits", rated.word, rated.bits), rated.tone).id("secret-strength"))
            .child(gui::div().flex_1())
            .child(again.build()));
    if (error) column.child(note_box(app, *error).id("secret-error"));
    gui::Element list = gui::div().id("secrets-list").flex_col().w_full().gap(gui::rem(0.125f));
    for (std::size_t n = 0; n < secrets.size(); ++n) {
        Value value = Value::make(fmt::format("secret-{}", n), fmt::format("{}", n + 1), secrets[n]);
        value.label_width = 28;
        list.child(std::move(value).render(window, app));
    }
    column.child(std::move(list));
    return column;
}

}  // namespace utils
