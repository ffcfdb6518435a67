/*
 * Draws the pages for text, numbers and IP networks. Each page keeps its inputs and choices but no
 * results: render works those out again every time, so a change needs a redraw and nothing else.
 * The constructors tie the inputs to that redraw, while tabs, checkboxes and the order bar change
 * the page through its weak handle and then call notify. The body of a page holds a hint for empty
 * input, an error note where parsing can fail, or the results.
 */
#include <fmt/format.h>

#include <string>

#include "base/text.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "utils/ip_network.h"
#include "utils/number_bases.h"
#include "utils/text.h"
#include "utils/word_case.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// The arguments fill the braces in order, two for the address and three for the mask, so the hint
// shows a network with a dotted mask beside the slash form.
std::string network_placeholder() {
    return fmt::format("A network: 10.0.0.0/24, {}.{}.1.0 {}.{}.{}.0, fd00::/8, or one address", 192, 168, 255, 255,
                       255);
}

// Goes to hidden_char_rows along with the findings. The badge counts the whole vector and
// clean_copy gets the whole text, so neither depends on this number.
constexpr std::size_t listed_findings = 200;

// The scrolling column the three pages put their results in. The text and IP pages set a wider gap
// on what it returns; the number page keeps this one.
gui::Element body(std::string id) {
    return gui::div().id(std::move(id)).flex_col().w_full().gap(gui::rem(0.125f)).overflow_y_scroll();
}

// Used for the text both before and after sorting, so the two numbers shown follow the same rule
// for what a line is.
std::uint64_t line_count(std::string_view text) { return text_lines(text).size(); }

}  // namespace

TextTools::TextTools(UtilityContext context_, runtime::WeakEntity<TextTools> self_)
    : context(std::move(context_)),
      input(new_input("Text: a name to recase, a paragraph to count, lines to sort")),
      self(std::move(self_)) {
    // The member is passed, not the parameter: self_ has already been moved from.
    redraw_on_input(input, self);
}

// The paste and clear buttons get this method as a pointer, so its signature has to fit both
// helpers.
void TextTools::set_text(const std::string& text, runtime::Context<TextTools>& cx) {
    input.model().set_text(text);
    cx.notify();
}

gui::Element TextTools::render(gui::Window& window, runtime::Context<TextTools>& cx) {
    runtime::App& app = cx.app();
    // A reference into the input, meant for this one draw. The copy buttons run later and
    // therefore capture strings of their own.
    const std::string& text = input.text();
    kit::TabBar modes = modes_bar("utility-modes");
    modes.tabs = {{.id = "text-mode-cases", .label = "Cases"},
                  {.id = "text-mode-count", .label = "Count and find"},
                  {.id = "text-mode-lines", .label = "Lines"}};
    modes.selected = mode;
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](TextTools& page, runtime::Context<TextTools>& pcx) {
            // Keeps the mode within the three tabs. Render treats whatever is neither 0 nor 1 as
            // Lines, so a new tab needs a branch there and a higher limit here.
            page.mode = std::min<std::size_t>(index, 2);
            pcx.notify();
        });
    };
    kit::Button paste_button = paste_text_button(window, self, &TextTools::set_text);
    kit::Button clear_button = clear_text_button(window, self, text.empty(), &TextTools::set_text, &TextTools::input);
    gui::Element column = gui::div().id("text-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_input_page(window, app, context.id, modes));
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "Text").flex_1())
                     .child(paste_button.build())
                     .child(clear_button.build()));
    column.child(kit::text_area(window, "text-input", input));
    gui::Element result = body("text-body").gap(gui::rem(0.5f));
    // Tests for empty, not blank: a text of spaces alone still has characters to count and lines
    // to sort, unlike on the number and IP pages, where blank input gets the hint.
    if (text.empty()) {
        result.child(empty_hint(app, "Type or paste some text."));
    } else if (mode == 0) {
        std::vector<std::pair<std::string, std::string>> rows;
        // The values are moved out of the returned list, which lives until the loop ends and is
        // not read again.
        for (auto& [name, value] : case_styles(text)) rows.emplace_back(std::string(name), std::move(value));
        gui::Element list = gui::div().flex_col().w_full().gap(gui::rem(0.125f));
        for (gui::Element& row : labelled_rows(window, app, "case-", rows, 136)) list.child(std::move(row));
        result.child(std::move(list));
    } else if (mode == 1) {
        // Bytes and JavaScript length get tiles of their own because they part ways outside ASCII:
        // U+1F600 takes four bytes in UTF-8 but two UTF-16 units.
        const TextCounts counts = text_counts(text);
        result.child(gui::div()
                         .id("text-counts")
                         .flex_row()
                         .flex_wrap()
                         .gap(gui::rem(0.5f))
                         .child(count_tile(app, counts.characters, "characters"))
                         .child(count_tile(app, counts.words, "words"))
                         .child(count_tile(app, counts.lines, "lines"))
                         .child(count_tile(app, counts.bytes, "bytes (UTF-8)"))
                         .child(count_tile(app, counts.utf16_units, "length in JavaScript")));
        const std::vector<HiddenChar> hidden = hidden_characters(text);
        if (hidden.empty()) {
            result.child(tone_badge(app, "Nothing hidden: no invisible or look-alike characters", Tone::Success)
                             .id("text-hidden"));
        } else {
            // One finding reads "1 character you may not see", three read "3 characters you may
            // not see". The badge has the same id as the one for a clean text, so either state is
            // found under it. The cleaned text is made during the draw and kept by the button,
            // which copies what belongs to the text on screen.
            result.child(
                gui::div()
                    .flex_row()
                    .items_center()
                    .gap(gui::rem(0.5f))
                    .child(tone_badge(app,
                                      fmt::format("{} character{} you may not see", hidden.size(),
                                                  hidden.size() == 1 ? "" : "s"),
                                      Tone::Warning)
                               .id("text-hidden"))
                    .child(kit::copy_button(window, "text-copy-clean")
                               .label("Copy without them")
                               .xsmall()
                               .value([clean = clean_copy(text)](gui::Window&, runtime::App&) { return clean; })));
            gui::Element list = gui::div().flex_col().w_full().gap(gui::rem(0.125f));
            for (gui::Element& row : hidden_char_rows(window, app, hidden, listed_findings)) list.child(std::move(row));
            result.child(std::move(list));
        }
    } else {
        // Turns the stored byte back into the enum for the bar; sort_lines reads `lines` itself.
        // The handler below stores the enum's own number, so AToZ has to be 0 and ByLength 1, or
        // the bar would mark another choice than the one clicked.
        const LineOrder order = lines.order == 0   ? LineOrder::AToZ
                                : lines.order == 1 ? LineOrder::ByLength
                                                   : LineOrder::Keep;
        gui::Element options = gui::div().flex_row().flex_wrap().items_center().gap(gui::rem(0.75f));
        options.child(line_order_bar(order, [self = self](LineOrder chosen, gui::Window&, runtime::App& a) {
                          self.update_if_live(a, [&](TextTools& page, runtime::Context<TextTools>& pcx) {
                              page.lines.order = static_cast<std::uint8_t>(chosen);
                              pcx.notify();
                          });
                      }).render(window, app));
        struct Option {
            std::string_view id;
            std::string_view label;
            // A pointer to member lets one loop both read and set the four switches; a further
            // switch needs a bool in LineSortOptions and an entry in the table.
            bool LineSortOptions::*field;
        };
        constexpr Option checks[] = {{"text-unique", "Remove repeats", &LineSortOptions::remove_repeats},
                                     {"text-trim", "Trim", &LineSortOptions::trim},
                                     {"text-blank", "Drop blank lines", &LineSortOptions::drop_blank},
                                     {"text-reverse", "Reverse", &LineSortOptions::reverse}};
        // The handler copies the member pointer rather than holding `option`, because the table is
        // local to this draw and gone by the time a box is clicked.
        for (const Option& option : checks)
            options.child(
                option_checkbox(window, std::string(option.id), std::string(option.label), lines.*option.field,
                                [self = self, field = option.field](bool on, gui::Window&, runtime::App& a) {
                                    self.update_if_live(a, [&](TextTools& page, runtime::Context<TextTools>& pcx) {
                                        page.lines.*field = on;
                                        pcx.notify();
                                    });
                                }));
        result.child(std::move(options));
        // Sorted once per draw and used three times: for the count, the copy button and the box.
        // The button has its own test for empty, since a text that is not empty does not tell what
        // sort_lines leaves of it.
        const std::string sorted = sort_lines(text, lines);
        result.child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5f))
                .child(field_label(app, fmt::format("{} lines \u2192 {}", line_count(text), line_count(sorted)))
                           .id("text-line-counts")
                           .flex_1())
                .child(kit::copy_button(window, "text-copy-lines")
                           .label("Copy")
                           .xsmall()
                           .disabled(sorted.empty())
                           .value([sorted](gui::Window&, runtime::App&) { return sorted; })));
        result.child(bordered_box(app)
                         .id("text-lines")
                         .p(gui::rem(0.5f))
                         .overflow_y_scroll()
                         .selectable()
                         .whitespace_normal()
                         .font_family(kit::active_theme(app).mono_font_family)
                         .text_size(gui::rem(0.875f))
                         .child(sorted));
    }
    column.child(std::move(result));
    return column;
}

Numbers::Numbers(UtilityContext context_, runtime::WeakEntity<Numbers> self_)
    : context(std::move(context_)),
      input(new_line_input("A number: 255, 0xff, 0o377, 0b1111_1111, -12")),
      self(std::move(self_)) {
    redraw_on_input(input, self);
}

gui::Element Numbers::render(gui::Window& window, runtime::Context<Numbers>& cx) {
    runtime::App& app = cx.app();
    const std::string& text = input.text();
    gui::Element column = gui::div().id("numbers-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::nullopt));
    column.child(kit::text_field(window, "numbers-input", input));
    gui::Element result = body("numbers-body");
    if (base::is_blank(text)) {
        result.child(empty_hint(app, "Decimal, hex (0x or with a\u2013f), octal (0o) or binary (0b)."));
    } else if (auto value = parse_number(text); !value) {
        // Text that is no number may still suit another tool: the banner is optional and gets the
        // context, whose open_utility shows a tool with a given text.
        result.child(note_box(app, value.error().with_causes()).id("numbers-error"));
        if (auto banner = suggestion_banner(window, app, text, context)) result.child(std::move(*banner));
    } else {
        // `value` from the condition above is still in scope here and holds a number, as the
        // failed case took the branch before. Row ids are made from the labels, so the labels have
        // to differ.
        for (const NumberRow& row : number_rows(*value))
            result.child(Value::make("number-" + row.label, row.label, row.value).render(window, app));
    }
    column.child(std::move(result));
    return column;
}

Ip::Ip(UtilityContext context_, runtime::WeakEntity<Ip> self_)
    : context(std::move(context_)),
      network_input(new_line_input(network_placeholder())),
      address_input(new_line_input("Is this address in it? (optional)")),
      self(std::move(self_)) {
    redraw_on_input(network_input, self);
    // The verdict on the address is worked out in render too, so this input needs the redraw as
    // much as the network does.
    redraw_on_input(address_input, self);
}

gui::Element Ip::render(gui::Window& window, runtime::Context<Ip>& cx) {
    runtime::App& app = cx.app();
    const std::string& text = network_input.text();
    gui::Element column = gui::div().id("ip-page").flex_col().w_full().gap(gui::rem(0.5f));
    column.child(utility_page(app, context.id, std::nullopt));
    column.child(kit::text_field(window, "ip-network", network_input));
    gui::Element result = body("ip-body").gap(gui::rem(0.5f));
    if (base::is_blank(text)) {
        result.child(empty_hint(app, "Type a network to see its range, mask and size."));
    } else if (auto network = parse_network(text); !network) {
        result.child(note_box(app, network.error().with_causes()).id("ip-error"));
        if (auto banner = suggestion_banner(window, app, text, context)) result.child(std::move(*banner));
    } else {
        gui::Element rows = gui::div().flex_col().w_full().gap(gui::rem(0.125f));
        for (const NetworkRow& row : describe_network(*network)) {
            Value value = Value::make(fmt::format("ip-{}", row.label), std::string(row.label), row.value);
            value.label_width = 112;
            // The row is recognised by its label text: renaming "Kind" in describe_network would
            // turn that row to the mono font.
            value.mono = row.label != "Kind";
            rows.child(std::move(value).render(window, app));
        }
        result.child(std::move(rows));
        // The address field is drawn only under a valid network. Its text lives in the page, so it
        // is kept while the network is being retyped and comes back with the next valid one.
        result.child(gui::div().px(gui::rem(0.5f)).child(kit::text_field(window, "ip-address", address_input)));
        const std::string_view address = base::trim_unicode_space(address_input.text());
        // The address is optional: nothing but spaces gives no verdict rather than a warning.
        if (!address.empty()) {
            auto parsed = parse_address(address);
            // The failed parse is tested first, so `*parsed` is read only when there is an
            // address. Text that is no address gets a warning, which keeps it apart from an
            // address outside the network.
            gui::Element badge = !parsed ? tone_badge(app, "That is not an IP address", Tone::Warning)
                                 : network_contains(*network, *parsed)
                                     ? tone_badge(app, "It is in this network", Tone::Success)
                                     : tone_badge(app, "It is not in this network", Tone::Danger);
            result.child(gui::div().px(gui::rem(0.5f)).flex_row().child(std::move(badge).id("ip-verdict")));
        }
    }
    column.child(std::move(result));
    return column;
}

}  // namespace utils
