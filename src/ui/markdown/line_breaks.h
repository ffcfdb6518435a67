#pragma once

// Hard line breaks for prose: agents write one line per thought and expect
// each break to show, while CommonMark joins the lines of a paragraph. Two
// spaces go before every line end where that cannot change code. Works on a
// stream: each chunk is scanned once, and of the current line only its head
// and its last bytes are held.

#include <string>
#include <string_view>

namespace ui {

class LineBreaks {
public:
    // Appends `chunk` to `out` with the breaks decided so far. A carriage
    // return that ends the chunk waits for the next chunk (or finish) to
    // show whether a line feed follows it.
    void push(std::string_view chunk, std::string& out);
    // The stream ended: writes a carriage return that is still waiting.
    void finish(std::string& out);

private:
    void finish_line(std::string& out);
    // Takes the line's next bytes.
    void keep(std::string_view piece);

    // The line so far, or only its head once that decides all that the
    // line's start decides, so that a line of megabytes is not held again:
    // its end is told by its last two bytes.
    static constexpr std::size_t head_bytes = 1024;
    std::string m_line;
    bool m_line_cut = false;
    std::string m_tail;
    char m_fence = 0;
    std::size_t m_fence_length = 0;
    bool m_cr_pending = false;
    bool m_previous_blank = false;
    bool m_in_indented_code = false;
};

// One pass over a whole text.
std::string hard_breaks(std::string_view text);

}  // namespace ui
