/*
 * Turns single line breaks into Markdown hard breaks by writing two spaces before the line feed,
 * while text arrives in chunks cut anywhere. push copies the bytes through and keep notes each
 * line's head and last two bytes; finish_line decides from these and from the fence and
 * indented-code state of earlier lines. finish must follow the last chunk, or a held carriage
 * return is lost.
 */
#include "ui/markdown/line_breaks.h"

#include "base/text.h"

namespace ui {
namespace {

// The line's content behind its block-quote and list markers, where a fence
// inside a list item or a quote begins.
std::string_view behind_containers(std::string_view line) {
    std::string_view rest = base::trim_unicode_space_start(line);
    // Containers nest, so rounds repeat until one removes nothing: of "- > x" the first round
    // takes the bullet and the second the quote mark.
    while (true) {
        const std::string_view before = rest;
        while (rest.starts_with('>')) rest.remove_prefix(1);
        rest = base::trim_unicode_space_start(rest);
        for (std::string_view bullet : {"- ", "* ", "+ "}) {
            if (rest.starts_with(bullet)) rest = base::trim_unicode_space_start(rest.substr(bullet.size()));
        }
        std::size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
        if (digits > 0 && digits + 1 < rest.size() && (rest[digits] == '.' || rest[digits] == ')') &&
            rest[digits + 1] == ' ') {
            rest = base::trim_unicode_space_start(rest.substr(digits + 2));
        }
        if (rest.size() == before.size()) return rest;
    }
}

std::size_t run_of(std::string_view text, char c) {
    std::size_t n = 0;
    while (n < text.size() && text[n] == c) ++n;
    return n;
}

}  // namespace

void LineBreaks::push(std::string_view chunk, std::string& out) {
    while (!chunk.empty()) {
        const std::size_t lf = chunk.find('\n');
        const std::size_t piece_length = lf == std::string_view::npos ? chunk.size() : lf + 1;
        std::string_view piece = chunk.substr(0, piece_length);
        chunk.remove_prefix(piece_length);
        // The carriage return was held back in case a line feed came next; here other text
        // follows, so it goes out as ordinary text.
        if (m_cr_pending && piece != "\n") {
            out.push_back('\r');
            keep("\r");
            m_cr_pending = false;
        }
        if (piece == "\n") {
            finish_line(out);
            continue;
        }
        const bool ends_line = piece.ends_with('\n');
        if (ends_line) piece.remove_suffix(1);
        bool left_out_cr = false;
        if (piece.ends_with('\r')) {
            piece.remove_suffix(1);
            left_out_cr = true;
        }
        out.append(piece);
        keep(piece);
        if (left_out_cr) m_cr_pending = true;
        if (ends_line) finish_line(out);
    }
}

void LineBreaks::finish(std::string& out) {
    if (!m_cr_pending) return;
    out.push_back('\r');
    keep("\r");
    m_cr_pending = false;
}

void LineBreaks::keep(std::string_view piece) {
    // Two bytes are enough to tell whether the line already ends in a hard break.
    if (piece.size() >= 2) {
        m_tail.assign(piece.substr(piece.size() - 2));
    } else {
        m_tail.append(piece);
        if (m_tail.size() > 2) m_tail.erase(0, m_tail.size() - 2);
    }
    if (m_line_cut) return;
    const std::size_t before = m_line.size();
    m_line.append(piece);
    // The test below runs once a line, on the piece that brings it to head_bytes. A head of
    // markers, fence and blanks alone keeps the line whole, since later text may still decide
    // whether a fence closes.
    if (before >= head_bytes || m_line.size() < head_bytes) return;
    // Once the head holds more than markers, a fence's run and blanks, the
    // rest of the line changes nothing its start decides.
    const std::string_view content = behind_containers(std::string_view(m_line).substr(0, head_bytes));
    const std::size_t run = std::max(run_of(content, '`'), run_of(content, '~'));
    if (base::is_blank(content.substr(run))) return;
    m_line.resize(head_bytes);
    m_line.shrink_to_fit();
    m_line_cut = true;
}

void LineBreaks::finish_line(std::string& out) {
    const std::string_view line = m_line;
    const std::string_view content = behind_containers(line);
    // Read before the loop, because a closing fence sets m_fence to 0 yet its own line must get no
    // spaces either.
    const bool fence_was_open = m_fence != 0;
    bool opened = false;
    for (char c : {'`', '~'}) {
        const std::size_t run = run_of(content, c);
        if (run < 3) continue;
        if (m_fence == 0) {
            m_fence = c;
            // The closing run must be at least this long: after a fence of 4, a line of 3 is still
            // code.
            m_fence_length = run;
            opened = true;
        } else if (m_fence == c && run >= m_fence_length && base::is_blank(content.substr(run))) {
            m_fence = 0;
            m_fence_length = 0;
        }
    }
    const bool blank = base::is_blank(line);
    if (fence_was_open || opened) {
        m_previous_blank = blank;
    } else {
        const bool indented = line.starts_with("    ") || line.starts_with('\t');
        // An indented line right after a paragraph only continues it; it is code after a blank
        // line or after other code.
        if (indented && (m_previous_blank || m_in_indented_code)) {
            m_in_indented_code = true;
            m_previous_blank = blank;
        } else {
            // A blank line does not end indented code; the first unindented line with text does.
            m_in_indented_code = blank && !indented && m_in_indented_code;
            m_previous_blank = blank;
            const std::string_view tail = m_tail;
            if (!blank && !m_in_indented_code && !tail.ends_with("  ") && !tail.ends_with('\\')) out.append("  ");
        }
    }
    if (m_cr_pending) {
        // Written after the two spaces, which would otherwise land between the carriage return and
        // the line feed.
        out.push_back('\r');
        m_cr_pending = false;
    }
    out.push_back('\n');
    m_line.clear();
    m_line_cut = false;
    m_tail.clear();
}

std::string hard_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    LineBreaks state;
    state.push(text, out);
    state.finish(out);
    return out;
}

}  // namespace ui
