#include "kit/markdown/stream.h"

#include <algorithm>

namespace kit::markdown {

namespace {

bool is_line_end(char c) { return c == '\n' || c == '\r'; }

std::size_t line_start_before(std::string_view text, std::size_t at) {
    while (at > 0 && !is_line_end(text[at - 1])) --at;
    return at;
}

// Skips white space, block-quote markers and list markers.
std::string_view behind_markers(std::string_view line) {
    for (;;) {
        std::size_t at = 0;
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        line.remove_prefix(at);
        if (line.starts_with('>')) {
            line.remove_prefix(1);
            continue;
        }
        if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') &&
            (line[1] == ' ' || line[1] == '\t')) {
            line.remove_prefix(2);
            continue;
        }
        std::size_t digits = 0;
        while (digits < line.size() && digits < 10 && line[digits] >= '0' && line[digits] <= '9') ++digits;
        if (digits > 0 && digits + 1 < line.size() && (line[digits] == '.' || line[digits] == ')') &&
            (line[digits + 1] == ' ' || line[digits + 1] == '\t')) {
            line.remove_prefix(digits + 2);
            continue;
        }
        return line;
    }
}

bool follows_blank_line(std::string_view text, std::size_t line) {
    if (line == 0) return false;
    std::size_t end = line - 1;
    if (end > 0 && text[end] == '\n' && text[end - 1] == '\r') --end;
    for (std::size_t at = line_start_before(text, end); at < end; ++at)
        if (text[at] != ' ' && text[at] != '\t') return false;
    return true;
}

Block plain_text_block(const std::string& text) {
    Block block;
    block.kind = BlockKind::Paragraph;
    block.source = {0, text.size()};
    Inline node;
    node.kind = InlineKind::Text;
    node.text = text;
    node.source = block.source;
    block.inlines.push_back(std::move(node));
    return block;
}

}  // namespace

bool may_define_references(std::string_view lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        std::size_t end = at;
        while (end < lines.size() && !is_line_end(lines[end])) ++end;
        const std::string_view line = behind_markers(lines.substr(at, end - at));
        // A label without its "]" may go on to the next line; a line still
        // being written ("- [" so far) is judged once it ends.
        const bool complete = end < lines.size();
        if (line.starts_with('[') &&
            (line.find("]:") != std::string_view::npos || (complete && line.find(']') == std::string_view::npos)))
            return true;
        at = end + 1;
    }
    return false;
}

MarkdownStream::MarkdownStream(std::string text, Limits limits) : m_limits(limits) { set_text(std::move(text)); }

void MarkdownStream::set_text(std::string text) {
    m_text = std::move(text);
    m_unparsed_from.reset();
    m_whole = may_define_references(m_text);
    m_blocks.clear();
    m_closed = 0;
    m_open_start = 0;
    (void)reparse();
}

std::size_t MarkdownStream::push(std::string_view piece) {
    append(piece);
    return settle();
}

void MarkdownStream::append(std::string_view piece) {
    if (piece.empty()) return;
    // The line the piece continues counts as new: a definition may be
    // completed by the piece. Found at the parse, once for many pieces.
    if (!m_unparsed_from) m_unparsed_from = m_text.size();
    m_text.append(piece);
}

std::size_t MarkdownStream::settle() {
    if (!m_unparsed_from) return m_blocks.size();
    const std::size_t from = line_start_before(m_text, *m_unparsed_from);
    m_unparsed_from.reset();
    if (!m_whole) m_whole = may_define_references(std::string_view(m_text).substr(from));
    return reparse();
}

void MarkdownStream::parse_whole() {
    auto parsed = parse(m_text, m_limits);
    if (!parsed) {
        m_error = std::move(parsed).error();
        m_blocks.clear();
        m_blocks.push_back(plain_text_block(m_text));
        return;
    }
    m_error.reset();
    m_blocks = std::move(parsed->blocks);
}

std::size_t MarkdownStream::reparse() {
    // The library skips a byte-order mark at the start of what it is given,
    // which the whole text would keep inside it.
    const bool whole = m_whole || m_error.has_value() ||
                       (m_open_start > 0 && std::string_view(m_text).substr(m_open_start).starts_with("\xEF\xBB\xBF"));
    if (!whole) {
        auto parsed = parse(std::string_view(m_text).substr(m_open_start), m_limits);
        if (parsed) {
            const std::size_t changed = m_closed;
            m_blocks.resize(m_closed);
            for (Block& block : parsed->blocks) {
                shift_sources(block, m_open_start);
                m_blocks.push_back(std::move(block));
            }
            if (!parsed->blocks.empty()) close_all_but_last();
            return changed;
        }
        // A tail that passes a limit: the whole text decides.
    }
    std::vector<Block> before = std::move(m_blocks);
    parse_whole();
    std::size_t changed = 0;
    while (changed < before.size() && changed < m_blocks.size() && before[changed] == m_blocks[changed]) ++changed;
    m_closed = 0;
    m_open_start = 0;
    if (!m_error && !m_whole && !m_blocks.empty()) close_all_but_last();
    return changed;
}

void MarkdownStream::close_all_but_last() {
    // A line still being written may yet join the block before it (a table
    // row that is only "|" so far reads as a paragraph), so the blocks that
    // start on it stay open, and so does the block before them, unless a
    // blank line stands between.
    const std::size_t last_line = line_start_before(m_text, m_text.size());
    std::size_t open = m_blocks.size() - 1;
    while (open > m_closed && m_blocks[open].source.start >= last_line) --open;
    if (open + 1 < m_blocks.size() && follows_blank_line(m_text, last_line)) ++open;
    m_closed = open;
    m_open_start = std::max(m_open_start, line_start_before(m_text, m_blocks[open].source.start));
}

}  // namespace kit::markdown
