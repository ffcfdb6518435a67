/*
 * Turns comma- or tab-separated text into a table and shows it in a grid. `set_text` parses on a
 * background thread and hands the result to the one grid entity made in the constructor, so a new
 * text updates that grid rather than replacing it. A parse error is kept beside the grid and takes
 * its place in `render` until a later text parses.
 */
#include "documents/previews/table_preview.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "documents/previews/preview_message.h"
#include "gui/view.h"
#include "preview/csv_records.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = TablePreview::Cx;

namespace {

// The shared reader's records, each field checked for valid UTF-8.
class RecordReader {
public:
    RecordReader(std::string_view content, char separator) : m_records(content, separator) {}

    // False at the end; a record's bad field fails it.
    bool next(std::vector<std::string>& fields, std::optional<std::string>& error) {
        // False with `error` untouched is the plain end of the text; the caller tells the two
        // apart by looking at `error` afterwards.
        if (!m_records.next(fields)) return false;
        for (std::size_t f = 0; f < fields.size(); ++f) {
            // `bad` counts bytes within the field, whereas the record's start in the message comes
            // from the reader.
            if (const auto bad = base::invalid_utf8_at(fields[f])) {
                error = fmt::format(
                    "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in "
                    "field {} near byte index {}",
                    m_records.record_number(), m_records.record_line(), f, m_records.record_start(), f, *bad);
                return false;
            }
        }
        return true;
    }

private:
    preview::CsvRecords m_records;
};

}  // namespace

base::Result<DelimitedTable> parse_delimited(std::string_view content, bool tab) {
    RecordReader reader(content, tab ? '\t' : ',');
    DelimitedTable out;
    TableData& table = out.table;
    std::vector<std::string> fields;
    std::optional<std::string> error;
    // Runs on each record before its strings are moved out, the header included, so the count
    // covers every cell of the table.
    auto cut = [&](std::vector<std::string>& record) {
        for (std::string& field : record)
            if (cut_cell_text(field)) ++out.cut_cells;
    };
    // A text without any record is an empty table, not an error.
    if (!reader.next(fields, error)) {
        if (error) return base::fail(*error);
        return out;
    }
    cut(fields);
    table.header = std::move(fields);
    // Tracks the widest record. With a header of two names and a row of four fields, the header
    // gains "Column 3" and "Column 4" at the end; short rows are not filled up.
    std::size_t columns = table.header.size();
    while (reader.next(fields, error)) {
        cut(fields);
        columns = std::max(columns, fields.size());
        table.rows.emplace_back(std::make_move_iterator(fields.begin()), std::make_move_iterator(fields.end()));
        // The row has taken the strings by move; clearing drops the emptied ones before the next
        // record is read.
        fields.clear();
    }
    // The loop ends the same way at the end of the text and at a bad field, and a bad field
    // discards the rows read so far.
    if (error) return base::fail(*error);
    while (table.header.size() < columns) table.header.push_back(fmt::format("Column {}", table.header.size() + 1));
    return out;
}

// The wording follows the count: 1 gives "1 cell runs past … it shows", 3 gives "3 cells run past
// … they show".
std::optional<std::string> cut_cells_note(std::size_t cut_cells) {
    if (cut_cells == 0) return std::nullopt;
    return fmt::format("{} {} past {} KB: {} the first {} KB, the source has the whole text", cut_cells,
                       cut_cells == 1 ? "cell runs" : "cells run", cell_text_limit / 1024,
                       cut_cells == 1 ? "it shows" : "they show", cell_text_limit / 1024);
}

TablePreview::TablePreview(Cx& cx, bool tab)
    : m_tab(tab), m_grid(cx.app().new_entity<TableGrid>([](TableGrid::Cx& gcx) { return TableGrid(gcx); })) {}

void TablePreview::set_text(std::shared_ptr<const std::string> content, Cx& cx) {
    if (!content) return;
    // The closure shares ownership of the text because `parse_delimited` only views it. Storing
    // the task replaces an earlier one, and `loading` reads its state.
    m_loading =
        cx.spawn([content = std::move(content), tab = m_tab](WeakEntity<TablePreview> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([content, tab] { return parse_delimited(*content, tab); });
            base::Result<DelimitedTable> parsed = co_await std::move(job);
            weak.update_if_live(app, [&](TablePreview& v, Cx& cx) {
                if (parsed) {
                    v.m_error.reset();
                    v.m_grid.update(cx.app(), [&](TableGrid& grid, TableGrid::Cx& gcx) {
                        grid.set_table(std::move(parsed->table), cut_cells_note(parsed->cut_cells), gcx);
                    });
                } else {
                    // The grid is not touched, so its last good table is still there when a later
                    // text clears the error.
                    v.m_error = parsed.error().with_causes();
                }
                cx.notify();
            });
        });
}

gui::Element TablePreview::render(gui::Window&, Cx& cx) {
    if (m_error) return centered_message(cx.app(), "table-message", "Not a valid table: " + *m_error);
    return gui::div().id("table-preview").size_full().min_h(gui::px(0)).child(gui::view(m_grid));
}

}  // namespace documents
