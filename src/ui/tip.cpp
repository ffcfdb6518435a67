/*
 * Wraps tooltip texts and wraps them into builders for the kit's tooltip. A text is split into
 * lines, and if one is too long each is laid out again word by word, counting decoded characters
 * instead of bytes. The builders keep the full or cut text and do the wrapping when the tooltip is
 * built.
 */
#include "ui/tip.h"

#include <vector>

#include <fmt/format.h>

#include "base/utf8.h"
#include "kit/tooltip.h"

namespace ui {

namespace {

bool is_break_char(char32_t c) {
    switch (c) {
        case U',':
        case U'-':
        case U'.':
        case U'/':
        case U':':
        case U'=':
        case U'\\':
        case U'_':
            return true;
        default:
            return false;
    }
}

// The lines of a text: split at line feeds, a carriage return before one
// dropped, no empty line after a final line feed.
std::vector<std::string_view> tip_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::string_view line =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A word decoded once: the byte offset where each character starts, with
// the end of the word as the last entry.
std::vector<std::size_t> char_starts(std::string_view word, std::vector<char32_t>& chars) {
    // Offsets let a cut by character become a cut by byte: "aé" gives 0, 1 and 3, and the last
    // entry makes starts[n] valid for n characters.
    std::vector<std::size_t> starts;
    chars.clear();
    for (std::size_t i = 0; i < word.size();) {
        auto d = base::decode_utf8(word, i);
        starts.push_back(i);
        chars.push_back(d.code_point);
        i += d.length;
    }
    starts.push_back(word.size());
    return starts;
}

}  // namespace

void wrap_tip_line(std::string_view line, std::string& out) {
    std::size_t column = 0;
    std::vector<char32_t> chars;
    std::size_t word_start = 0;
    // Spaces side by side give empty words. Past column 0 such a word still adds its space or a
    // new line; at column 0 it adds nothing, so leading spaces go.
    while (true) {
        std::size_t space = line.find(' ', word_start);
        std::string_view word =
            line.substr(word_start, space == std::string_view::npos ? std::string_view::npos : space - word_start);
        auto starts = char_starts(word, chars);
        std::size_t n = chars.size();
        if (column > 0) {
            bool fits_a_line = n <= tip_width;
            // At column 45 a word of 6 fits (45 + 1 + 6 = 52) and one of 7 moves down. A word too
            // long for any line is cut anyway, so it starts on this line if at least 12 characters
            // remain after the space.
            bool new_line = fits_a_line ? column + 1 + n > tip_width : column >= 40;
            if (new_line) {
                out += '\n';
                column = 0;
            } else {
                out += ' ';
                ++column;
            }
        }
        std::size_t at = 0;  // characters of the word written so far
        // The column never passes tip_width, so the subtraction cannot wrap below zero. Words that
        // fit a line skip this loop.
        while (n - at > tip_width - column) {
            std::size_t room = tip_width - column;
            std::size_t cut = room;
            // Looks backwards from the last place to the middle: with room for 52 it tries 51 down
            // to 26. A mark at 30 gives a cut of 31, so the mark ends its line; with none found
            // the line is filled.
            for (std::size_t i = room; i-- > room / 2;) {
                if (is_break_char(chars[at + i])) {
                    cut = i + 1;
                    break;
                }
            }
            out.append(word.substr(starts[at], starts[at + cut] - starts[at]));
            out += '\n';
            column = 0;
            at += cut;
        }
        out.append(word.substr(starts[at]));
        column += n - at;
        if (space == std::string_view::npos) break;
        word_start = space + 1;
    }
}

std::string wrap_tip_text(std::string text) {
    // The lines are views into the text, which must stay unchanged until they have been used.
    auto lines = tip_lines(text);
    bool too_long = false;
    for (auto line : lines) {
        if (base::utf8_char_count(line) > tip_width) {
            too_long = true;
            break;
        }
    }
    if (!too_long) return text;
    std::string out;
    out.reserve(text.size() + text.size() / tip_width + 1);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += '\n';
        wrap_tip_line(lines[i], out);
    }
    return out;
}

gui::TooltipBuilder text_tooltip(std::string text) {
    return [text = std::move(text)](gui::Window& window, runtime::App& app) {
        // The builder may be called again, so it passes on a copy and keeps its own text.
        return kit::tooltip(wrap_tip_text(std::string(text)))(window, app);
    };
}

std::string cut_tip_text(std::string_view text, std::size_t keep) {
    const std::size_t count = base::utf8_char_count(text);
    if (count <= keep) return std::string(text);
    // Cutting by characters keeps a multi-byte one whole. With 601 characters and 600 kept the
    // note says "1 more character".
    return fmt::format("{}\n\u2026 ({} more character{}; open to read all)", base::first_chars(text, keep),
                       count - keep, count - keep == 1 ? "" : "s");
}

gui::TooltipBuilder read_all_tooltip(std::string text) { return text_tooltip(cut_tip_text(text)); }

gui::TooltipBuilder plain_tooltip(std::string text) {
    return [text = std::move(text)](gui::Window& window, runtime::App& app) {
        return kit::tooltip(std::string(text))(window, app);
    };
}

}  // namespace ui
