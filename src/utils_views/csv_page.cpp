/*
 * Turns pasted delimited text into a typed state, a grid and a JSON text, and draws the page that
 * shows them. An edit, a paste, the clear button or the header switch leads to reparse, which
 * waits out the typing pause, reads on a background thread and hands the outcome to apply_reading.
 * That step fills the grid and the JSON editor together, so changing tabs needs no new reading.
 * Render then draws from the state left behind: nothing typed, a message, or row and column
 * counts. Work that comes back later reaches the page through a weak handle, because the page may
 * have closed meanwhile.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "kit/copy_button.h"
#include "kit/tabs.h"
#include "kit/theme.h"
#include "kit/toggles.h"
#include "utils_views/page_blocks.h"
#include "utils_views/pages.h"
#include "utils_views/table_pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// A burst of keystrokes is read once.
constexpr runtime::Duration typing_pause = std::chrono::milliseconds(120);

}  // namespace

GridTable new_grid_table(runtime::App& app) {
    return app.new_entity<documents::TableGrid>(
        [](documents::TableGrid::Cx& cx) { return documents::TableGrid(cx, documents::TableGridKind::Tools); });
}

// Works on its arguments alone and touches no page or editor, which is what lets reparse run it on
// a background thread. A failed reading passes its message through as the outcome.
CsvOutcome read_csv(const std::string& text, bool has_header) {
    TableReading reading = read_table(text, has_header);
    if (auto* message = std::get_if<std::string>(&reading)) return std::move(*message);
    TableText& table = std::get<TableText>(reading);
    // The JSON has to be built before the next statement moves the table away.
    std::string json = table_json_text(table.header, table.rows);
    return CsvRead{std::move(table), std::move(json)};
}

// Wording for the line beside the counts in render. Tabs, commas and semicolons get a word;
// another character is quoted as it is, so '|' shows as “|”.
std::string separator_name(char separator) {
    switch (separator) {
        case '\t':
            return "tabs";
        case ',':
            return "commas";
        case ';':
            return "semicolons";
        default:
            return fmt::format("\u201c{}\u201d", separator);
    }
}

Csv::Csv(UtilityContext context_, runtime::WeakEntity<Csv> self_, runtime::App& app)
    : context(std::move(context_)),
      input(new_editor_input("csv", "Paste CSV or TSV (a spreadsheet's cells paste as TSV)", app)),
      json_view(new_editor_input("json", "", app)),
      table(new_grid_table(app)),
      self(std::move(self_)) {
    // Registered in the body, once input and self hold their values, since both are passed on
    // here.
    input_changes = on_editor_change(input, self, app, &Csv::reparse);
}

// Has to run after a change to the text or to has_header, because it takes both as they are at the
// call.
void Csv::reparse(runtime::Context<Csv>& cx) {
    runtime::App& app = cx.app();
    std::string text = editor_text(input, app);
    // Text of nothing but white space counts as empty, so a stray newline gives the hint and not a
    // reading error.
    if (base::trim_unicode_space(text).empty()) {
        // Letting go of the held task keeps a reading of the earlier text from filling the page
        // again after it was emptied.
        reading = {};
        state = Empty{};
        table.update(
            app, [](documents::TableGrid& grid, documents::TableGrid::Cx& gcx) { grid.set_grid(Grid::empty(), gcx); });
        cx.notify();
        return;
    }
    // The new task takes the place of the one still waiting for an earlier keystroke. Text and
    // header flag are copied in, so the background job never reads the page while the user goes on
    // typing.
    reading = cx.spawn([text = std::move(text), header = has_header](runtime::WeakEntity<Csv> page,
                                                                     runtime::App& a) -> runtime::Task<void> {
        co_await a.timer(typing_pause);
        auto job = a.background().spawn([text, header] { return read_csv(text, header); });
        CsvOutcome outcome = co_await std::move(job);
        // Back from the background, the outcome is applied inside an update of the page, and is
        // dropped if the page is gone.
        page.update_if_live(a, [&](Csv& p, runtime::Context<Csv>& pcx) { p.apply_reading(std::move(outcome), pcx); });
    });
}

// On failure the state changes and the method returns early; render picks its branch by state, so
// the grid and the JSON editor stay out of sight until a reading succeeds.
void Csv::apply_reading(CsvOutcome outcome, runtime::Context<Csv>& cx) {
    runtime::App& app = cx.app();
    if (auto* message = std::get_if<std::string>(&outcome)) {
        state = NotRead{std::move(*message)};
        cx.notify();
        return;
    }
    CsvRead& read = std::get<CsvRead>(outcome);
    // Rows may be longer than the header, so the widest one decides. A header of 2 cells with rows
    // of 2 and 3 cells is reported as 3 columns.
    std::size_t columns = read.table.header.size();
    for (const auto& row : read.table.rows) columns = std::max(columns, row.size());
    // The state keeps counts and the separator, not the cells; those live in the grid.
    state = Read{read.table.rows.size(), columns, read.table.separator};
    table.update(app, [&](documents::TableGrid& grid, documents::TableGrid::Cx& gcx) {
        grid.set_grid(Grid::from_csv(read.table.header, read.table.rows), gcx);
    });
    set_editor_text(json_view, read.json, app);
    cx.notify();
}

void Csv::set_text(const std::string& text, runtime::Context<Csv>& cx) {
    set_editor_text(input, text, cx.app());
    reparse(cx);
}

gui::Element Csv::render(gui::Window& window, runtime::Context<Csv>& cx) {
    runtime::App& app = cx.app();
    kit::TabBar modes = modes_bar("utility-modes");
    modes.tabs = {{.id = "csv-mode-table", .label = "Table"}, {.id = "csv-mode-json", .label = "To JSON"}};
    modes.selected = mode == Mode::ToJson ? 1 : 0;
    // The handler can outlive this render call, so it holds its own copy of the weak handle and
    // not a reference to the page. Index 1 is the JSON tab, matching the order of the tabs above.
    // A notify is enough, as both views were filled by the same reading.
    modes.on_select = [self = self](std::size_t index, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [&](Csv& page, runtime::Context<Csv>& pcx) {
            page.mode = index == 1 ? Mode::ToJson : Mode::Table;
            pcx.notify();
        });
    };
    gui::Element header_switch = kit::switch_(window, "csv-header")
                                     .label("First row names the columns")
                                     .checked(has_header)
                                     .small()
                                     .on_change([self = self](bool on, gui::Window&, runtime::App& a) {
                                         self.update_if_live(a, [&](Csv& page, runtime::Context<Csv>& pcx) {
                                             // Set before reparse, which copies the flag into its
                                             // task. The first row moves between header and data,
                                             // so both the table and the JSON have to be made
                                             // again.
                                             page.has_header = on;
                                             page.reparse(pcx);
                                         });
                                     });
    gui::Element controls = gui::div()
                                .flex_row()
                                .items_center()
                                .gap(gui::rem(0.75f))
                                .child(std::move(header_switch))
                                .child(modes.render(window, app));

    const std::string text = editor_text(input, app);
    gui::Element page = gui::div().id("csv").flex_col().size_full().min_h(gui::px(0)).gap(gui::rem(0.5f));
    page.child(utility_page(app, context.id, std::move(controls)));
    page.child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.25f))
                   .child(field_label(app, "CSV").flex_1())
                   .child(paste_text_button(window, self, &Csv::set_text).build())
                   .child([&] {
                       kit::Button clear = icon_button(window, "utility-clear", "icons/eraser.svg", "Clear");
                       clear.disabled(text.empty());
                       clear.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
                           // Carries the editor handle out of the update below. It stays empty
                           // when the page is gone, and then no focus is set.
                           std::optional<runtime::Entity<editor::CodeEditor>> editor;
                           self.update_if_live(a, [&](Csv& p, runtime::Context<Csv>& pcx) {
                               p.set_text(std::string(), pcx);
                               editor = p.input;
                           });
                           // Outside the page's update: the input it leaves tells its page.
                           if (editor)
                               editor->update(a, [&](editor::CodeEditor& e, runtime::Context<editor::CodeEditor>&) {
                                   e.focus(w);
                               });
                       });
                       return clear.build();
                   }()));
    page.child(gui::div()
                   .id("csv-input")
                   .w_full()
                   .h(gui::fraction(0.3f))
                   .flex_none()
                   .child(gui::div().size_full().child(gui::view(input))));

    gui::Element status = gui::div().flex_1().min_w(gui::px(0));
    if (std::holds_alternative<Empty>(state)) {
        status.child(field_label(app, "Result"));
    } else if (std::holds_alternative<NotRead>(state)) {
        status.child(tone_badge(app, "Not read", Tone::Danger).id("csv-badge"));
    } else {
        const Read& read = std::get<Read>(state);
        status.child(
            gui::div()
                .flex_row()
                .items_center()
                .gap(gui::rem(0.5f))
                .child(tone_badge(app, fmt::format("{} rows · {} columns", read.rows, read.columns), Tone::Success)
                           .id("csv-badge"))
                .child(field_label(app, "separated by " + separator_name(read.separator)).id("csv-separator")));
    }
    gui::Element status_row = gui::div().flex_row().items_center().gap(gui::rem(0.25f)).child(std::move(status));
    if (mode == Mode::ToJson) {
        // Copied into the button's handler, so a click gives the JSON as it stood at this render.
        const std::string json = editor_text(json_view, app);
        status_row.child(kit::copy_button(window, "csv-copy-json")
                             .label("Copy")
                             .xsmall()
                             .disabled(json.empty())
                             .value([json](gui::Window&, runtime::App&) { return json; }));
    }
    page.child(std::move(status_row));

    gui::Element result = gui::div().id("csv-result").flex_col().flex_1().min_h(gui::px(0));
    if (std::holds_alternative<Empty>(state)) {
        result.child(bordered_box(app).size_full().child(empty_hint(app, "The rows show here as a table.")));
    } else if (const auto* failed = std::get_if<NotRead>(&state)) {
        result.gap(gui::rem(0.5f)).child(note_box(app, failed->message).id("csv-error"));
        // The banner is optional: it is added when suggestion_banner has something to offer for
        // this text.
        if (auto banner = suggestion_banner(window, app, text, context)) result.child(std::move(*banner));
    } else if (mode == Mode::Table) {
        result.child(gui::view(table));
    } else {
        result.child(gui::div().size_full().child(gui::view(json_view)));
    }
    page.child(std::move(result));
    return page;
}

}  // namespace utils
