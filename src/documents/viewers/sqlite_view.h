#pragma once

// A SQLite database as a read-only browser: its tables and views down the
// left, the rows of the one opened last in the table grid. Each listing and
// each table read runs in the background on a connection of its own; a
// newer request drops the result of the one before.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "documents/viewers/sqlite_browser.h"
#include "documents/viewers/table_grid.h"
#include "gui/element.h"
#include "gui/window.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace documents {

class SqliteView {
public:
    using Cx = runtime::Context<SqliteView>;

    struct Loading {};
    struct Failed {
        std::string message;
    };
    using Objects = std::variant<Loading, std::vector<DbObject>, Failed>;

    SqliteView(Cx& cx, std::filesystem::path path);
    gui::Element render(gui::Window& window, Cx& cx);

    // Lists the objects again; the open table is read again, or the first
    // one when it is gone.
    void load(Cx& cx);
    void open_table(std::string name, Cx& cx);

    const Objects& objects() const { return m_objects; }
    const std::optional<std::string>& selected() const { return m_selected; }
    const std::optional<std::string>& table_message() const { return m_table_message; }
    const runtime::Entity<TableGrid>& grid() const { return m_grid; }

private:
    void apply_objects(base::Result<std::vector<DbObject>> listed, Cx& cx);

    std::filesystem::path m_path;
    Objects m_objects;
    std::optional<std::string> m_selected;
    std::optional<std::string> m_table_message;
    runtime::Entity<TableGrid> m_grid;
    runtime::Task<void> m_listing;
    runtime::Task<void> m_reading;
};

}  // namespace documents
