#pragma once

// The table tools' pages: CSV (pasted delimited text read 120 ms after the
// last change in the background, shown as a sortable grid or as JSON to
// copy) and the SQLite browser (a file opened read-only in the
// background, its tables and views, a query box and the rows). Both show
// their rows in the table tools' `documents::TableGrid`, which they give a
// whole new grid for new rows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "documents/viewers/table_grid.h"
#include "editor/code_editor.h"
#include "gui/input.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"
#include "utils/table/sqlite_reader.h"
#include "utils/table/table_text.h"
#include "utils_views/dialog.h"

namespace utils {

using GridTable = runtime::Entity<documents::TableGrid>;

// The tools' table over an empty grid.
GridTable new_grid_table(runtime::App& app);

// A reading of the CSV page: the table with its JSON text, or the message.
struct CsvRead {
    TableText table;
    std::string json;
};
using CsvOutcome = std::variant<CsvRead, std::string>;
// Reads and writes the JSON on copies, on the background executor.
CsvOutcome read_csv(const std::string& text, bool has_header);

// "tabs", "commas", "semicolons", or the character in curly quotes.
std::string separator_name(char separator);

class Csv {
public:
    enum class Mode : std::uint8_t { Table, ToJson };
    struct Read {
        std::size_t rows = 0;
        std::size_t columns = 0;
        char separator = ',';
    };
    struct NotRead {
        std::string message;
    };
    struct Empty {};
    using State = std::variant<Empty, Read, NotRead>;

    Csv(UtilityContext context, runtime::WeakEntity<Csv> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Csv>& cx);

    void reparse(runtime::Context<Csv>& cx);
    void apply_reading(CsvOutcome outcome, runtime::Context<Csv>& cx);
    void set_text(const std::string& text, runtime::Context<Csv>& cx);

    State state = Empty{};
    runtime::Task<void> reading;
    UtilityContext context;
    runtime::Entity<editor::CodeEditor> input;
    runtime::Entity<editor::CodeEditor> json_view;
    GridTable table;
    runtime::Subscription input_changes;
    Mode mode = Mode::Table;
    bool has_header = true;
    runtime::WeakEntity<Csv> self;
};

// What an open of the SQLite browser gives: the canonical path with the
// file's tables and views, or the error in its full form.
struct SqliteOpened {
    std::filesystem::path path;
    std::vector<sqlite::TableInfo> tables;
};
using SqliteOpen = std::variant<SqliteOpened, std::string>;
using SqliteQuery = std::variant<sqlite::QueryResult, std::string>;

// The SELECT of a picked table or view.
std::string pick_query(std::string_view name);

class Sqlite {
public:
    struct Rows {
        std::uint64_t count = 0;
        bool truncated = false;
    };
    // None, the rows of the last query, or why it did not run.
    using Outcome = std::variant<std::monostate, Rows, std::string>;
    using Catalogue = std::variant<std::vector<sqlite::TableInfo>, std::string>;

    Sqlite(UtilityContext context, runtime::WeakEntity<Sqlite> self, runtime::App& app);
    gui::Element render(gui::Window& window, runtime::Context<Sqlite>& cx);

    void open_input(runtime::Context<Sqlite>& cx);
    void open_finished(SqliteOpen result, runtime::Context<Sqlite>& cx);
    void open_path(const std::string& path, runtime::Context<Sqlite>& cx);
    void open_text(const std::string& text, runtime::Context<Sqlite>& cx);
    void choose_file(gui::Window& window, runtime::Context<Sqlite>& cx);
    void pick_table(const std::string& name, runtime::Context<Sqlite>& cx);
    void run(runtime::Context<Sqlite>& cx);
    void query_finished(SqliteQuery result, runtime::Context<Sqlite>& cx);

    UtilityContext context;
    gui::TextInput path_input;
    runtime::Entity<editor::CodeEditor> query_input;
    GridTable grid_table;
    std::optional<std::filesystem::path> db_path;
    Catalogue catalogue = std::vector<sqlite::TableInfo>{};
    std::optional<std::string> selected;
    Outcome outcome;
    bool running = false;
    runtime::Task<void> open_task;
    runtime::Task<void> query_task;
    runtime::WeakEntity<Sqlite> self;
};

}  // namespace utils
