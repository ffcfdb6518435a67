#pragma once

// Delimited text read a record at a time, as Python's csv module reads it:
// a quote opens a quoted section only at a field's start (`5" screen` is a
// field of its own), two quotes inside one stand for a quote, and a record
// ends at a line feed, a carriage return or both. The file preview and the
// CSV utility read through this one reader.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

class CsvRecords {
public:
    // A leading byte order mark is no part of the first field.
    CsvRecords(std::string_view text, char separator);

    // The next record's fields; false at the end. Blank lines are no records.
    bool next(std::vector<std::string>& fields);

    // Of the record `next` gave last: its first byte, its first line
    // (counted from 1) and its number (counted from 0).
    std::size_t record_start() const { return m_record_start; }
    std::size_t record_line() const { return m_record_line; }
    std::size_t record_number() const { return m_record - 1; }

private:
    void take_break();

    std::string_view m_text;
    char m_separator;
    std::size_t m_at = 0;
    std::size_t m_line = 1;
    std::size_t m_record = 0;
    std::size_t m_record_start = 0;
    std::size_t m_record_line = 1;
};

}  // namespace preview
