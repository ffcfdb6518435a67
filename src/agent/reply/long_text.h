#pragma once

// A reply too long to be shown formatted (tens of MB an agent wrote in one
// piece) is shown whole as plain text, the way the editor shows a file too
// large for it: as rows in a list that lays out only the rows in view. A
// row is a line, or a stretch of at most `row_bytes` of a longer one, so
// that no row costs more than a moment to shape, and the rows are found as
// the text grows, each piece read once.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/element.h"
#include "gui/list/list_state.h"
#include "gui/text_input/window_selection.h"
#include "runtime/app.h"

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

// The height of a row of a long text, and the most rows its box shows at once.
inline constexpr float long_text_row_height = 18;
inline constexpr std::size_t long_text_rows_shown = 24;

// A long plain text's rows with the list that shows them, kept by the
// holder of the text from frame to frame; the text stays the holder's.
// Replies past the parser's limit, tool outputs and long messages the user
// sent show so.
struct LongTextBox {
    // A text longer than this is shown in a box of rows rather than as one
    // text, outside replies (which show so past the parser's limit).
    static constexpr std::size_t plain_bytes = 64 * 1024;

    LongTextRows rows;
    gui::ListState list{0, {.overdraw = 200, .estimated_item_height = long_text_row_height}};

    // The most of a text `follow_some` reads at once: a text of tens of MB
    // shows its first rows at once and is read on over the frames after.
    static constexpr std::size_t read_bytes = 4 * 1024 * 1024;

    // Takes in what `text` gained since the text it followed before, or
    // reads it anew when it is not that text grown (by its length and start).
    void follow(std::string_view text);
    // The same for at most `read_bytes` more of it; whether all is read.
    bool follow_some(std::string_view text);

private:
    std::size_t m_followed = 0;
    std::string m_head;
};

// Row `index`'s text, read when the row is drawn: the text is not copied
// into the frame whole. A text that stands in a selection document says
// where the row stands there.
struct LongTextLine {
    std::string text;
    std::shared_ptr<const gui::TextSource> source = nullptr;
};
using LongTextRow = std::function<LongTextLine(std::size_t index, runtime::App& app)>;

// The box: rows in the mono font, at most `long_text_rows_shown` of them
// tall, scrolling on its own, selectable.
gui::Element long_text_box(gui::Window& window, const std::string& id, const LongTextBox& box, LongTextRow row,
                           runtime::App& app);

}  // namespace agent
