#pragma once

// Hard line breaks for prose: agents write one line per thought and expect
// each break to show, while CommonMark joins the lines of a paragraph. Two
// spaces go before every line end where that cannot change code. Works on a
// stream: each chunk is scanned once, and of the current line only its head
// and its last bytes are held.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class LineBreaks {
public:
    // Appends `chunk` to `out` with the breaks decided so far. A carriage
    // return that ends the chunk waits for the next chunk (or finish) to
    // show whether a line feed follows it. `inserted`, when given, gains
    // where in all that was written the two spaces of each break went, so
    // that an offset in the written text maps back to the text pushed.
    void push(std::string_view chunk, std::string& out, std::vector<std::size_t>* inserted = nullptr);
    // The stream ended: writes a carriage return that is still waiting.
    void finish(std::string& out);

private:
    struct Sink {
        std::string& out;
        // Where this push began writing into `out`.
        std::size_t start;
        std::vector<std::size_t>* inserted;
    };
    void finish_line(const Sink& sink);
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
    // The bytes written by the pushes before.
    std::size_t m_written = 0;
};

// The inverse of the breaks: the offset in the pushed text of an offset in
// the written text, given where the breaks' spaces went.
std::size_t offset_before_breaks(const std::vector<std::size_t>& inserted, std::size_t written);

// One pass over a whole text.
std::string hard_breaks(std::string_view text);

}  // namespace ui
