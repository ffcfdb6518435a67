/*
 * Turns text with terminal colour escapes into a scrolling list of styled rows. set_text parses
 * the whole text into a new shared, read-only snapshot; render hands that snapshot and a
 * LogRowLook to the list, whose callback builds the row for a requested index through
 * log_row_elements, log_text_runs and run_style. A colour the text leaves at its default stays
 * unset on the run, so it falls back to the colour set around the row. Following is a flag: while
 * it is on, new text scrolls the list to its last line, and so does switching it on.
 */
#include "documents/previews/log_preview.h"

#include <fmt/format.h>

#include "gui/list_element.h"
#include "kit/theme.h"
#include "kit/toggles.h"

namespace documents {

using runtime::App;
using runtime::WeakEntity;
using Cx = LogPreview::Cx;

namespace {

struct PaletteEntry {
    QRgb light;
    QRgb dark;
};

// The position in the table is the colour's index, so the order matters: index 1 gives 0xC0262D on
// a light theme and 0xF87171 on a dark one.
constexpr PaletteEntry palette[16] = {
    {0x4B5563, 0x4B5563}, {0xC0262D, 0xF87171}, {0x178A3F, 0x4ADE80}, {0x9A6700, 0xFACC15},
    {0x1D4ED8, 0x60A5FA}, {0xA21CAF, 0xE879F9}, {0x0E7490, 0x22D3EE}, {0x9CA3AF, 0x9CA3AF},
    {0x6B7280, 0x6B7280}, {0xEF4444, 0xEF4444}, {0x22C55E, 0x22C55E}, {0xEAB308, 0xEAB308},
    {0x3B82F6, 0x3B82F6}, {0xD946EF, 0xD946EF}, {0x06B6D4, 0x06B6D4}, {0xE5E7EB, 0xE5E7EB},
};

QColor faded(QColor c, double factor) {
    c.setAlphaF(c.alphaF() * factor);
    return c;
}

// Sets only what the style asks for. Dimming needs a concrete colour to fade, so a dim run without
// one starts from the row's foreground and gets 0.6 of its alpha.
gui::TextStyle run_style(const preview::AnsiStyle& style, const LogRowLook& look) {
    gui::TextStyle out;
    const std::optional<QColor> fg = ansi_display_color(style.foreground, look.dark);
    if (fg) out.color = *fg;
    if (style.bold) out.weight = 700;
    if (style.dim) out.color = faded(fg.value_or(look.foreground), 0.6);
    if (style.italic) out.italic = true;
    if (style.underline) out.underline = true;
    return out;
}

}  // namespace

std::optional<QColor> ansi_display_color(const preview::AnsiColor& color, bool dark) {
    if (const auto* indexed = std::get_if<preview::AnsiIndexed>(&color)) {
        // The remainder keeps the lookup inside the sixteen entries: index 17 reads entry 1.
        const PaletteEntry& entry = palette[indexed->index % 16];
        // fromRgb ignores the alpha bits, so table values written without them still come out
        // opaque.
        return QColor::fromRgb(dark ? entry.dark : entry.light);
    }
    if (const auto* rgb = std::get_if<preview::AnsiRgb>(&color)) return QColor(rgb->red, rgb->green, rgb->blue);
    return std::nullopt;
}

// Fills the gaps between the styled runs with plain ones, so the output covers the whole line. The
// runs must be in order and not overlap. With "ab ERR cd" and one run over [3, 6) the result is
// "ab ", "ERR" and " cd".
std::vector<gui::TextRun> log_text_runs(std::string_view text, std::span<const preview::AnsiRun> runs,
                                        const LogRowLook& look) {
    std::vector<gui::TextRun> out;
    // Each run adds at most a gap and itself, and one tail may follow.
    out.reserve(runs.size() * 2 + 1);
    std::size_t at = 0;
    for (const preview::AnsiRun& run : runs) {
        if (run.start > at) out.push_back(gui::TextRun{std::string(text.substr(at, run.start - at)), {}, {}});
        std::optional<QColor> background = ansi_display_color(run.style.background, look.dark);
        // Backgrounds are drawn at 0.35 of their alpha, unlike foregrounds, which keep theirs
        // unless dim.
        if (background) background = faded(*background, 0.35);
        out.push_back(gui::TextRun{std::string(text.substr(run.start, run.end - run.start)), run_style(run.style, look),
                                   background});
        at = run.end;
    }
    // An empty line still yields one empty run, so the result is never empty.
    if (at < text.size() || out.empty()) out.push_back(gui::TextRun{std::string(text.substr(at)), {}, {}});
    return out;
}

std::vector<gui::Element> log_row_elements(const LogLines& lines, std::size_t start, std::size_t end,
                                           const LogRowLook& look) {
    std::vector<gui::Element> rows;
    // The sizes are unsigned, so a start past the end would wrap to a huge reservation without
    // this test.
    rows.reserve(end > start ? end - start : 0);
    for (std::size_t i = start; i < end && i < lines->size(); ++i) {
        std::vector<gui::TextRun> runs = log_text_runs(lines->text(i), lines->runs(i), look);
        rows.push_back(gui::div()
                           .id(fmt::format("log-line-{}", i))
                           .px(gui::rem(0.75))
                           .font_family(look.mono_family)
                           .text_sm()
                           .whitespace_nowrap()
                           .child(gui::styled_text(std::move(runs))));
    }
    return rows;
}

LogPreview::LogPreview(Cx&) {}

void LogPreview::set_text(const std::string& text, Cx& cx) {
    // A new object replaces the old one instead of changing it, because the row callback of an
    // earlier render may still hold the old lines.
    m_lines = std::make_shared<const preview::AnsiText>(preview::ansi_text(text));
    if (m_follow) scroll_to_end();
    cx.notify();
}

void LogPreview::toggle_follow(Cx& cx) {
    m_follow = !m_follow;
    if (m_follow) scroll_to_end();
    cx.notify();
}

void LogPreview::scroll_to_end() {
    // An empty log has no last index and 0 - 1 would wrap, so it asks for item 0; 100 lines ask
    // for item 99.
    m_scroll.scroll_to_item(m_lines->empty() ? 0 : m_lines->size() - 1, gui::ScrollStrategy::Nearest);
}

gui::Element LogPreview::render(gui::Window& window, Cx& cx) {
    const App& app = cx.app();
    const WeakEntity<LogPreview> self = cx.weak_entity();
    const theme::AppliedTheme& theme = kit::active_theme(app);
    const QColor foreground = kit::color(app, "foreground");
    // Shared, so the row callback can keep the look after this call has returned.
    auto look = std::make_shared<const LogRowLook>(
        LogRowLook{theme.mode == theme::Mode::Dark, theme.mono_font_family, foreground});
    gui::Element toolbar =
        gui::div()
            .id("log-toolbar")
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
            .child(gui::div().id("log-count").grow(1).child(fmt::format("{} lines", m_lines->size())))
            .child(gui::div()
                       .tooltip("Keep the newest lines in view as the file grows")
                       .child(kit::switch_(window, "log-follow")
                                  .label("Follow the end")
                                  .checked(m_follow)
                                  .small()
                                  .on_change([self](bool, gui::Window&, App& app) {
                                      // The switch's new value is ignored and the preview flips
                                      // its own flag. The weak handle makes a late change do
                                      // nothing once the preview is gone.
                                      self.update_if_live(app, [](LogPreview& v, Cx& cx) { v.toggle_follow(cx); });
                                  })));
    gui::Element rows = gui::uniform_list(m_scroll, m_lines->size(),
                                          [lines = m_lines, look](std::size_t index, gui::Window&, App&) {
                                              // The list asks for one index at a time, so the
                                              // range holds a single row; it comes back empty for
                                              // an index past the end, and a bare div stands in.
                                              auto built = log_row_elements(lines, index, index + 1, *look);
                                              return built.empty() ? gui::div() : std::move(built.front());
                                          })
                            .id("log-lines")
                            .flex_1()
                            .min_h(gui::px(0))
                            .py(gui::rem(0.25));
    return gui::div()
        .id("log-preview")
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .bg(kit::color(app, "background"))
        .text_color(foreground)
        .child(std::move(toolbar))
        .child(std::move(rows));
}

}  // namespace documents
