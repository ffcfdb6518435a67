/*
 * Draws the rows parsed from an environment text, with each value masked until its key or the
 * whole view is switched to shown. Setting a text parses it into rows, and the two toggles change
 * only which rows count as shown; each of these ends by notifying, so that the next render reads
 * the state afresh. The shown state hangs on keys, not on row positions, so it carries over from
 * one text to the next.
 */
#include "documents/previews/env_preview.h"

#include <algorithm>

#include <fmt/format.h>

#include "documents/previews/preview_message.h"
#include "kit/button.h"
#include "kit/copy_button.h"
#include "kit/theme.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = EnvPreview::Cx;

// Zero takes the plural too: 0 gives "0 variables" and 1 gives "1 variable".
std::string env_count_label(std::size_t variables) {
    return fmt::format("{} variable{}; values are hidden until shown", variables, variables == 1 ? "" : "s");
}

EnvPreview::EnvPreview(Cx&) {}

// Neither the set of revealed keys nor the show-all flag is touched here, so a key that one text
// drops and a later one brings back is still shown.
void EnvPreview::set_text(const std::string& text, Cx& cx) {
    m_rows = preview::parse_env_file(text);
    cx.notify();
}

void EnvPreview::toggle_value(const std::string& key, Cx& cx) {
    if (auto found = m_revealed.find(key); found != m_revealed.end())
        m_revealed.erase(found);
    else
        m_revealed.insert(key);
    cx.notify();
}

void EnvPreview::toggle_all(Cx& cx) {
    m_show_all = !m_show_all;
    // Cleared in both directions: with A revealed alone, the first call shows all and forgets A,
    // and the second hides every row, A included.
    m_revealed.clear();
    cx.notify();
}

// The index goes into each id since one key can stand in several rows, and ids made from the key
// would then clash.
gui::Element EnvPreview::render_row(const preview::EnvRow& row, std::size_t index, gui::Window& window, Cx& cx) const {
    const App& app = cx.app();
    const QColor muted = kit::color(app, "muted.foreground");
    if (const auto* comment = std::get_if<preview::EnvComment>(&row)) {
        return gui::div()
            .id(fmt::format("env-comment-{}", index))
            .px(gui::rem(0.75))
            .pt(gui::rem(0.5))
            .text_xs()
            .text_color(muted)
            .child("# " + comment->text);
    }
    const auto& var = std::get<preview::EnvVar>(row);
    const bool shown = shows(var.key);
    // The empty case is tested first, so an empty value reads "(empty)" whether shown or not,
    // while "abc" gives its masked form until shown and "abc" after.
    std::string value_text = var.value.empty() ? "(empty)" : shown ? var.value : preview::masked_env_value(var.value);
    // A name marked as hidden follows the same switch as its value, so one click uncovers both.
    std::string key_text = var.hide_name && !shown ? preview::masked_env_value(var.key) : var.key;
    const WeakEntity<EnvPreview> self = cx.weak_entity();
    const theme::AppliedTheme& theme = kit::active_theme(app);
    return gui::div()
        .id(fmt::format("env-row-{}", index))
        .flex_row()
        .items_center()
        .px(gui::rem(0.75))
        .py(gui::rem(0.25))
        .gap(gui::rem(0.75))
        .rounded(gui::px(theme.radius))
        .hover(gui::PaintStyle().bg(kit::color(app, "list.hover.background")))
        .font_family(theme.mono_font_family)
        .text_sm()
        .child(gui::div()
                   .id(fmt::format("env-key-{}", index))
                   .flex_none()
                   .w(gui::rem(13.75))
                   .min_w(gui::rem(13.75))
                   .truncate()
                   .text_color(kit::color(app, var.hide_name && !shown ? "muted.foreground" : "foreground"))
                   .child(std::move(key_text)))
        .child(gui::div()
                   .id(fmt::format("env-value-{}", index))
                   .flex_1()
                   .min_w(gui::px(0))
                   .truncate()
                   .text_color(shown ? kit::color(app, "foreground") : muted)
                   .child(std::move(value_text)))
        .child(kit::icon_button(window, fmt::format("env-show-{}", index),
                                shown ? QStringLiteral("icons/eye-off.svg") : QStringLiteral("icons/eye.svg"))
                   .xsmall()
                   .tooltip(shown ? "Hide" : "Show")
                   .on_click([self, key = var.key](const gui::ClickEvent&, gui::Window&, App& app) {
                       // The handler owns a copy of the key and holds the view weakly, because it
                       // can run after a new text has replaced the rows or after the view is gone.
                       self.update_if_live(app, [&](EnvPreview& v, Cx& cx) { v.toggle_value(key, cx); });
                   }))
        .child(kit::copy_button(window, fmt::format("env-copy-{}", index))
                   .xsmall()
                   .tooltip("Copy the value")
                   .value([value = var.value](gui::Window&, App&) { return value; }));
}

gui::Element EnvPreview::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    if (m_rows.empty()) return centered_message(app, "env-message", "No variables.");
    // Comment rows are left out of the count: two comments and three variables give 3. A text of
    // comments alone gets past the empty check above and counts 0.
    const auto variables =
        static_cast<std::size_t>(std::count_if(m_rows.begin(), m_rows.end(), [](const preview::EnvRow& r) {
            return std::holds_alternative<preview::EnvVar>(r);
        }));
    const WeakEntity<EnvPreview> self = cx.weak_entity();
    gui::Element header =
        gui::div()
            .id("env-header")
            .flex_row()
            .flex_none()
            .items_center()
            .h(gui::rem(2))
            .px(gui::rem(0.75))
            .gap(gui::rem(0.5))
            .border_b(1)
            .border_color(kit::color(app, "border"))
            .text_xs()
            .text_color(kit::color(app, "muted.foreground"))
            .child(gui::div().id("env-count").grow(1).min_w(gui::px(0)).truncate().child(env_count_label(variables)))
            .child(kit::button(window, "env-show-all")
                       .label(m_show_all ? "Hide all" : "Show all")
                       .ghost()
                       .xsmall()
                       .on_click([self](const gui::ClickEvent&, gui::Window&, App& app) {
                           self.update_if_live(app, [](EnvPreview& v, Cx& cx) { v.toggle_all(cx); });
                       }));
    // The zero minimum height lets the list shrink below its content, so it scrolls under a header
    // that keeps its height.
    gui::Element list =
        gui::div().id("env-rows").flex_col().flex_1().min_h(gui::px(0)).overflow_y_scroll().p(gui::rem(0.5));
    for (std::size_t i = 0; i < m_rows.size(); ++i) list = std::move(list).child(render_row(m_rows[i], i, window, cx));
    return gui::div()
        .id("env-preview")
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .child(std::move(header))
        .child(std::move(list));
}

}  // namespace documents
