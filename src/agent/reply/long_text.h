#pragma once

// A reply too long to be shown formatted (tens of MB an agent wrote in one
// piece) is shown whole as plain text, the way the editor shows a file too
// large for it: as rows in a list that lays out only the rows in view. A
// row is a line, or a stretch of at most `row_bytes` of a longer one, so
// that no row costs more than a moment to shape, and the rows are found as
// the text grows, each piece read once.

#include <cstddef>
#include <string_view>
#include <vector>

namespace agent {

class LongTextRows {
public:
    static constexpr std::size_t row_bytes = 4096;

    // Reads what `text` holds past what was read before: `text` is the text
    // read before, grown.
    void read(std::string_view text);
    // A text that ends with a line feed has no row after it.
    std::size_t count() const;
    // Row `index` of `text`, without its line end.
    std::string_view row(std::string_view text, std::size_t index) const;

private:
    // Where each row starts.
    std::vector<std::size_t> m_starts{0};
    std::size_t m_read = 0;
};

}  // namespace agent
