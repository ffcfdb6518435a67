#include "documents/previews/table_preview.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/utf8.h"
#include "documents/previews/preview_message.h"
#include "gui/view.h"

namespace documents {

using runtime::App;
using runtime::Task;
using runtime::WeakEntity;
using Cx = TablePreview::Cx;

namespace {

// One pass over the content, a record at a time.
class RecordReader {
public:
    RecordReader(std::string_view content, char separator) : m_text(content), m_separator(separator) {
        if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3;
    }

    // False at the end; a record's bad field fails it.
    bool next(std::vector<std::string>& fields, std::optional<std::string>& error) {
        // Blank lines are no records.
        while (m_at < m_text.size() && (m_text[m_at] == '\n' || m_text[m_at] == '\r')) take_break();
        if (m_at >= m_text.size()) return false;
        const std::size_t record_start = m_at;
        const std::size_t record_line = m_line;
        fields.assign(1, std::string());
        bool quoted = false;
        bool ended = false;
        while (m_at < m_text.size() && !ended) {
            const char c = m_text[m_at];
            if (quoted) {
                if (c == '"' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '"') {
                    fields.back().push_back('"');
                    m_at += 2;
                    continue;
                }
                if (c == '"') {
                    quoted = false;
                } else {
                    if (c == '\n' || (c == '\r' && (m_at + 1 >= m_text.size() || m_text[m_at + 1] != '\n'))) ++m_line;
                    fields.back().push_back(c);
                }
                ++m_at;
            } else if (c == '"' && fields.back().empty()) {
                quoted = true;
                ++m_at;
            } else if (c == m_separator) {
                fields.emplace_back();
                ++m_at;
            } else if (c == '\n' || c == '\r') {
                take_break();
                ended = true;
            } else {
                fields.back().push_back(c);
                ++m_at;
            }
        }
        for (std::size_t f = 0; f < fields.size(); ++f) {
            if (const auto bad = base::invalid_utf8_at(fields[f])) {
                error = fmt::format(
                    "CSV parse error: record {} (line {}, field: {}, byte: {}): invalid utf-8: invalid UTF-8 in "
                    "field {} near byte index {}",
                    m_record, record_line, f, record_start, f, *bad);
                return false;
            }
        }
        ++m_record;
        return true;
    }

private:
    void take_break() {
        if (m_text[m_at] == '\r' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '\n') ++m_at;
        ++m_at;
        ++m_line;
    }

    std::string_view m_text;
    char m_separator;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_record = 0;
};

}  // namespace

base::Result<TableData> parse_delimited(std::string_view content, bool tab) {
    RecordReader reader(content, tab ? '\t' : ',');
    TableData table;
    std::vector<std::string> fields;
    std::optional<std::string> error;
    if (!reader.next(fields, error)) {
        if (error) return base::fail(*error);
        return table;
    }
    table.header = std::move(fields);
    std::size_t columns = table.header.size();
    while (reader.next(fields, error)) {
        columns = std::max(columns, fields.size());
        table.rows.push_back(std::move(fields));
    }
    if (error) return base::fail(*error);
    while (table.header.size() < columns) table.header.push_back(fmt::format("Column {}", table.header.size() + 1));
    return table;
}

TablePreview::TablePreview(Cx& cx, bool tab)
    : m_tab(tab), m_grid(cx.app().new_entity<TableGrid>([](TableGrid::Cx& gcx) { return TableGrid(gcx); })) {}

void TablePreview::set_text(std::shared_ptr<const std::string> content, Cx& cx) {
    if (!content) return;
    m_loading =
        cx.spawn([content = std::move(content), tab = m_tab](WeakEntity<TablePreview> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([content, tab] { return parse_delimited(*content, tab); });
            base::Result<TableData> parsed = co_await std::move(job);
            weak.update_if_live(app, [&](TablePreview& v, Cx& cx) {
                if (parsed) {
                    v.m_error.reset();
                    v.m_grid.update(cx.app(), [&](TableGrid& grid, TableGrid::Cx& gcx) {
                        grid.set_table(std::move(*parsed), std::nullopt, gcx);
                    });
                } else {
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
