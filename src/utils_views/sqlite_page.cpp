/*
 * Lets the user browse a SQLite file: a path goes in, the file's tables and views come back, and a
 * picked table or a typed query fills a grid of rows. Control runs in two rounds, open_input to
 * open_finished and run to query_finished; the first half of each starts background work and the
 * second stores its result on the page. Opening leads into querying, because open_finished picks
 * the first table when nothing is selected yet. The drawing functions below read the page's
 * catalogue, outcome and running flag and change nothing themselves. Their handlers hold weak
 * handles, so a click or a late result for a closed page does nothing.
 */
#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "gui/prompt_start.h"
#include "gui/services.h"
#include "kit/button.h"
#include "kit/text_field.h"
#include "kit/theme.h"
#include "ui/shortcut_label.h"
#include "utils/table/sqlite_reader.h"
#include "utils_views/page_blocks.h"
#include "utils_views/table_pages.h"
#include "utils_views/tool_pages.h"

namespace utils {

namespace {

// Typing a path opens only the text that stands once typing pauses.
constexpr runtime::Duration open_pause = std::chrono::milliseconds(200);

using Cx = runtime::Context<Sqlite>;

// Swaps the table's whole grid for the given one. The grid is taken by value and moved in, so the
// callers here hand over a freshly built grid without a copy of its rows.
void put_grid(const GridTable& table, Grid grid, runtime::App& app) {
    table.update(app,
                 [&](documents::TableGrid& g, documents::TableGrid::Cx& gcx) { g.set_grid(std::move(grid), gcx); });
}

// Runs on the background executor, so it works from the text alone and touches no page state. A
// failure of either step comes back as the string side of SqliteOpen. On success the resolved path
// travels with the tables, and later queries use that path rather than what was typed.
SqliteOpen open_job(const std::string& text) {
    auto path = sqlite::resolve_path(text);
    if (!path) return path.error().with_causes();
    auto tables = sqlite::list_tables(*path);
    if (!tables) return tables.error().with_causes();
    return SqliteOpened{std::move(*path), std::move(*tables)};
}

// One "name type" line a column, with the line break put before each column but the first. Columns
// id INTEGER and name TEXT give "id INTEGER\nname TEXT"; no columns give an empty tip.
std::string columns_tip(const sqlite::TableInfo& info) {
    std::string tip;
    for (const auto& [name, type] : info.columns) {
        if (!tip.empty()) tip += '\n';
        tip += name + " " + type;
    }
    return tip;
}

}  // namespace

std::string pick_query(std::string_view name) {
    std::string quoted;
    for (const char c : name) {
        // SQL writes a double quote inside a quoted name as two. The name a"b becomes "a""b"; with
        // a single quote the name would end after the a and the rest would be read as SQL.
        if (c == '"') quoted += '"';
        quoted += c;
    }
    // No LIMIT: the reader holds 200 rows and steps to a 201st only to
    // tell that there are more.
    return fmt::format("SELECT * FROM \"{}\"", quoted);
}

Sqlite::Sqlite(UtilityContext context_, runtime::WeakEntity<Sqlite> self_, runtime::App& app)
    : context(std::move(context_)),
      path_input(new_line_input("The path of a .db, .sqlite or .sqlite3 file, or drop one here")),
      query_input(new_editor_input("sql", "SELECT … (read only)", app)),
      grid_table(new_grid_table(app)),
      self(std::move(self_)) {
    path_input.on_event([self = self](gui::TextInputEvent event, const std::string&, gui::Window&, runtime::App& a) {
        // Other events of the input, whatever they are, must not start a new opening.
        if (event != gui::TextInputEvent::Changed) return;
        self.update_if_live(a, [](Sqlite& page, Cx& cx) {
            // The choice belonged to the former file. open_finished picks a first table only while
            // nothing is selected, so a kept name would leave the new file without its first
            // query.
            page.selected.reset();
            page.open_input(cx);
        });
    });
}

void Sqlite::open_input(Cx& cx) {
    std::string text = path_input.text();
    // A blank path is an empty page rather than an error. The waiting opening is dropped first so
    // that its result cannot fill the page again, and the catalogue becomes an empty list so that
    // render shows the hint and not an error note.
    if (base::trim_unicode_space(text).empty()) {
        open_task = {};
        db_path.reset();
        catalogue = std::vector<sqlite::TableInfo>{};
        cx.notify();
        return;
    }
    // Assigning the task replaces the one before it, which is how a burst of keystrokes ends in a
    // single opening. The task waits out the pause, reads the file in the background, then comes
    // back to the page through a weak handle.
    open_task =
        cx.spawn([text = std::move(text)](runtime::WeakEntity<Sqlite> page, runtime::App& a) -> runtime::Task<void> {
            co_await a.timer(open_pause);
            // The job gets its own copy of the text, as it runs apart from this coroutine and must
            // not point into its frame.
            auto job = a.background().spawn([text] { return open_job(text); });
            SqliteOpen result = co_await std::move(job);
            page.update_if_live(a, [&](Sqlite& p, Cx& pcx) { p.open_finished(std::move(result), pcx); });
        });
}

void Sqlite::open_finished(SqliteOpen result, Cx& cx) {
    if (auto* error = std::get_if<std::string>(&result)) {
        // Without a path, run returns at once, so a failed opening cannot be queried. The message
        // takes the place of the table list, and render tests for it first.
        db_path.reset();
        catalogue = std::move(*error);
        cx.notify();
        return;
    }
    SqliteOpened& opened = std::get<SqliteOpened>(result);
    // The name is copied, not pointed to, because the tables are moved into the catalogue before
    // it is used. The first entry that is no view wins; a file with views alone picks nothing and
    // waits for a click.
    std::optional<std::string> first_table;
    for (const sqlite::TableInfo& info : opened.tables)
        if (!info.is_view) {
            first_table = info.name;
            break;
        }
    // The path has to stand before pick_table, which ends in run, and run does nothing without
    // one.
    db_path = std::move(opened.path);
    catalogue = std::move(opened.tables);
    if (first_table && !selected) pick_table(*first_table, cx);
    cx.notify();
}

// The road for a dropped, chosen or handed-in file. It clears the old rows and outcome so that
// they do not stand beside the new file's name, and sets the input before open_input, which reads
// its text from there.
void Sqlite::open_path(const std::string& path, Cx& cx) {
    selected.reset();
    outcome = std::monostate{};
    put_grid(grid_table, Grid::empty(), cx.app());
    path_input.model().set_text(path);
    open_input(cx);
}

void Sqlite::open_text(const std::string& text, Cx& cx) { open_path(std::string(base::trim_unicode_space(text)), cx); }

// Starts the prompt in the folder of the path now in the input: /data/a.db starts it in /data. The
// answer arrives later, by which time the page may be gone, hence the weak handle.
void Sqlite::choose_file(gui::Window&, Cx& cx) {
    gui::services(cx.app()).paths->prompt(
        {.files = true,
         .folders = false,
         .multiple = false,
         .confirm_label = "Open",
         .start_folder = gui::prompt_start_folder(
             {std::filesystem::path(std::string(base::trim_unicode_space(path_input.text()))).parent_path()})},
        [self = self, app = &cx.app()](std::optional<std::vector<QString>> chosen) {
            // A dismissed prompt gives no list; the page then stays as it was.
            if (!chosen || chosen->empty()) return;
            const std::string path = base::lossy_utf8(chosen->front().toStdString());
            self.update_if_live(*app, [&](Sqlite& page, Cx& pcx) { page.open_path(path, pcx); });
        });
}

// Replaces whatever the editor held. The order matters, as run takes its SQL back from the editor
// and not from the name.
void Sqlite::pick_table(const std::string& name, Cx& cx) {
    selected = name;
    set_editor_text(query_input, pick_query(name), cx.app());
    run(cx);
}

// The one way to query, shared by picking a table, the Run button and Ctrl+Enter. Without an open
// file or with blank SQL it returns before running is set, so the status cannot stick at its
// running text.
void Sqlite::run(Cx& cx) {
    if (!db_path) return;
    std::string sql = editor_text(query_input, cx.app());
    if (base::trim_unicode_space(sql).empty()) return;
    running = true;
    cx.notify();
    // Path and SQL are taken by value: the page may open another file or the user may edit the
    // query while this one is at work.
    query_task = cx.spawn([path = *db_path, sql = std::move(sql)](runtime::WeakEntity<Sqlite> page,
                                                                  runtime::App& a) -> runtime::Task<void> {
        auto job = a.background().spawn([path, sql]() -> SqliteQuery {
            auto result = sqlite::query(path, sql);
            if (!result) return result.error().with_causes();
            return std::move(*result);
        });
        SqliteQuery result = co_await std::move(job);
        page.update_if_live(a, [&](Sqlite& p, Cx& pcx) { p.query_finished(std::move(result), pcx); });
    });
}

// Ends what run began. An error leaves the old rows in the grid, but they are not seen, since
// query_results draws the grid only for an outcome of Rows.
void Sqlite::query_finished(SqliteQuery result, Cx& cx) {
    running = false;
    if (auto* error = std::get_if<std::string>(&result)) {
        outcome = std::move(*error);
    } else {
        sqlite::QueryResult& rows = std::get<sqlite::QueryResult>(result);
        // The count and the truncated flag are read before the next line moves the rows into the
        // grid. A cut-off result of 200 rows is kept as 200 and true, and its badge reads "The
        // first 200 rows".
        outcome = Rows{rows.rows.size(), rows.truncated};
        put_grid(grid_table, Grid::from_query(std::move(rows)), cx.app());
    }
    cx.notify();
}

namespace {

gui::Element table_entry(const Sqlite& page, const sqlite::TableInfo& info, runtime::App& app) {
    gui::Element entry =
        gui::div()
            .id("sqlite-table-" + info.name)
            .flex_row()
            .items_center()
            .gap(gui::rem(0.5f))
            .py(gui::rem(0.25f))
            .px(gui::rem(0.5f))
            .rounded(gui::px(kit::active_theme(app).radius))
            .text_size(gui::rem(0.875f))
            .cursor_pointer()
            .tooltip(columns_tip(info))
            .on_click([self = page.self, name = info.name](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
                self.update_if_live(a, [&](Sqlite& p, Cx& pcx) { p.pick_table(name, pcx); });
            })
            .child(gui::div().grow(1).shrink(1).basis(gui::px(0)).min_w(gui::px(0)).truncate().child(info.name));
    // The selected entry keeps its own background under the pointer; the hover colour goes to the
    // others.
    if (page.selected == info.name)
        entry.bg(kit::color(app, "list.active.background"));
    else
        entry.hover(gui::PaintStyle().bg(kit::color(app, "list.hover.background")));
    if (info.has_count)
        entry.child(gui::div()
                        .flex_none()
                        .text_size(gui::rem(0.75f))
                        .text_color(kit::color(app, "muted.foreground"))
                        .child(fmt::format("{}", info.count)));
    return entry;
}

// The tables, then the views, of the open file.
gui::Element table_list(const Sqlite& page, const std::vector<sqlite::TableInfo>& tables, runtime::App& app) {
    gui::Element list = gui::div()
                            .id("sqlite-tables")
                            .flex_col()
                            .w(gui::rem(11))
                            .h_full()
                            .flex_none()
                            .overflow_y_scroll()
                            .pr(gui::rem(0.5f))
                            .border_r(1)
                            .border_color(kit::color(app, "border"));
    bool any = false;
    // Two passes over one list give the order whatever order the file has: a view v followed by a
    // table t is shown as Tables, t, Views, v. A heading is added with the first entry of its
    // kind, so a kind without entries has none.
    for (const bool views : {false, true}) {
        bool heading = false;
        for (const sqlite::TableInfo& info : tables) {
            if (info.is_view != views) continue;
            if (!heading) {
                list.child(field_label(app, views ? "Views" : "Tables").px(gui::rem(0.5f)).pt(gui::rem(0.25f)));
                heading = any = true;
            }
            list.child(table_entry(page, info, app));
        }
    }
    if (!any) list.child(empty_hint(app, "No tables."));
    return list;
}

gui::Element query_status(const Sqlite& page, runtime::App& app) {
    gui::Element status = gui::div().grow(1).shrink(1).basis(gui::px(0)).min_w(gui::px(0)).id("sqlite-status");
    // Tested before the outcome, which still holds the previous query's result while a new one
    // runs.
    if (page.running) {
        status.child(field_label(app, "Running…"));
    } else if (std::holds_alternative<std::monostate>(page.outcome)) {
        status.child(field_label(app, "Rows"));
    } else if (const auto* rows = std::get_if<Sqlite::Rows>(&page.outcome)) {
        status.child(tone_badge(
            app, rows->truncated ? fmt::format("The first {} rows", rows->count) : fmt::format("{} rows", rows->count),
            Tone::Success));
    } else {
        status.child(tone_badge(app, "The query did not run", Tone::Danger));
    }
    return status;
}

// Does not look at running, so the last rows or error stay in view until the next result replaces
// them.
gui::Element query_results(const Sqlite& page, runtime::App& app) {
    gui::Element results = gui::div().id("sqlite-results").grow(1).shrink(1).basis(gui::px(0)).min_h(gui::px(0));
    if (std::holds_alternative<std::monostate>(page.outcome))
        results.child(bordered_box(app).size_full().child(empty_hint(
            app,
            fmt::format("Pick a table, or write a query and press Run ({}).", ui::shortcut_label("secondary-enter")))));
    else if (std::holds_alternative<Sqlite::Rows>(page.outcome))
        results.child(gui::view(page.grid_table));
    else
        results.child(note_box(app, std::get<std::string>(page.outcome)).id("sqlite-query-error"));
    return results;
}

// The query's editor, its status with the Run button, and its rows.
gui::Element query_column(const Sqlite& page, gui::Window& window, runtime::App& app) {
    kit::Button run_button(window, "sqlite-run");
    run_button.label("Run").icon("icons/play.svg").primary().xsmall();
    run_button.on_click([self = page.self](const gui::ClickEvent&, gui::Window&, runtime::App& a) {
        self.update_if_live(a, [](Sqlite& p, Cx& pcx) { p.run(pcx); });
    });
    gui::Element editor =
        editor_box("sqlite-query", page.query_input, gui::rem(5.5f))
            .capture_key_down([self = page.self](gui::KeyDownEvent& event, gui::Window&, runtime::App& a) {
                // Ctrl+Enter runs the query; plain Enter stays a line break.
                if (event.keystroke().to_string() != "ctrl-enter") return;
                // The press is taken while it is still on its way to the editor and stopped here,
                // or the editor could act on it as well.
                event.stop_propagation();
                self.update_if_live(a, [](Sqlite& p, Cx& pcx) { p.run(pcx); });
            });
    return gui::div()
        .flex_col()
        .grow(1)
        .shrink(1)
        .basis(gui::px(0))
        .min_w(gui::px(0))
        .h_full()
        .gap(gui::rem(0.5f))
        .child(std::move(editor))
        .child(gui::div()
                   .flex_row()
                   .items_center()
                   .gap(gui::rem(0.5f))
                   .flex_none()
                   .child(query_status(page, app))
                   .child(run_button.build()))
        .child(query_results(page, app));
}

}  // namespace

gui::Element Sqlite::render(gui::Window& window, Cx& cx) {
    runtime::App& app = cx.app();
    kit::Button choose = icon_button(window, "sqlite-choose", "icons/folder-open.svg", "Choose…");
    choose.on_click([self = self](const gui::ClickEvent&, gui::Window& w, runtime::App& a) {
        self.update_if_live(a, [&](Sqlite& page, Cx& pcx) { page.choose_file(w, pcx); });
    });
    gui::Element file_row = gui::div()
                                .flex_row()
                                .items_center()
                                .gap(gui::rem(0.5f))
                                .flex_none()
                                .child(gui::div()
                                           .grow(1)
                                           .shrink(1)
                                           .basis(gui::px(0))
                                           .min_w(gui::px(0))
                                           .child(kit::text_field(window, "sqlite-path", path_input)))
                                .child(choose.build());

    gui::Element body = gui::div().grow(1).shrink(1).basis(gui::px(0)).min_h(gui::px(0));
    // The error comes first because a failed opening also has no path and would otherwise show the
    // hint. It also makes the std::get below hold: past this test the catalogue is the list.
    if (const auto* failed = std::get_if<std::string>(&catalogue)) {
        body.child(note_box(app, *failed).id("sqlite-error"));
    } else if (!db_path) {
        body.child(bordered_box(app).size_full().child(empty_hint(
            app, "Choose a SQLite file, or drop one here. It is opened read-only: nothing in it can change.")));
    } else {
        body.child(gui::div()
                       .flex_row()
                       .size_full()
                       .items_start()
                       .gap(gui::rem(0.75f))
                       .child(table_list(*this, std::get<std::vector<sqlite::TableInfo>>(catalogue), app))
                       .child(query_column(*this, window, app)));
    }

    return gui::div()
        .id("sqlite")
        .flex_col()
        .size_full()
        .min_h(gui::px(0))
        .gap(gui::rem(0.5f))
        .on_drop_paths([self = self](const std::vector<QString>& paths, gui::Window&, runtime::App& a) {
            // Of several dropped files the first is opened.
            if (paths.empty()) return;
            const std::string path = base::lossy_utf8(paths.front().toStdString());
            self.update_if_live(a, [&](Sqlite& page, Cx& pcx) { page.open_path(path, pcx); });
        })
        .child(utility_page(app, context.id, gui::div()))
        .child(std::move(file_row))
        .child(std::move(body));
}

}  // namespace utils
