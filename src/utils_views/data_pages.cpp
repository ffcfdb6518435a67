/*
 * Draws two kinds of utility page and runs their work off the interface thread. One converts
 * structured text between formats, with editors, options and a located error; the other sends one
 * or two plain inputs and a mode to a named utility and shows the string it returns. Both follow
 * the same path: an input or option change calls recompute, which copies what the job needs, waits
 * out the typing pause, runs in the background and stores the outcome on the page through a weak
 * handle. Render reads that stored outcome and starts no conversion itself. A mode is held as an
 * index into a list, so the tabs and the work must use the same list in the same order.
 */
#include "utils_views/data_pages.h"

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/view.h"
#include "kit/copy_button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"

namespace utils {
namespace {

// Each recompute replaces the page's task and starts this wait afresh, so keys pressed 50 ms apart
// lead to one conversion, after the last of them.
constexpr runtime::Duration typing_pause = std::chrono::milliseconds(120);
// The page's two columns stand side by side from this dialog width.
constexpr float wide_from = 56 * 16;
// Counted in characters on each side of the error column. A long line is therefore shown as at
// most 48 characters, 24 before the column and 24 from it onward.
constexpr std::size_t excerpt_reach = 24;

using Mode = Formats::Mode;
// Row order is tab order, and the page stores the row's index as its mode. Name and conversion sit
// in one row so that a tab cannot drift from what it runs.
constexpr Mode json_modes[] = {{"Format", Conversion::format()},
                               {"Minify", Conversion::minify()},
                               {"To YAML", Conversion::to(DataFormat::Yaml)},
                               {"To TOML", Conversion::to(DataFormat::Toml)},
                               {"To CSV", Conversion::to_csv()}};
constexpr Mode yaml_modes[] = {{"Format", Conversion::format()},
                               {"To JSON", Conversion::to(DataFormat::Json)},
                               {"To TOML", Conversion::to(DataFormat::Toml)}};
constexpr Mode toml_modes[] = {{"Format", Conversion::format()},
                               {"To JSON", Conversion::to(DataFormat::Json)},
                               {"To YAML", Conversion::to(DataFormat::Yaml)}};
constexpr Mode xml_modes[] = {{"Format", Conversion::format()}, {"Minify", Conversion::minify()}};

// An id other than these three is treated as JSON.
DataFormat format_of(std::string_view id) {
    if (id == "xml") return DataFormat::Xml;
    if (id == "yaml") return DataFormat::Yaml;
    if (id == "toml") return DataFormat::Toml;
    return DataFormat::Json;
}

std::string_view language_of(DataFormat format) {
    switch (format) {
        case DataFormat::Yaml:
            return "yaml";
        case DataFormat::Toml:
            return "toml";
        case DataFormat::Xml:
            return "xml";
        default:
            return "json";
    }
}

std::string_view placeholder_of(DataFormat format) {
    switch (format) {
        case DataFormat::Yaml:
            return "Paste YAML: a compose file, a workflow, a Kubernetes manifest";
        case DataFormat::Toml:
            return "Paste TOML: Cargo.toml, pyproject.toml, a config";
        case DataFormat::Xml:
            return "Paste XML: a layout, a manifest, an SVG";
        default:
            return "Paste JSON: from a log, an API, a file. JSON kept in a string is read too.";
    }
}

gui::Element small_text(const runtime::App& app, std::string text, std::string_view color) {
    return gui::div().text_size(gui::rem(0.75f)).text_color(kit::color(app, color)).child(std::move(text));
}

// Builds up the error in three layers: the message, then the place if a line is known, then the
// excerpt if that line can be found in the input. Each layer can be absent without losing the ones
// before it.
gui::Element error_box(const runtime::App& app, const ConvertError& error, std::string_view input) {
    const QColor danger = kit::color(app, "danger.background");
    QColor tint = danger;
    // Scales the theme colour's own alpha, so a colour that is already half transparent at 0.5
    // ends at 0.04.
    tint.setAlphaF(tint.alphaF() * 0.08f);
    gui::Element box = gui::div()
                           .id("utility-error")
                           .flex_col()
                           .gap(gui::rem(0.25f))
                           .p(gui::rem(0.5f))
                           .rounded(gui::px(kit::active_theme(app).radius))
                           .bg(tint);
    box.child(
        gui::div().id("utility-error-message").text_size(gui::rem(0.875f)).text_color(danger).child(error.message));
    if (!error.line) return box;
    box.child(small_text(app,
                         error.column ? fmt::format("Line {}, column {}", *error.line, *error.column)
                                      : fmt::format("Line {}", *error.line),
                         "muted.foreground")
                  .id("utility-error-place"));
    // A line number beyond the end of the input gives no excerpt, and the box then ends with the
    // place.
    if (auto excerpt = error_excerpt(input, *error.line, error.column)) {
        const std::string& mono = kit::active_theme(app).mono_font_family;
        // The source line and the caret line share one font and size. The caret is placed by
        // counting spaces, which lines up because a monospaced space is as wide as a letter.
        const auto line = [&](std::string text) {
            return gui::div().font_family(mono).text_size(gui::rem(0.75f)).whitespace_nowrap().child(std::move(text));
        };
        box.child(
            gui::div()
                .id("utility-error-excerpt")
                .flex_col()
                .overflow_hidden()
                .child(line(std::move(excerpt->line)))
                .child(line(std::string(excerpt->caret, ' ') + "^").id("utility-error-caret").text_color(danger)));
    }
    return box;
}

gui::Element editor_fill(std::string id, const EditorInput& editor) {
    return gui::div().id(std::move(id)).flex_1().min_h(gui::rem(6)).w_full().child(gui::view(editor));
}

}  // namespace

// Cuts a window out of one input line and says how many spaces put a caret under the error. Lines
// and columns count from 1. For column 31 in a line of 40 characters, c0 is 30 and the window runs
// from 6 up to 40; the cut start adds an ellipsis, so the caret is 30 - 6 + 1 = 25. For column 25,
// c0 is 24, the window starts at 0, nothing is cut and the caret is 24.
std::optional<ErrorExcerpt> error_excerpt(std::string_view text, std::uint64_t line,
                                          std::optional<std::uint64_t> column) {
    if (line == 0) return std::nullopt;
    std::size_t start = 0;
    for (std::uint64_t n = 1; n < line; ++n) {
        const std::size_t feed = text.find('\n', start);
        if (feed == std::string_view::npos) return std::nullopt;
        start = feed + 1;
    }
    // On the last line find returns npos; npos - start is still a huge count, which substr trims
    // to the end of the text. When the text ends in a newline, start equals its size and the row
    // is empty, which substr allows.
    std::string_view row = text.substr(start, text.find('\n', start) - start);
    // With CRLF line ends the carriage return is still on the row, and would otherwise count as a
    // character and be shown.
    if (row.ends_with('\r')) row.remove_suffix(1);
    // A missing column and a column of 0 both point at the start of the line.
    const std::size_t c0 = column && *column > 0 ? static_cast<std::size_t>(*column - 1) : 0;
    // Measured in characters, not bytes, to match the caret's spaces: an é takes two bytes in
    // UTF-8 but moves the caret by one.
    const std::size_t length = base::utf8_char_count(row);
    // The comparison comes before the subtraction because these are unsigned: 10 - 24 would wrap
    // round to a huge number.
    const std::size_t from = std::min(c0 >= excerpt_reach ? c0 - excerpt_reach : 0, length);
    const std::size_t to = std::min(c0 + excerpt_reach, length);
    const std::string_view before = base::first_chars(row, from);
    // The size of before is in bytes, so substr resumes right where the skipped characters end and
    // does not split a multi-byte one.
    const std::string_view shown = base::first_chars(row.substr(before.size()), to > from ? to - from : 0);
    // At exactly 24 the window still starts at 0, so there is nothing hidden for an ellipsis to
    // mark.
    const bool cut = c0 > excerpt_reach;
    return ErrorExcerpt{.line = (cut ? "\u2026" : "") + std::string(shown), .caret = c0 - from + (cut ? 1 : 0)};
}

// Joins the parts that are known with a middle dot. For 12 values at depth 1 it starts "12 values
// · 1 level deep · " and ends with the size. A depth of 0 is left out, while the size, taken from
// the bytes of the converted text, is always there.
std::string converted_status(const Converted& converted) {
    std::string status;
    const auto part = [&](std::string text) {
        if (!status.empty()) status += " \u00b7 ";
        status += text;
    };
    if (converted.values) part(fmt::format("{} values", *converted.values));
    if (converted.depth && *converted.depth > 0)
        part(fmt::format("{} level{} deep", *converted.depth, *converted.depth == 1 ? "" : "s"));
    part(file_size_text(converted.text.size()));
    return status;
}

// The initializers read context.id after context_ has been moved from, so they depend on context
// being declared ahead of the editors and format: members are initialized in declaration order,
// whatever the order written here.
Formats::Formats(UtilityContext context_, runtime::WeakEntity<Formats> self_, runtime::App& app)
    : context(std::move(context_)),
      input_editor(new_editor_input(language_of(format_of(context.id)),
                                    std::string(placeholder_of(format_of(context.id))), app)),
      result_editor(new_editor_input(language_of(format_of(context.id)), "", app)),
      format(format_of(context.id)),
      self(std::move(self_)) {
    subscription = on_editor_change(input_editor, self, app, &Formats::recompute);
}

std::span<const Mode> Formats::modes() const {
    switch (format) {
        case DataFormat::Yaml:
            return yaml_modes;
        case DataFormat::Toml:
            return toml_modes;
        case DataFormat::Xml:
            return xml_modes;
        default:
            return json_modes;
    }
}

// The index is clamped, so one past the end picks the last entry: 4 against three modes gives
// entry 2. The subtraction relies on a list never being empty, which holds for the four tables
// above.
Conversion Formats::conversion() const {
    const std::span<const Mode> all = modes();
    return all[std::min(mode, all.size() - 1)].conversion;
}

std::string_view Formats::format_name() const {
    switch (format) {
        case DataFormat::Yaml:
            return "YAML";
        case DataFormat::Toml:
            return "TOML";
        case DataFormat::Xml:
            return "XML";
        default:
            return "JSON";
    }
}

// Runs after an edit, a mode change or an option change, and needs the new value stored first,
// because the task copies the fields as they are now. Until the job returns, render goes on
// showing the previous result.
void Formats::recompute(runtime::Context<Formats>& cx) {
    // The chosen mode and options show at once; the result follows.
    cx.notify();
    std::string text = editor_text(input_editor, cx.app());
    if (base::is_blank(text)) {
        // Drops a conversion still under way, which could otherwise put its result back after the
        // input was emptied.
        task = {};
        apply(std::monostate{}, cx);
        return;
    }
    // The job gets copies of the text, the conversion and the options. It runs on another thread
    // while the user may be changing them on the page.
    task = cx.spawn([text = std::move(text), from = format, conversion = conversion(), sort = sort_keys,
                     indent = indent](runtime::WeakEntity<Formats> page, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(typing_pause);
        auto job = app.background().spawn([=] { return convert_data(from, conversion, text, sort, indent); });
        std::expected<Converted, ConvertError> done = co_await std::move(job);
        // The two cases of the expected become the last two alternatives. The first, monostate, is
        // kept for blank input, where there is neither a result nor an error.
        std::variant<std::monostate, Converted, ConvertError> outcome;
        if (done)
            outcome = std::move(*done);
        else
            outcome = std::move(done.error());
        page.update_if_live(app, [&](Formats& p, runtime::Context<Formats>& pcx) { p.apply(std::move(outcome), pcx); });
    });
}

// The one place that stores a result, so the result editor's language and text change along with
// it.
void Formats::apply(std::variant<std::monostate, Converted, ConvertError> outcome, runtime::Context<Formats>& cx) {
    runtime::App& app = cx.app();
    const Conversion chosen = conversion();
    std::string_view language = language_of(format);
    // Format and Minify keep the input's language. The other kinds highlight as what they produce:
    // YAML input with To JSON gives "json".
    if (chosen.kind == Conversion::Kind::To)
        language = language_of(chosen.target);
    else if (chosen.kind == Conversion::Kind::ToCsv)
        language = "csv";
    const std::string language_name(language);
    result_editor.update(app, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>& ecx) {
        e.set_language(language_name, ecx);
    });
    // Points into outcome, so the editor has to be filled before outcome is moved into result
    // below. A failure or blank input has no converted text and empties the editor.
    const auto* converted = std::get_if<Converted>(&outcome);
    set_editor_text(result_editor, converted ? std::string_view(converted->text) : std::string_view(), app);
    result = std::move(outcome);
    cx.notify();
}

void Formats::set_text(const std::string& text, runtime::Context<Formats>& cx) {
    set_editor_text(input_editor, text, cx.app());
    recompute(cx);
}

gui::Element Formats::render(gui::Window& window, runtime::Context<Formats>& cx) {
    runtime::App& app = cx.app();
    const std::string input = editor_text(input_editor, app);
    const Conversion chosen = conversion();
    kit::TabBar modes_row = modes_bar("utility-modes");
    for (std::size_t i = 0; i < modes().size(); ++i)
        modes_row.tabs.push_back(
            kit::Tab{.id = fmt::format("utility-mode-{}", i), .label = std::string(modes()[i].name)});
    // Clamped in the same way as in conversion(), so the highlighted tab is the one whose
    // conversion runs.
    modes_row.selected = std::min(mode, modes().size() - 1);
    modes_row.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Formats& page, runtime::Context<Formats>& pcx) {
            page.mode = index;
            page.recompute(pcx);
        });
    };
    gui::Element column =
        gui::div().id("utility-formats").flex_col().w_full().h_full().min_h(gui::px(0)).gap(gui::rem(0.5f));
    column.child(utility_input_page(window, app, context.id, modes_row));

    // XML gets no option row, neither indentation nor key sorting.
    if (format != DataFormat::Xml) {
        gui::Element options = gui::div().id("utility-options").flex_row().items_center().gap(gui::rem(0.75f));
        // Indentation is offered when the output is laid-out JSON: To JSON from YAML or TOML, or
        // Format on JSON. Minify on JSON leaves it out, though Sort keys stays.
        const bool indented_json = (chosen.kind == Conversion::Kind::To && chosen.target == DataFormat::Json) ||
                                   (chosen.kind == Conversion::Kind::Format && format == DataFormat::Json);
        if (indented_json) {
            kit::TabBar bar = modes_bar("utility-indent");
            bar.tabs = {{.id = "utility-indent-2", .label = "2 spaces"},
                        {.id = "utility-indent-4", .label = "4 spaces"},
                        {.id = "utility-indent-tab", .label = "Tab"}};
            // The cast uses the enumerator's value as the tab index. It must stay 0, 1 and 2 for
            // two spaces, four spaces and tab, the same mapping that on_select spells out in
            // reverse.
            bar.selected = static_cast<std::size_t>(indent);
            bar.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
                self.update_if_live(a, [&](Formats& page, runtime::Context<Formats>& pcx) {
                    page.indent = index == 0   ? IndentChoice::TwoSpaces
                                  : index == 1 ? IndentChoice::FourSpaces
                                               : IndentChoice::Tab;
                    page.recompute(pcx);
                });
            };
            options.child(bar.render(window, app));
        }
        options.child(option_checkbox(window, "utility-sort-keys", "Sort keys", sort_keys,
                                      [self = self](bool checked, gui::Window&, runtime::App& a) {
                                          self.update_if_live(a, [&](Formats& page, runtime::Context<Formats>& pcx) {
                                              page.sort_keys = checked;
                                              page.recompute(pcx);
                                          });
                                      }));
        column.child(std::move(options));
    }

    kit::Button paste = paste_text_button(window, self, &Formats::set_text);
    kit::Button clear = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
    clear.disabled(input.empty());
    clear.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        // Filled inside the page's update and used after it. If the page is gone it stays empty
        // and the focus step is skipped.
        std::optional<EditorInput> editor;
        self.update_if_live(a, [&](Formats& page, runtime::Context<Formats>& pcx) {
            page.set_text(std::string(), pcx);
            editor = page.input_editor;
        });
        // Outside the page's update: the input it leaves tells its page.
        if (editor)
            editor->update(a, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>&) { e.focus(w); });
    });
    gui::Element input_column = gui::div().flex_col().flex_1().min_w(gui::px(0)).min_h(gui::px(0)).gap(gui::rem(0.25f));
    input_column.child(gui::div()
                           .flex_row()
                           .items_center()
                           .gap(gui::rem(0.25f))
                           .child(field_label(app, "Input").flex_1())
                           .child(std::move(paste).build())
                           .child(std::move(clear).build()));
    input_column.child(editor_fill("utility-input", input_editor));

    // Both point into result, which render does not change, and at most one is set. With neither
    // set, the page shows the neutral label and the hint.
    const auto* converted = std::get_if<Converted>(&result);
    const auto* failed = std::get_if<ConvertError>(&result);
    // Copied so that the copy button's handler does not depend on a result that a later conversion
    // replaces. It is empty on failure, which disables the button.
    const std::string result_text = converted ? converted->text : std::string();
    gui::Element verdict = gui::div().flex_1().min_w(gui::px(0)).flex_row().items_center().gap(gui::rem(0.5f));
    if (converted) {
        // Names the format of the input, since that is what was checked: JSON turned into YAML
        // reads "Valid JSON".
        verdict.child(tone_badge(app, fmt::format("Valid {}", format_name()), Tone::Success).id("utility-verdict"));
        verdict.child(small_text(app, converted_status(*converted), "muted.foreground")
                          .id("utility-status")
                          .min_w(gui::px(0))
                          .truncate());
    } else if (failed) {
        verdict.child(tone_badge(app, fmt::format("Not valid {}", format_name()), Tone::Danger).id("utility-verdict"));
    } else {
        verdict.child(field_label(app, "Result"));
    }
    gui::Element result_column =
        gui::div().flex_col().flex_1().min_w(gui::px(0)).min_h(gui::px(0)).gap(gui::rem(0.25f));
    result_column.child(gui::div()
                            .flex_row()
                            .items_center()
                            .h(gui::rem(1.5f))
                            .flex_none()
                            .gap(gui::rem(0.25f))
                            .child(std::move(verdict))
                            .child(kit::copy_button(window, "utility-copy")
                                       .label("Copy")
                                       .xsmall()
                                       .disabled(result_text.empty())
                                       .value([result_text](gui::Window&, runtime::App&) { return result_text; })));
    // A note can come with a successful conversion. It stands above the result and does not
    // replace it.
    if (converted && converted->note)
        result_column.child(small_text(app, *converted->note, "info.background").id("utility-note"));
    if (converted) {
        result_column.child(editor_fill("utility-result", result_editor));
    } else if (failed) {
        gui::Element shown = gui::div().flex_col().gap(gui::rem(0.5f));
        // Receives the whole input, because the excerpt is found by counting lines from its start.
        shown.child(error_box(app, *failed, input));
        if (auto banner = suggestion_banner(window, app, input, context)) shown.child(std::move(*banner));
        result_column.child(std::move(shown));
    } else {
        result_column.child(bordered_box(app)
                                .id("utility-empty")
                                .flex_1()
                                .min_h(gui::rem(6))
                                .child(empty_hint(app, "The result shows here as you type or paste.")));
    }

    gui::Element body = gui::div().id("utility-body").flex_1().min_h(gui::px(0)).w_full().gap(gui::rem(0.75f));
    // The threshold works out at 56 * 16 = 896: a dialog of that width puts input and result side
    // by side, a narrower one stacks them.
    if (dialog_size(window).width() >= wide_from)
        body.flex_row();
    else
        body.flex_col();
    body.child(std::move(input_column)).child(std::move(result_column));
    column.child(std::move(body));
    return column;
}

Plain::Plain(UtilityContext context_, runtime::WeakEntity<Plain> self_)
    : context(std::move(context_)),
      main_input(new_input(std::string(utility_by_id(context.id)->input))),
      second_input(new_input(std::string(utility_by_id(context.id)->second.value_or("")))),
      self(std::move(self_)) {
    // One handler serves both inputs, as recompute reads the two of them together. Events other
    // than a change of text are ignored, so they start no work.
    const auto changed = [self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& app) {
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(app, [](Plain& page, runtime::Context<Plain>& cx) { page.recompute(cx); });
    };
    main_input.on_event(changed);
    second_input.on_event(changed);
}

// Unlike the format page, this one has no shortcut for blank text: an empty input is sent to the
// utility like any other.
void Plain::recompute(runtime::Context<Plain>& cx) {
    cx.notify();
    const bool has_second = utility_by_id(context.id)->second.has_value();
    // A utility without a second field gets an empty string there. The request is filled before
    // the task starts, so text and mode belong to the same moment.
    UtilityRequest request{.text = main_input.text(), .second = has_second ? second_input.text() : "", .mode = mode};
    // The id becomes a string of its own, because the task may still be running once the page and
    // its context are gone.
    task = cx.spawn([id = std::string(context.id), request = std::move(request)](
                        runtime::WeakEntity<Plain> page, runtime::App& app) -> runtime::Task<void> {
        co_await app.timer(typing_pause);
        auto job = app.background().spawn([id, request] { return run_utility(id, request); });
        base::Result<std::string> output = co_await std::move(job);
        // The flag comes first: true marks the text as an error. Success and failure share one
        // text field, and the flag decides later whether it is coloured and whether it can be
        // copied.
        Outcome outcome = output ? Outcome{false, std::move(*output)} : Outcome{true, output.error().with_causes()};
        page.update_if_live(app, [&](Plain& p, runtime::Context<Plain>& pcx) {
            p.outcome = std::move(outcome);
            pcx.notify();
        });
    });
}

gui::Element Plain::render(gui::Window& window, runtime::Context<Plain>& cx) {
    runtime::App& app = cx.app();
    const UtilityEntry& row = *utility_by_id(context.id);
    gui::Element column =
        gui::div().id("utility-plain").flex_col().w_full().h_full().min_h(gui::px(0)).gap(gui::rem(0.5f));
    // With a single mode there is nothing to choose, so the page draws its heading without tabs.
    // The tab index goes into the request as the mode, which ties the tab order to the utility's
    // own list of modes.
    if (row.modes.size() >= 2) {
        kit::TabBar modes = modes_bar("utility-modes");
        for (std::size_t i = 0; i < row.modes.size(); ++i)
            modes.tabs.push_back(kit::Tab{.id = fmt::format("utility-mode-{}", i), .label = std::string(row.modes[i])});
        modes.selected = mode;
        modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
            self.update_if_live(a, [&](Plain& page, runtime::Context<Plain>& pcx) {
                page.mode = index;
                page.recompute(pcx);
            });
        };
        column.child(utility_input_page(window, app, context.id, modes));
    } else {
        column.child(utility_page(app, context.id, std::nullopt));
    }
    column.child(gui::div().h(gui::rem(6.875f)).flex_none().child(kit::text_area(window, "utility-input", main_input)));
    if (row.second)
        column.child(
            gui::div().h(gui::rem(4.375f)).flex_none().child(kit::text_area(window, "utility-second", second_input)));
    // Error text is not offered for copying: it leaves this string empty, and the button is
    // disabled.
    const std::string copied = outcome.is_error ? std::string() : outcome.shown_text;
    column.child(gui::div()
                     .flex_row()
                     .items_center()
                     .gap(gui::rem(0.25f))
                     .child(field_label(app, "Result").flex_1())
                     .child(kit::copy_button(window, "utility-copy")
                                .label("Copy")
                                .xsmall()
                                .disabled(copied.empty())
                                .value([copied](gui::Window&, runtime::App&) { return copied; })));
    gui::Element shown = gui::div()
                             .selectable()
                             .whitespace_normal()
                             .font_family(kit::active_theme(app).mono_font_family)
                             .text_size(gui::rem(0.75f))
                             .child(outcome.shown_text);
    // The error id and colour are set on failure alone; the element itself already holds the text
    // in both cases.
    if (outcome.is_error) shown.id("utility-error").text_color(tone_color(app, Tone::Danger));
    column.child(bordered_box(app)
                     .id("utility-output")
                     .flex_col()
                     .grow()
                     .min_h(gui::rem(4))
                     .overflow_y_scroll()
                     .p(gui::rem(0.5f))
                     .child(std::move(shown)));
    return column;
}

}  // namespace utils
