/*
 * Builds two tool pages, one that explains a cron line and one that takes a color apart. Neither
 * page stores a parsed result: each render reads the text field again, parses it, and stops early
 * with a hint or an error note when there is nothing valid to show. Handlers hold a weak reference
 * to their page, change its state through update_if_live and call notify so that it is drawn
 * again. The color page also keeps a picker value beside its text, and the two are kept in step in
 * both directions: typed text that parses moves the picker, and a pick rewrites the text.
 */
#include <cmath>

#include <fmt/format.h>

#include "base/text.h"
#include "kit/color_picker.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "utils/color.h"
#include "utils/cron.h"
#include "utils/unix_time.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// Matched by index with the texts array in Cron::render, so both must keep the order of a cron
// line: minute, hour, day, month, weekday.
constexpr std::string_view cron_field_labels[] = {"Minute", "Hour", "Day", "Month", "Weekday"};

// Draws one part of the cron line in the monospace font with its name underneath. The flex_1 and
// the zero minimum width let the five boxes share the row evenly, even when one holds a long list
// of values.
gui::Element cron_field_box(const runtime::App& app, std::string text, std::string_view label) {
    // Halving the alpha the theme already gives, instead of setting a fixed one, keeps the line
    // fainter than a normal border in any theme: an alpha of 0.8 becomes 0.4.
    QColor border = kit::color(app, "border");
    border.setAlphaF(border.alphaF() * 0.5f);
    return gui::div()
        .flex_col()
        .flex_1()
        .min_w(gui::px(0))
        .px(gui::rem(0.5f))
        .py(gui::rem(0.25f))
        .rounded(gui::px(kit::active_theme(app).radius))
        .border(1)
        .border_color(border)
        .child(gui::div()
                   .font_family(kit::active_theme(app).mono_font_family)
                   .text_size(gui::rem(0.875f))
                   .child(std::move(text)))
        .child(field_label(app, std::string(label)));
}

// Counts from Sunday as 0. The remainder keeps the index inside the table for any input, so 7,
// which cron lines also use for Sunday, gives "Sun" as well.
std::string_view short_weekday(unsigned weekday) {
    static constexpr std::string_view days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    return days[weekday % 7];
}

// Converts a hue, saturation and lightness, each from 0 to 1, to bytes. For h 0.25, s 1, l 0.5: c
// is 1, h * 6 is 1.5, so x is 0.5 and m is 0; sector 1 gives r 0.5 and g 1, which become 128, 255,
// 0. The alpha comes from the caller, and picked.a is not read here, so a caller can round it
// first.
ColorValue value_of(const theme::Hsla& picked, double alpha) {
    // The inner clamp removes small overshoots from the floating-point sums before scaling.
    // Without it, a value just outside 0 to 1 could land outside the range of a byte, where the
    // cast is not defined.
    const auto to_byte = [](double v) {
        return static_cast<std::uint8_t>(std::clamp(std::round(std::clamp(v, 0.0, 1.0) * 255), 0.0, 255.0));
    };
    const double h = picked.h;
    const double s = picked.s;
    const double l = picked.l;
    // c is the spread between the strongest and weakest channel, x the middle channel's share of
    // it, and m the amount added to all three at the end to reach the wanted lightness. At l 0 or
    // 1, c is 0 and the result is black or white whatever the hue.
    const double c = (1 - std::abs(2 * l - 1)) * s;
    const double x = c * (1 - std::abs(std::fmod(h * 6, 2) - 1));
    const double m = l - c / 2;
    int sector = static_cast<int>(std::floor(h * 6));
    // A hue of exactly 1 gives sector 6, which is the same red as hue 0. Without this line it
    // would fall to the default case, which is meant for sector 5.
    if (sector >= 6 || sector < 0) sector = 0;
    double r = 0;
    double g = 0;
    double b = 0;
    switch (sector) {
        case 0:
            r = c, g = x;
            break;
        case 1:
            r = x, g = c;
            break;
        case 2:
            g = c, b = x;
            break;
        case 3:
            g = x, b = c;
            break;
        case 4:
            r = x, b = c;
            break;
        default:
            r = c, b = x;
    }
    return {alpha, to_byte(r + m), to_byte(g + m), to_byte(b + m)};
}

// The way back from value_of: the bytes are scaled to 0 to 1 first, while alpha is already a
// fraction in ColorValue and passes through unscaled.
theme::Hsla picker_color(const ColorValue& color) {
    return theme::rgb_to_hsl(theme::Rgba{static_cast<float>(color.red) / 255.0f,
                                         static_cast<float>(color.green) / 255.0f,
                                         static_cast<float>(color.blue) / 255.0f, static_cast<float>(color.alpha)});
}

QColor qcolor(const ColorValue& color) {
    return QColor(color.red, color.green, color.blue, static_cast<int>(std::round(color.alpha * 255)));
}

// Leaves alpha out on purpose of comparison and display: red 59, green 130, blue 246 gives
// "#3b82f6" at any opacity. Two digits per channel are forced, so 5 is written "05".
std::string opaque_hex(const ColorValue& color) {
    return fmt::format("#{:02x}{:02x}{:02x}", color.red, color.green, color.blue);
}

// Shows sample text on the color, the contrast ratio and a graded badge. The argument order
// matters for the sample: text comes first and the background second, and the sample is painted
// with both just as they are, alpha included.
gui::Element contrast_card(const runtime::App& app, std::string id, const ColorValue& text, const ColorValue& color,
                           std::string caption) {
    const double ratio = contrast_ratio(text, color);
    const std::string_view grade = contrast_grade(ratio);
    // The grade is compared as a string, so these literals must stay identical to what
    // contrast_grade returns. Anything not listed, including a renamed grade, falls through to the
    // Danger tone.
    const Tone tone = grade == "AAA" || grade == "AA" ? Tone::Success
                      : grade == "AA large"           ? Tone::Warning
                                                      : Tone::Danger;
    const float radius = kit::active_theme(app).radius;
    return gui::div()
        .id(std::move(id))
        .flex_row()
        .items_center()
        .gap(gui::rem(0.5f))
        .grow()
        .basis(gui::px(0))
        .min_w(gui::rem(9.375f))
        .p(gui::rem(0.5f))
        .rounded(gui::px(radius))
        .border(1)
        .border_color(kit::color(app, "border"))
        .child(gui::div()
                   .flex_none()
                   .px(gui::rem(0.5f))
                   .py(gui::rem(0.25f))
                   .rounded(gui::px(radius))
                   .bg(qcolor(color))
                   .text_color(qcolor(text))
                   .font_weight(600)
                   .child("Aa"))
        .child(gui::div()
                   .flex_col()
                   .flex_1()
                   .min_w(gui::px(0))
                   .child(gui::div().text_size(gui::rem(0.875f)).child(fmt::format("{:.2f} : 1", ratio)))
                   .child(field_label(app, std::move(caption))))
        .child(tone_badge(app, std::string(grade), tone));
}

}  // namespace

Cron::Cron(UtilityContext context_, runtime::WeakEntity<Cron> self_)
    : context(std::move(context_)),
      input(new_line_input("minute hour day month weekday: */15 9-17 * * 1-5, or @daily")),
      self(std::move(self_)) {
    // The field's content is read again in render, so the handler only has to ask for a redraw. It
    // captures the weak self and not this, because the callback must not keep the page alive or
    // reach it once it is gone.
    input.on_event([self = self](gui::TextInputEvent, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [](Cron&, runtime::Context<Cron>& cx) { cx.notify(); });
    });
}

// Adds the fixed controls first, then a result block that depends on the text. Each early return
// has to move the result block into the column before leaving, or its hint or error would not
// appear.
gui::Element Cron::render(gui::Window& window, runtime::Context<Cron>& cx) {
    runtime::App& app = cx.app();
    // The choice is kept on the page, not in the bar, which is rebuilt on each render. It affects
    // the run times and their caption, as well as the hint below.
    const kit::TabBar zone_bar = cron_zone_bar(utc, [self = self](bool chosen, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Cron& page, runtime::Context<Cron>& pcx) {
            page.utc = chosen;
            pcx.notify();
        });
    });
    gui::Element column = gui::div().id("cron-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_input_page(window, app, context.id, zone_bar));
    column.child(kit::text_field(window, "cron-input", input));
    gui::Element presets = gui::div().id("cron-presets").flex_row().flex_wrap().gap(gui::rem(0.25f));
    for (const CronPreset& preset : cron_presets) {
        kit::Button button(window, fmt::format("cron-preset-{}", preset.label));
        button.label(std::string(preset.label))
            .outline()
            .xsmall()
            .on_click(
                [self = self, line = std::string(preset.line)](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                    self.update_if_live(a, [&](Cron& page, runtime::Context<Cron>& pcx) {
                        page.input.model().set_text(line);
                        pcx.notify();
                    });
                });
        presets.child(std::move(button).build());
    }
    column.child(std::move(presets));
    // The hint appears only in local time, where the times listed can differ from those of a
    // server that runs on UTC.
    if (!utc)
        column.child(
            field_label(app, "Servers and GitHub Actions run cron in UTC: switch to UTC to see when they will.")
                .id("cron-utc-hint"));
    gui::Element result = gui::div().id("cron-body").flex_col().w_full().gap(gui::rem(0.5f)).overflow_y_scroll();
    const std::string& text = input.text();
    // Checked before parsing, so that an untouched field gets a friendly hint and not a parse
    // error.
    if (base::is_blank(text)) {
        result.child(empty_hint(app, "Type a cron line, or start from one above."));
        column.child(std::move(result));
        return column;
    }
    // Three steps that each run only if the one before succeeded. A failure is copied forward into
    // the next result, so runs.error() holds the first thing that went wrong, whichever step it
    // came from.
    auto fields = cron_fields(text);
    auto words = fields ? describe_cron(text) : base::Result<std::string>(std::unexpected(fields.error()));
    auto runs =
        words ? cron_next_runs(text, 10, utc) : base::Result<std::vector<CronRun>>(std::unexpected(words.error()));
    // Past this block, fields and words are certain to hold values too, since runs can only
    // succeed when both did. That is why they are dereferenced below without another check.
    if (!runs) {
        result.child(note_box(app, runs.error().with_causes()).id("cron-error"));
        if (auto banner = suggestion_banner(window, app, text, context)) result.child(std::move(*banner));
        column.child(std::move(result));
        return column;
    }
    result.child(gui::div().id("cron-words").text_size(gui::rem(1.125f)).font_weight(500).child(*words));
    // The order has to follow cron_field_labels. The loop takes its bound from this array, so
    // adding an entry here without a label would read past the labels.
    const std::string texts[] = {fields->minute, fields->hour, fields->day, fields->month, fields->weekday};
    gui::Element boxes = gui::div().id("cron-fields").flex_row().gap(gui::rem(0.5f));
    for (std::size_t i = 0; i < std::size(texts); ++i) boxes.child(cron_field_box(app, texts[i], cron_field_labels[i]));
    result.child(std::move(boxes));
    result.child(field_label(app, fmt::format("Next runs, in {}", utc ? "UTC" : "this computer's time")));
    gui::Element list = gui::div().flex_col().w_full().gap(gui::rem(0.125f));
    for (std::size_t i = 0; i < runs->size(); ++i) {
        // The row's id comes from its position, which keeps it unique within the list. Numbers are
        // padded with zeros so the rows line up: 5 January 2025 at 9:05 reads "2025-01-05 09:05",
        // with the time from now as the note.
        const CronRun& run = (*runs)[i];
        Value row = Value::make(fmt::format("cron-run-{}", i), std::string(short_weekday(run.weekday)),
                                fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", run.year, run.month, run.day, run.hour,
                                            run.minute))
                        .with_note(relative_time(run.seconds));
        row.label_width = 36;
        list.child(std::move(row).render(window, app));
    }
    result.child(std::move(list));
    column.child(std::move(result));
    return column;
}

// Rounds alpha to two decimals before building the text, so the slider's float noise does not
// reach the field: 0.503 becomes 0.5.
std::string picked_hex(const theme::Hsla& picked) {
    const double alpha = std::round(static_cast<double>(picked.a) * 100) / 100;
    return color_hex(value_of(picked, alpha));
}

ColorView::ColorView(UtilityContext context_, runtime::WeakEntity<ColorView> self_)
    : context(std::move(context_)),
      input(new_line_input("#3b82f6, rgb(59 130 246), hsl(217 91% 60%), tomato, 0xFF3B82F6")),
      text_color_input(new_line_input("A text color to check on it (optional)")),
      self(std::move(self_)) {
    // Only a Changed event can alter the parsed color, so only then is the picker updated. Other
    // events still redraw the page but leave the picker's own value as it was.
    input.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [&](ColorView& page, runtime::Context<ColorView>& cx) {
            if (event == gui::TextInputEvent::Changed) page.sync_picker();
            cx.notify();
        });
    });
    // The second field never moves the picker. Its text is only read in render, for the extra
    // contrast card.
    text_color_input.on_event([self = self](gui::TextInputEvent, const std::string&, gui::Window&, runtime::App& app) {
        self.update_if_live(app, [](ColorView&, runtime::Context<ColorView>& cx) { cx.notify(); });
    });
}

// Sets the field from code and updates the picker itself, so the two agree without depending on
// whether the model reports such a change as an event.
void ColorView::set_text(const std::string& text, runtime::Context<ColorView>& cx) {
    input.model().set_text(text);
    sync_picker();
    cx.notify();
}

// Text that does not parse leaves the picker alone, so the swatch keeps the last good color while
// a new one is half typed.
void ColorView::sync_picker() {
    if (auto color = parse_color(input.text())) picker = picker_color(*color);
}

// Keeps the exact picked value in picker, not one read back from the text. Rounding to bytes would
// lose detail; a grey, for example, has no hue left in its hex form, and the hue control would
// jump.
void ColorView::on_pick(const theme::Hsla& picked, runtime::Context<ColorView>& cx) {
    picker = picked;
    const std::string hex = picked_hex(picked);
    // When the text already names this color, it stays as the user wrote it. With "tomato" in the
    // field and a pick that comes out as the same color, the word is not replaced by its hex form.
    if (auto current = parse_color(input.text()); current && color_hex(*current) == hex) {
        cx.notify();
        return;
    }
    input.model().set_text(hex);
    cx.notify();
}

gui::Element ColorView::render(gui::Window& window, runtime::Context<ColorView>& cx) {
    runtime::App& app = cx.app();
    const float radius = kit::active_theme(app).radius;
    gui::Element column = gui::div().id("color-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::nullopt));
    // Until some text has parsed or a color has been picked, the swatch and the picker start from
    // an opaque mid grey. This default is not written to the text field, so the page still counts
    // as empty.
    const theme::Hsla shown_pick = picker.value_or(theme::Hsla{0, 0, 0.5f, 1});
    const theme::Rgba swatch_rgb = theme::hsl_to_rgb(shown_pick);
    kit::Button swatch(window, "color-pick");
    swatch.label("Pick a color").ghost().xsmall().selected(picker_open);
    swatch.on_click([self = self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](ColorView& page, runtime::Context<ColorView>& pcx) {
            page.picker_open = !page.picker_open;
            pcx.notify();
        });
    });
    column.child(
        gui::div()
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5f))
            .child(gui::div()
                       .id("color-swatch")
                       .flex_none()
                       .size(gui::rem(1.5f))
                       .rounded(gui::px(radius))
                       .border(1)
                       .border_color(kit::color(app, "border"))
                       .bg(QColor::fromRgbF(swatch_rgb.r, swatch_rgb.g, swatch_rgb.b, swatch_rgb.a)))
            .child(std::move(swatch).build())
            .child(gui::div().flex_1().min_w(gui::px(0)).child(kit::text_field(window, "color-input", input))));
    // The chooser is built anew on each render from shown_pick, and reports changes to on_pick.
    // Only the open flag and the picked value survive between renders.
    if (picker_open) {
        kit::ColorPicker chooser{.id = "color-picker",
                                 .value = shown_pick,
                                 .on_change =
                                     [self = self](const theme::Hsla& picked, gui::Window&, runtime::App& a) {
                                         self.update_if_live(a, [&](ColorView& page, runtime::Context<ColorView>& pcx) {
                                             page.on_pick(picked, pcx);
                                         });
                                     },
                                 .alpha = true};
        column.child(chooser.render(window, app));
    }
    gui::Element result = gui::div().id("color-body").flex_col().w_full().gap(gui::rem(0.75f)).overflow_y_scroll();
    const std::string& text = input.text();
    // The swatch row and the open picker are already in the column here, so they stay usable when
    // the text is empty or wrong. Only the parts that need a parsed color are left out.
    if (base::is_blank(text)) {
        result.child(empty_hint(app, "Type a color, or pick one with the swatch."));
        column.child(std::move(result));
        return column;
    }
    auto color = parse_color(text);
    if (!color) {
        result.child(note_box(app, color.error().with_causes()).id("color-error"));
        if (auto banner = suggestion_banner(window, app, text, context)) result.child(std::move(*banner));
        column.child(std::move(result));
        return column;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (const ColorRow& row : color_rows(*color)) rows.emplace_back(std::string(row.label), row.value);
    gui::Element forms = gui::div().flex_col().flex_1().min_w(gui::px(0)).gap(gui::rem(0.125f));
    for (gui::Element& row : labelled_rows(window, app, "color-", rows, 72)) forms.child(std::move(row));
    result.child(gui::div()
                     .flex_row()
                     .items_start()
                     .gap(gui::rem(0.75f))
                     .child(gui::div()
                                .id("color-preview")
                                .flex_none()
                                .size(gui::rem(7))
                                .rounded(gui::px(radius))
                                .border(1)
                                .border_color(kit::color(app, "border"))
                                .bg(qcolor(*color)))
                     .child(std::move(forms)));

    gui::Element strip = gui::div().id("color-shades").flex_row().items_center().gap(gui::rem(0.25f));
    // The comparison below uses hex text without alpha, so a half transparent color can still be
    // marked in the strip. If no step matches the color exactly, no step gets the ring.
    const std::string own = opaque_hex(*color);
    const std::array<ColorValue, 9> steps = shades(*color);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const std::string hex = opaque_hex(steps[i]);
        gui::Element shade = gui::div()
                                 .id(fmt::format("color-shade-{}", i))
                                 .grow()
                                 .basis(gui::px(0))
                                 .h(gui::rem(2))
                                 .rounded(gui::px(radius))
                                 .bg(qcolor(steps[i]))
                                 .cursor_pointer()
                                 .tooltip(hex);
        if (hex == own) shade.border(2).border_color(kit::color(app, "ring"));
        // The handler keeps its own copy of hex, since the loop's string ends with each turn.
        // Going through set_text moves the picker along with the text.
        shade.on_click([self = self, hex](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](ColorView& page, runtime::Context<ColorView>& pcx) { page.set_text(hex, pcx); });
        });
        strip.child(std::move(shade));
    }
    result.child(gui::div()
                     .flex_col()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "Lighter and darker (click one to use it)"))
                     .child(std::move(strip)));

    gui::Element cards = gui::div().id("color-cards").flex_row().flex_wrap().gap(gui::rem(0.5f));
    // The braces list alpha first, then red, green and blue, so these are opaque white and opaque
    // black.
    cards.child(contrast_card(app, "color-on-white", {1, 255, 255, 255}, *color, "White text"));
    cards.child(contrast_card(app, "color-on-black", {1, 0, 0, 0}, *color, "Black text"));
    // The second field is optional: text there that does not parse just adds no card, and no error
    // is shown for it.
    if (auto given = parse_color(text_color_input.text()))
        cards.child(contrast_card(app, "color-on-given", *given, *color, color_hex(*given) + " text"));
    result.child(gui::div()
                     .flex_col()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "How text reads on it (WCAG)"))
                     .child(std::move(cards))
                     .child(kit::text_field(window, "color-text", text_color_input)));
    column.child(std::move(result));
    return column;
}

}  // namespace utils
