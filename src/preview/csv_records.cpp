/*
 * Reads in one pass driven by the caller: each call resumes at the byte where the last one
 * stopped, skips line breaks, then gathers fields until an unquoted break or the end of the text.
 * The byte position and the line count advance together, and the record's start is copied from
 * both before its first field is read. The text is viewed, not copied, so it must outlive the
 * reader.
 */
#include "preview/csv_records.h"

namespace preview {

CsvRecords::CsvRecords(std::string_view text, char separator) : m_text(text), m_separator(separator) {
    if (m_text.starts_with("\xEF\xBB\xBF")) m_at = 3;
}

bool CsvRecords::next(std::vector<std::string>& fields) {
    while (m_at < m_text.size() && (m_text[m_at] == '\n' || m_text[m_at] == '\r')) take_break();
    // Returning here leaves `fields` as the caller passed it.
    if (m_at >= m_text.size()) return false;
    m_record_start = m_at;
    m_record_line = m_line;
    fields.assign(1, std::string());
    bool quoted = false;
    // A field's start is where a quote may open it.
    bool at_field_start = true;
    // A quote still open at the end of the text closes there, and the record is returned.
    while (m_at < m_text.size()) {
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
                // A carriage return before a line feed is not counted, so the pair adds one line.
                if (c == '\n' || (c == '\r' && (m_at + 1 >= m_text.size() || m_text[m_at + 1] != '\n'))) ++m_line;
                fields.back().push_back(c);
            }
            ++m_at;
            continue;
        }
        if (c == '"' && at_field_start) {
            quoted = true;
            at_field_start = false;
            ++m_at;
        } else if (c == m_separator) {
            // Added at the separator itself, so `a,` gives two fields, the second empty.
            fields.emplace_back();
            at_field_start = true;
            ++m_at;
        } else if (c == '\n' || c == '\r') {
            take_break();
            break;
        } else {
            // A run of ordinary bytes is taken at once.
            std::size_t end = m_at + 1;
            while (end < m_text.size() && m_text[end] != m_separator && m_text[end] != '\n' && m_text[end] != '\r' &&
                   m_text[end] != '"')
                ++end;
            // A quote after the field's start is text, so it is taken too.
            if (end < m_text.size() && m_text[end] == '"') ++end;
            fields.back().append(m_text.data() + m_at, end - m_at);
            at_field_start = false;
            m_at = end;
        }
    }
    ++m_record;
    return true;
}

void CsvRecords::take_break() {
    if (m_text[m_at] == '\r' && m_at + 1 < m_text.size() && m_text[m_at + 1] == '\n') ++m_at;
    ++m_at;
    ++m_line;
}

}  // namespace preview
