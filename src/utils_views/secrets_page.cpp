#include <fmt/format.h>

#include "base/text.h"
#include "utils_views/pages.h"
#include "utils_views/parts.h"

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
            error = secret.error().message();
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

    const bool password = kind == 0;
    kit::TabBar lengths = modes_bar(password ? "secret-length" : "secret-bytes");
    const auto add_lengths = [&](const auto& values, std::string_view unit) {
        for (std::size_t value : values)
            lengths.tabs.push_back(
                kit::Tab{.id = fmt::format("secret-{}-{}", unit, value), .label = fmt::format("{}", value)});
    };
    if (password)
        add_lengths(password_lengths, "characters");
    else
        add_lengths(key_lengths, "bytes");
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
    controls.child(field_label(app, password ? "Characters" : "Bytes"));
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
        for (const Option& option : shown)
            controls.child(option_checkbox(window, option.id, option.label, options.*option.flag,
                                           [self = self, flag = option.flag](bool on, gui::Window&, runtime::App& a) {
                                               self.update_if_live(a,
                                                                   [&](Secrets& page, runtime::Context<Secrets>& pcx) {
                                                                       page.set_option(flag, on, pcx);
                                                                   });
                                           }));
    }
    kit::Button again = icon_button(window, "secret-regenerate", "icons/refresh-cw.svg", "New ones");
    again.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Secrets& page, runtime::Context<Secrets>& pcx) { page.regenerate(pcx); });
    });
    controls.child(again.build());
    column.child(std::move(controls));
    if (error) column.child(note_box(app, *error).id("secret-error"));
    gui::Element list = gui::div().id("secret-list").flex_col().w_full();
    for (std::size_t n = 0; n < secrets.size(); ++n) {
        Value value = Value::make(fmt::format("secret-{}", n), fmt::format("{}", n + 1), secrets[n]);
        value.label_width = 28;
        list.child(std::move(value).render(window, app));
    }
    column.child(std::move(list));
    return column;
}

}  // namespace utils
