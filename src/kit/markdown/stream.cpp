#include "kit/markdown/stream.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <functional>
#include <iterator>

#include <fmt/format.h>

#include "kit/markdown/line_end.h"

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

Block plain_text_block(std::string_view text) {
    Block block;
    block.kind = BlockKind::Paragraph;
    block.source = {0, text.size()};
    Inline node;
    node.kind = InlineKind::Text;
    node.text = std::string(text);
    node.source = block.source;
    block.inlines.push_back(std::move(node));
    return block;
}

// A text node that no later line can take part of: no emphasis delimiter
// (an underscore inside a word never is one), no bracket, no backtick, no
// "<" and no backslash are left in it as written.
bool settled_text(std::string_view text) {
    auto is_word = [](unsigned char c) { return c >= 0x80 || std::isalnum(c) != 0; };
    // Read at every byte of a paragraph's new lines: the bytes that can
    // never be left for a later line are stepped over by a look-up.
    static constexpr std::array<bool, 256> may_be_left = [] {
        std::array<bool, 256> left{};
        for (const char c : std::string_view("*~[]`<\\_")) left[static_cast<unsigned char>(c)] = true;
        return left;
    }();
    for (std::size_t at = 0; at < text.size(); ++at) {
        while (at < text.size() && !may_be_left[static_cast<unsigned char>(text[at])]) ++at;
        if (at == text.size()) break;
        switch (text[at]) {
            case '*':
            case '~':
            case '[':
            case ']':
            case '`':
            case '<':
            case '\\':
                return false;
            case '_':
                if (at == 0 || at + 1 == text.size() || !is_word(static_cast<unsigned char>(text[at - 1])) ||
                    !is_word(static_cast<unsigned char>(text[at + 1])))
                    return false;
                break;
            default:
                break;
        }
    }
    return true;
}

bool settled_inline(const Inline& node) {
    switch (node.kind) {
        case InlineKind::Text:
            return settled_text(node.text);
        case InlineKind::Code:
        case InlineKind::Html:
        case InlineKind::SoftBreak:
        case InlineKind::LineBreak:
            return true;
        default:
            return std::all_of(node.children.begin(), node.children.end(), settled_inline);
    }
}

// The parser's running count of open square brackets, as its limit counts
// them across a paragraph's lines.
std::size_t count_brackets(std::string_view text, std::size_t open, std::size_t& most) {
    for (char c : text) {
        if (c == '[') most = std::max(most, ++open);
        if (c == ']' && open > 0) --open;
    }
    return open;
}

// Whether the text starts with a word that a line end or space ends and
// that no address can be read in (no scheme, mail address or "www.").
bool starts_plain_word(std::string_view text) {
    const std::size_t end = text.find_first_of(" \t\r\n");
    if (end == std::string_view::npos) return false;
    const std::string_view word = text.substr(0, end);
    if (word.find_first_of(":@") != std::string_view::npos) return false;
    return !(word.size() >= 4 && (word[0] | 0x20) == 'w' && (word[1] | 0x20) == 'w' && (word[2] | 0x20) == 'w' &&
             word[3] == '.');
}

// A line that, after a paragraph's line, may turn that paragraph into a
// heading or a table head: only dashes, equals signs, colons, pipes and
// white space.
bool may_underline(std::string_view line) { return line.find_first_not_of(" \t|-:=") == std::string_view::npos; }

// Whether a line that begins with `head` defines no reference however it
// goes on: the first character behind its markers is there, and is neither
// "[" nor one that may start a further marker.
bool defines_no_reference(std::string_view head) {
    const std::string_view rest = behind_markers(head);
    if (rest.empty()) return false;
    const char c = rest.front();
    return c != '[' && c != '>' && c != '-' && c != '*' && c != '+' && (c < '0' || c > '9');
}

// The chain of last children from a block down to the first block of the
// kind, through quotes, lists and items; empty when it ends otherwise.
template <typename B>
std::vector<B*> chain_to(B& block, BlockKind end) {
    std::vector<B*> chain{&block};
    while (chain.back()->kind != end) {
        const BlockKind kind = chain.back()->kind;
        const bool holds_blocks = kind == BlockKind::BlockQuote || kind == BlockKind::List || kind == BlockKind::Item;
        if (!holds_blocks || chain.back()->children.empty()) return {};
        chain.push_back(&chain.back()->children.back());
    }
    return chain;
}

// Lines that open the containers of a chain ending in a paragraph, as far
// as they open before the paragraph's first line: each line that opens one
// with its markers as written, and an empty heading where its content was,
// so that the paragraph's own lines parsed after them are read inside the
// same containers, with the same indents, as in the whole text. `headings`
// counts, for each block of the chain, the headings it holds in them.
struct ChainStub {
    std::string lines;
    std::vector<std::size_t> headings;
};

std::optional<ChainStub> chain_stub(std::string_view text, const std::vector<Block*>& chain) {
    ChainStub stub;
    stub.headings.assign(chain.size(), 0);
    const std::size_t first_line = line_start_before(text, chain.back()->source.start);
    const auto line_of = [&](const Block& block) { return line_start_before(text, block.source.start); };
    for (std::size_t at = 0; at + 1 < chain.size(); ++at) {
        if (chain[at]->kind == BlockKind::List) continue;
        const std::size_t line = line_of(*chain[at]);
        if (line >= first_line) break;
        // The deepest container the line opens takes the heading.
        std::size_t deepest = at;
        for (std::size_t next = at + 1; next + 1 < chain.size(); ++next) {
            if (chain[next]->kind == BlockKind::List) continue;
            if (line_of(*chain[next]) != line) break;
            deepest = next;
        }
        const Block& opened = *chain[deepest];
        if (opened.children.empty()) return std::nullopt;
        const Block& first = opened.children.front();
        std::string prefix;
        if (first.source.start >= line &&
            find_line_end(text.substr(line, first.source.start - line)) == std::string_view::npos) {
            // Where an indented code block or a table starts on its line is
            // not where its content is read from.
            if ((first.kind == BlockKind::CodeBlock && !first.fenced) || first.kind == BlockKind::Table)
                return std::nullopt;
            prefix = text.substr(line, first.source.start - line);
        } else {
            const std::size_t end = std::min(text.size(), find_line_end(text, line));
            std::string_view markers = text.substr(line, end - line);
            while (!markers.empty() && (markers.back() == ' ' || markers.back() == '\t')) markers.remove_suffix(1);
            prefix = std::string(markers) + " ";
        }
        if (prefix.find_first_of("\t\r\n") != std::string::npos) return std::nullopt;
        stub.lines += prefix;
        stub.lines += "#\n";
        stub.headings[deepest] = 1;
        at = deepest;
    }
    return stub;
}

// Whether a block or one of its last descendants ends on or after a place.
bool ends_on_or_after(const Block& block, std::size_t at) {
    for (const Block* node = &block;; node = &node->children.back()) {
        if (node->source.end > at) return true;
        if (node->children.empty()) return false;
    }
}

// Whether the blocks before a chain's paragraph end where no later byte
// moves them: the library ends a setext heading, and a fenced code block
// that a container's end closes, on the line after them, as far as that
// line goes, so one that ends on the paragraph's first line moves until
// that line is whole.
bool siblings_settled(std::string_view text, const std::vector<Block*>& chain) {
    const std::size_t first_line = line_start_before(text, chain.back()->source.start);
    if (find_line_end(text, first_line) != std::string_view::npos) return true;
    for (std::size_t level = 0; level + 1 < chain.size(); ++level) {
        const std::vector<Block>& children = chain[level]->children;
        if (children.size() >= 2 && ends_on_or_after(children[children.size() - 2], first_line)) return false;
    }
    return true;
}

// Whether the library places the nodes of a paragraph's later line, inside
// containers, at their own bytes, `first` being the first node it read on
// the line. It places them from the paragraph's column past what the
// containers took of the line, so they stand right when the line's markers
// (spaces and ">") are as wide as that column and its text starts right
// after them, where `first` is. A node of another line never stands there:
// the library places each node at or after its own line's start plus the
// column, and within its line's length of it.
bool read_in_place(std::string_view text, std::size_t line, std::size_t column, const Inline& first) {
    const std::size_t content = line + column;
    return content < text.size() && first.source.start == content &&
           text.substr(line, column).find_first_not_of(" >") == std::string_view::npos &&
           std::string_view(" \t>\r\n").find(text[content]) == std::string_view::npos;
}

// Whether a list or a quote that the tail of its streamed paragraph gave
// more children, after the same open containers and the paragraph, takes
// them as parsed: the lines that end the paragraph read there as in the
// whole text. A list takes them only while it stays tight, its looseness
// then being the tail's alone.
bool takes_new_children(const Block& now, bool was_tight) {
    return now.kind != BlockKind::List || (was_tight && now.tight);
}

// The open block's chain of last children when it ends in a paragraph.
std::vector<Block*> open_paragraph_chain(std::vector<Block>& blocks, std::size_t closed) {
    if (blocks.empty() || closed + 1 != blocks.size()) return {};
    return chain_to(blocks.back(), BlockKind::Paragraph);
}

// The table among the blocks, in quotes and lists too, that starts at `start`.
Block* table_at(std::vector<Block>& blocks, std::size_t start) {
    for (Block& block : blocks) {
        if (block.kind == BlockKind::Table && block.source.start == start) return &block;
        if (block.kind != BlockKind::BlockQuote && block.kind != BlockKind::List && block.kind != BlockKind::Item)
            continue;
        if (block.source.start > start || block.source.end <= start) continue;
        if (Block* found = table_at(block.children, start)) return found;
    }
    return nullptr;
}

// Whether the top-level table at the index took its head from the last
// line of the paragraph before it: the paragraph ends on the line above.
bool takes_head_from_paragraph(std::string_view text, const std::vector<Block>& blocks, std::size_t index) {
    if (index == 0 || index >= blocks.size() || blocks[index].kind != BlockKind::Table ||
        blocks[index - 1].kind != BlockKind::Paragraph)
        return false;
    const std::size_t head = line_start_before(text, blocks[index].source.start);
    if (head == 0) return false;
    std::size_t end = head - 1;
    if (end > 0 && text[end] == '\n' && text[end - 1] == '\r') --end;
    const Block& paragraph = blocks[index - 1];
    return paragraph.source.start < head && paragraph.source.end >= line_start_before(text, end);
}

// A line that stands for the paragraph whose last line a table took, read
// before the table's head: the library places the table's rows from the
// paragraph's column, and reads the head as a paragraph's line. None when
// the paragraph's first line is not indented by spaces alone.
std::optional<std::string> head_stub(std::string_view text, const Block& paragraph) {
    const std::size_t line = line_start_before(text, paragraph.source.start);
    const std::string_view indent = text.substr(line, paragraph.source.start - line);
    if (indent.find_first_not_of(' ') != std::string_view::npos) return std::nullopt;
    return std::string(indent) + "x\n";
}

// The same for a top-level block among the blocks, when it is such a table.
std::optional<std::string> head_stub_before(std::string_view text, const std::vector<Block>& blocks, const Block& top) {
    const std::less<const Block*> before;
    if (blocks.empty() || before(&top, blocks.data()) || !before(&top, blocks.data() + blocks.size()))
        return std::nullopt;
    const auto index = std::size_t(&top - blocks.data());
    if (!takes_head_from_paragraph(text, blocks, index)) return std::nullopt;
    return head_stub(text, blocks[index - 1]);
}

}  // namespace

bool may_define_references(std::string_view lines) {
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = std::min(lines.size(), find_line_end(lines, at));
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

namespace {

// A destination is read where it is written, when it is written as it
// reads (no escape or entity in it, no scheme the parser put before it).
void share_url(Inline& node, std::string_view text, const std::shared_ptr<base::SharedText>& source) {
    const SourceRange range = node.source;
    if (node.url.shared() || node.url.empty() || range.start > range.end || range.end > text.size()) return;
    const std::size_t at = text.substr(range.start, range.end - range.start).find(node.url.view());
    if (at == std::string_view::npos) return;
    node.url = Literal(source, range.start + at, node.url.size());
}

void share_inlines(std::vector<Inline>& nodes, const std::shared_ptr<base::SharedText>& source) {
    const std::string_view text = source->view();
    for (Inline& node : nodes) {
        share_inlines(node.children, source);
        if (node.kind == InlineKind::Link || node.kind == InlineKind::Image) share_url(node, text, source);
        if (node.kind != InlineKind::Text || node.text.shared()) continue;
        const SourceRange range = node.source;
        if (range.start > range.end || range.end > text.size() || range.end - range.start != node.text.size()) continue;
        if (text.substr(range.start, range.end - range.start) != node.text.view()) continue;
        node.text = Literal(source, range.start, range.end - range.start);
    }
}

// A code block's text is its lines after the opening fence as written, and
// an HTML block's its lines, where no indentation or container marker was
// taken off them.
void share_block_literal(Block& block, const std::shared_ptr<base::SharedText>& source) {
    if ((block.kind != BlockKind::CodeBlock && block.kind != BlockKind::Html) || block.literal.shared() ||
        block.literal.empty())
        return;
    const std::string_view text = source->view();
    const SourceRange range = block.source;
    if (range.start > range.end || range.end > text.size()) return;
    std::size_t at = range.start;
    if (block.kind == BlockKind::CodeBlock && block.fenced) {
        const std::size_t fence_end = find_line_end(text.substr(0, range.end), at);
        if (fence_end == std::string_view::npos) return;
        at = fence_end + 1;
        if (text[fence_end] == '\r' && at < text.size() && text[at] == '\n') ++at;
    }
    const std::string_view literal = block.literal.view();
    if (at > text.size() || text.size() - at < literal.size() || text.substr(at, literal.size()) != literal) return;
    block.literal = Literal(source, at, literal.size());
}

}  // namespace

void MarkdownStream::share_literals(Block& block) const {
    share_inlines(block.inlines, m_source.text);
    share_block_literal(block, m_source.text);
    for (Block& child : block.children) share_literals(child);
}

MarkdownStream::MarkdownStream(base::SharedText text, Limits limits, LineEnds line_ends)
    : m_limits(limits), m_line_ends(line_ends) {
    set_text(std::move(text));
}

void MarkdownStream::set_text(base::SharedText text) {
    // Literals of the old tree, wherever they are, keep reading the old text.
    m_source.text = std::make_shared<base::SharedText>(std::move(text));
    m_parsed_end = m_source.text->size();
    m_line.reset();
    m_whole = may_define_references(*m_source.text);
    m_blocks.clear();
    m_closed = 0;
    m_open_start = 0;
    m_cut.reset();
    m_open_scan.reset();
    m_kept.reset();
    m_shape.reset();
    (void)reparse();
}

bool MarkdownStream::nests_within(const NestingLimits& limits, std::size_t end) {
    if (!m_shape || m_shape->limits() != limits) m_shape.emplace(limits);
    const std::string_view text = m_source.text->view();
    end = std::min(end, text.size());
    if (end > m_shape->read()) m_shape->push(text.substr(m_shape->read(), end - m_shape->read()));
    return !m_shape->too_deep();
}

base::Result<Document> MarkdownStream::parse_part(std::string_view text) const {
    if (m_shape) {
        if (const std::optional<ShapeRead> read = ShapeRead::of(*m_shape, parsed_text()))
            return parse(text, *read, m_limits, m_line_ends);
    }
    return parse(text, m_limits, m_line_ends);
}

std::size_t MarkdownStream::push(std::string_view piece) {
    append(piece);
    return settle();
}

void MarkdownStream::append(std::string_view piece) { m_source.text->append(piece); }

void MarkdownStream::append(std::string_view piece, const base::SharedText& holder) {
    m_source.text->append(piece, holder);
}

std::size_t MarkdownStream::end_within(std::size_t budget) const {
    const std::size_t size = m_source.text->size();
    if (m_whole || m_error || size - m_parsed_end <= budget) return size;
    const std::string_view ahead = m_source.text->view().substr(m_parsed_end, std::max<std::size_t>(budget, 1));
    // What shows until the next settle ends where a line does, when one
    // ends in reach.
    if (const std::size_t line = ahead.rfind('\n'); line != std::string_view::npos) return m_parsed_end + line + 1;
    const auto inside_character = [&](std::size_t at) {
        return at < size && (static_cast<unsigned char>(m_source.text->data()[at]) & 0xC0) == 0x80;
    };
    std::size_t end = m_parsed_end + ahead.size();
    while (end > m_parsed_end && inside_character(end)) --end;
    if (end == m_parsed_end) {
        end = m_parsed_end + ahead.size();
        while (inside_character(end)) ++end;
    }
    return end;
}

std::pair<std::size_t, bool> MarkdownStream::plan(std::size_t budget) const {
    if (settled()) return {m_parsed_end, m_whole};
    if (m_whole) return {m_source.text->size(), true};
    // The line the new bytes continue counts as new: a definition may be
    // completed by them. That line is found and judged once, not read from
    // its start at every settle: a paragraph of megabytes with no line end
    // would cost each piece all of it.
    const std::string_view text = m_source.text->view();
    if (!m_line || m_line->read > m_parsed_end ||
        find_line_end(text.substr(m_line->read, m_parsed_end - m_line->read)) != std::string_view::npos)
        m_line = LineRead{.start = line_start_before(text, m_parsed_end), .read = m_parsed_end, .quiet = false};
    m_line->read = m_parsed_end;
    if (!m_line->quiet) m_line->quiet = defines_no_reference(text.substr(m_line->start, m_parsed_end - m_line->start));
    const std::size_t end = end_within(budget);
    std::size_t from = m_line->start;
    if (m_line->quiet) {
        const std::size_t line_end = find_line_end(text.substr(m_parsed_end, end - m_parsed_end));
        from = line_end == std::string_view::npos ? end : m_parsed_end + line_end + 1;
    }
    if (may_define_references(text.substr(from, end - from))) return {m_source.text->size(), true};
    return {end, false};
}

std::size_t MarkdownStream::settle(std::size_t budget) {
    if (settled()) return m_blocks.size();
    const auto [end, whole] = plan(budget);
    m_whole = whole;
    m_parsed_end = end;
    return reparse();
}

void MarkdownStream::parse_whole() {
    auto parsed = parse_part(parsed_text());
    if (!parsed) {
        m_error = std::move(parsed).error();
        m_blocks.clear();
        m_blocks.push_back(plain_text_block(parsed_text()));
        share_literals(m_blocks.back());
        return;
    }
    m_error.reset();
    m_blocks = std::move(parsed->blocks);
    for (Block& block : m_blocks) {
        share_literals(block);
        // Folded before it is compared with the blocks as they were.
        fold_tables(block);
    }
}

std::size_t MarkdownStream::reparse() {
    const std::size_t changed = reparse_blocks();
    for (std::size_t index = changed; index < m_blocks.size(); ++index) fold_tables(m_blocks[index]);
    return changed;
}

void MarkdownStream::fold_tables(Block& block) const {
    // A definition anywhere changes a cell anywhere, so such a text is
    // parsed whole at every settle and its rows are not read again alone.
    if (m_whole || m_error) return;
    if (block.kind == BlockKind::Table) {
        fold_rows(block);
        return;
    }
    if (block.kind == BlockKind::BlockQuote || block.kind == BlockKind::List || block.kind == BlockKind::Item)
        for (Block& child : block.children) fold_tables(child);
}

void MarkdownStream::fold_rows(Block& table) const {
    constexpr std::size_t per = table_group_rows;
    const std::size_t total = table_row_count(table);
    // The group the last row is in stays held: a row that streams in is
    // parsed with it, and the stream reads the last row's place.
    std::size_t groups = 0;
    while ((table.folded.size() + groups + 2) * per < total) ++groups;
    if (groups == 0) return;
    const std::string_view text = m_source.text->view();
    const auto first = table.children.begin() + std::ptrdiff_t(per);
    for (std::size_t group = 0; group < groups; ++group) {
        const auto rows = first + std::ptrdiff_t(group * per);
        const Block& next = *(rows + std::ptrdiff_t(per));
        FoldedRows folded;
        folded.lines = {line_start_before(text, rows->source.start), line_start_before(text, next.source.start)};
        folded.widest.assign(std::max<std::size_t>(table.align.size(), 1), 0);
        for (auto row = rows; row != rows + std::ptrdiff_t(per); ++row) {
            for (std::size_t c = 0; c < row->children.size(); ++c) {
                if (c >= folded.widest.size()) folded.widest.resize(c + 1, 0);
                const SourceRange cell = row->children[c].source;
                const std::size_t bytes = std::min<std::size_t>(cell.end - std::min(cell.start, cell.end), 255);
                folded.widest[c] = std::max(folded.widest[c], std::uint8_t(bytes));
            }
        }
        table.folded.push_back(std::move(folded));
    }
    table.children.erase(first, first + std::ptrdiff_t(groups * per));
    // A table parsed whole grew its rows' vector for all of them.
    if (table.children.capacity() > 2 * table.children.size()) table.children.shrink_to_fit();
}

std::optional<std::vector<Block>> MarkdownStream::reread_rows(const Block& top, const Block& table,
                                                              std::size_t group) const {
    // The table's head and delimiter row, with what its containers hold
    // before it, then the group's lines: a row reads alike under the same
    // head, as the stream's own table tail does.
    const std::string_view text = m_source.text->view();
    const FoldedRows& folded = table.folded[group - 1];
    const std::size_t head = line_start_before(text, top.source.start);
    const std::size_t body = table.children.size() > 1 ? line_start_before(text, table.children[1].source.start) : 0;
    if (body <= head || folded.lines.start < body || folded.lines.end > text.size() ||
        folded.lines.end <= folded.lines.start)
        return std::nullopt;
    // A table that took its head from a paragraph's last line is read after
    // a line standing for the paragraph.
    const std::string lead = head_stub_before(text, m_blocks, top).value_or("");
    std::string lines = lead;
    lines.reserve(lead.size() + body - head + folded.lines.end - folded.lines.start);
    lines.append(text.substr(head, body - head));
    lines.append(text.substr(folded.lines.start, folded.lines.end - folded.lines.start));
    // Unsigned, so a shift back wraps to the same bytes.
    const std::size_t start = table.source.start - head + lead.size();
    if (auto parsed = parse(lines, m_limits, m_line_ends)) {
        Block* again = table_at(parsed->blocks, start);
        if (again != nullptr && again->align == table.align && again->children.size() == table_group_rows + 1 &&
            again->children.front().header && again->children[1].source.start >= lead.size() + body - head)
            return rows_of(*again, 1, head + folded.lines.start - body - lead.size());
    }
    // Not as the whole text reads it: the table's own block is, parsed whole.
    lines.resize(lead.size());
    lines.append(text.substr(head, std::min(text.size(), top.source.end) - head));
    auto parsed = parse(lines, m_limits, m_line_ends);
    if (!parsed) return std::nullopt;
    Block* again = table_at(parsed->blocks, start);
    const std::size_t first = group * table_group_rows;
    if (again == nullptr || again->align != table.align || again->children.size() < first + table_group_rows)
        return std::nullopt;
    again->children.resize(first + table_group_rows);
    return rows_of(*again, first, head - lead.size());
}

std::vector<Block> MarkdownStream::rows_of(Block& table, std::size_t first, std::size_t shift) const {
    std::vector<Block> rows;
    rows.reserve(table.children.size() - first);
    for (auto row = table.children.begin() + std::ptrdiff_t(first); row != table.children.end(); ++row) {
        shift_sources(*row, shift);
        share_literals(*row);
        rows.push_back(std::move(*row));
    }
    return rows;
}

base::Result<TableRows> MarkdownStream::table_rows(std::size_t block, const Block& table, std::size_t group) const {
    constexpr std::size_t per = table_group_rows;
    const std::size_t total = table_row_count(table);
    if (group * per >= total) return TableRows(std::span<const Block>{});
    if (group == 0 || group > table.folded.size()) {
        const std::size_t first = group == 0 ? 0 : (group - table.folded.size()) * per;
        const std::size_t count = std::min(per, table.children.size() - std::min(first, table.children.size()));
        return TableRows(std::span<const Block>(table.children).subspan(std::min(first, table.children.size()), count));
    }
    if (block < m_blocks.size()) {
        if (std::optional<std::vector<Block>> rows = reread_rows(m_blocks[block], table, group))
            return TableRows(std::move(*rows));
    }
    return base::fail(MarkdownErrorKind::Reread,
                      fmt::format("Rows {} to {} of the table did not read again as they did when the text was parsed.",
                                  group * per + 1, group * per + per));
}

std::size_t MarkdownStream::reparse_blocks() {
    // The library skips a byte-order mark at the start of what it is given,
    // which the whole text would keep inside it.
    const bool whole = m_whole || m_error.has_value() ||
                       (m_open_start > 0 && parsed_text().substr(m_open_start).starts_with("\xEF\xBB\xBF"));
    m_kept_children = 0;
    m_kept_items.clear();
    // The table tail leaves a paragraph it took its head from as it was.
    if (!whole && reparse_table_tail()) return m_blocks.size() - 1;
    if (!whole && (reparse_paragraph_tail() || reparse_container_tail())) return m_closed;
    m_cut.reset();
    m_kept.reset();
    if (!whole) {
        m_parsed_from = m_open_start;
        auto parsed = parse_part(parsed_text().substr(m_open_start));
        if (parsed) {
            const std::size_t changed = m_closed;
            m_blocks.resize(m_closed);
            for (Block& block : parsed->blocks) {
                shift_sources(block, m_open_start);
                share_literals(block);
                m_blocks.push_back(std::move(block));
            }
            if (!parsed->blocks.empty()) close_all_but_last();
            keep_open_paragraph();
            keep_finished_children(0, true);
            return changed;
        }
        // A tail that passes a limit: the whole text decides.
    }
    std::vector<Block> before = std::move(m_blocks);
    m_parsed_from = 0;
    parse_whole();
    std::size_t changed = 0;
    while (changed < before.size() && changed < m_blocks.size() && before[changed] == m_blocks[changed]) ++changed;
    m_closed = 0;
    m_open_start = 0;
    if (!m_error && !m_whole && !m_blocks.empty()) close_all_but_last();
    if (!m_error && !m_whole) {
        keep_open_paragraph();
        keep_finished_children(0, true);
    }
    return changed;
}

bool MarkdownStream::reparse_paragraph_tail() {
    if (!m_cut) return false;
    const std::vector<Block*> chain = open_paragraph_chain(m_blocks, m_closed);
    if (chain.empty()) return false;
    // The limits hold for the open block as a whole, as if it were parsed
    // whole.
    const std::string_view text = parsed_text();
    if (text.size() - m_open_start > m_limits.max_bytes) return false;
    if (m_line_start && find_line_end(text, *m_cut) != std::string_view::npos) {
        m_cut = m_line_start->cut;
        m_kept_inlines = m_line_start->kept_inlines;
        m_cut_brackets = m_line_start->brackets;
        m_line_start.reset();
        m_split = false;
    }
    const std::string_view tail = text.substr(*m_cut);
    std::size_t most = m_cut_brackets;
    (void)count_brackets(tail, m_cut_brackets, most);
    if (most > m_limits.max_open_brackets) return false;
    // Parsed alone, the tail's first line might start a block where after
    // the paragraph's lines it goes on the paragraph; a line that would start
    // a block after them starts one alone too, and so leaves the paragraph.
    // A line that may underline the one before it, behind its markers,
    // reads otherwise after other lines.
    const std::string_view first = tail.substr(0, std::min(tail.size(), find_line_end(tail)));
    if (first.find_first_not_of(" \t") == std::string_view::npos || may_underline(behind_markers(first)) ||
        tail.starts_with("\xEF\xBB\xBF"))
        return false;
    // A paragraph inside containers, or one whose first line is indented:
    // its tail is parsed after lines that open the same containers and the
    // paragraph at its own column, with a word standing for its lines
    // before the cut when the cut is at a line start, or going on its first
    // line from the cut inside a line. The library places a paragraph's
    // later lines from its first line's column, so they are placed there as
    // in the whole text.
    std::string lines;
    std::size_t at = 0;
    std::size_t lead = 0;
    std::vector<std::size_t> headings(chain.size(), 0);
    Block& open = *chain.back();
    const bool staged = chain.size() > 1 || open.source.start != line_start_before(text, open.source.start);
    if (staged) {
        if (!m_split && m_kept_inlines == 0) return false;
        if (!siblings_settled(text, chain)) return false;
        std::optional<ChainStub> stub = chain_stub(text, chain);
        if (!stub) return false;
        lines = std::move(stub->lines);
        headings = std::move(stub->headings);
        const std::size_t line = line_start_before(text, open.source.start);
        const std::string_view prefix = text.substr(line, open.source.start - line);
        if (prefix.find_first_of("\t\r\n") != std::string_view::npos) return false;
        lines += prefix;
        if (!m_split) {
            lines += "x\n";
            lead = 2;
        }
        at = lines.size();
        lines += tail;
    }
    auto parsed = parse_part(staged ? std::string_view(lines) : tail);
    // The same chain, its containers holding nothing the tail added, and
    // the paragraph going on; only the open block itself may have gained
    // children after the one the paragraph is in.
    if (!parsed || parsed->blocks.size() != 1) return false;
    std::vector<Block*> again{&parsed->blocks.front()};
    std::size_t added = 0;
    for (std::size_t level = 0; level < chain.size(); ++level) {
        Block& now = *again.back();
        if (now.kind != chain[level]->kind || now.list != chain[level]->list) return false;
        if (level + 1 == chain.size()) break;
        if (now.children.size() <= headings[level]) return false;
        if (now.children.size() != headings[level] + 1) {
            if (level > 0 || !takes_new_children(now, chain.front()->tight)) return false;
            added = now.children.size() - headings[level] - 1;
        }
        for (std::size_t heading = 0; heading < headings[level]; ++heading)
            if (now.children[heading].kind != BlockKind::Heading) return false;
        again.push_back(&now.children[headings[level]]);
    }
    Block& piece = *again.back();
    if (lead > 0) {
        if (piece.inlines.size() <= lead || piece.inlines[0].text != "x" ||
            (piece.inlines[1].kind != InlineKind::SoftBreak && piece.inlines[1].kind != InlineKind::LineBreak))
            return false;
        piece.inlines.erase(piece.inlines.begin(), piece.inlines.begin() + std::ptrdiff_t(lead));
    }
    if (!piece.inlines.empty() && piece.inlines.front().source.start < at) return false;
    m_parsed_from = *m_cut;
    std::vector<std::size_t> ends;
    for (const Block* block : again) ends.push_back(block->source.end);
    // Unsigned, so a shift back wraps to the same bytes.
    const std::size_t shift = *m_cut - at;
    shift_sources(piece, shift);
    share_literals(piece);
    auto head = piece.inlines.begin();
    if (m_split) {
        // The text node the cut falls in goes on in the piece's head node,
        // as one node in a parse of the whole paragraph.
        open.inlines.resize(m_kept_inlines + 1);
        Inline& split = open.inlines.back();
        split.text.resize(*m_cut - split.source.start);
        split.source.end = *m_cut;
        if (head != piece.inlines.end() && head->kind == InlineKind::Text && head->source.start == *m_cut) {
            split.text += head->text;
            split.source.end = head->source.end;
            ++head;
        }
    } else {
        open.inlines.resize(m_kept_inlines);
    }
    open.inlines.insert(open.inlines.end(), std::make_move_iterator(head),
                        std::make_move_iterator(piece.inlines.end()));
    // Every block of the chain ends where its paragraph now does.
    for (std::size_t level = 0; level < chain.size(); ++level) chain[level]->source.end = ends[level] + shift;
    // The open block's next children make its last child another.
    keep_all_but_last(chain, added == 0 ? chain.size() - 1 : 1);
    if (added == 0) {
        advance_paragraph_cut();
        cut_within_last_line();
        return true;
    }
    // The paragraph ended where the open block's next children began: they
    // join it, and the paragraph to cut is theirs now.
    Block& top = *chain.front();
    std::vector<Block>& more = parsed->blocks.front().children;
    for (auto child = more.end() - std::ptrdiff_t(added); child != more.end(); ++child) {
        shift_sources(*child, shift);
        share_literals(*child);
        top.children.push_back(std::move(*child));
    }
    keep_open_paragraph();
    keep_finished_children(0, true);
    return true;
}

std::optional<std::size_t> depth_in_chain(const Block& block, const Block& child) {
    std::size_t depth = 0;
    for (const Block* at = &block;; at = &at->children.back(), ++depth) {
        if (at == &child) return depth;
        const bool holds_blocks =
            at->kind == BlockKind::BlockQuote || at->kind == BlockKind::List || at->kind == BlockKind::Item;
        if (!holds_blocks || at->children.empty()) return std::nullopt;
    }
}

void MarkdownStream::keep_all_but_last(const std::vector<Block*>& chain, std::size_t levels) {
    for (std::size_t level = 0; level < levels; ++level) m_kept_items.push_back(chain[level]->children.size() - 1);
}

const Block* streamed_table(const Block& block) {
    const std::vector<const Block*> chain = chain_to(block, BlockKind::Table);
    return chain.empty() ? nullptr : chain.back();
}

bool MarkdownStream::open_block_in_shape() {
    // The limits hold for the open block as a whole, as if it were parsed whole.
    const std::string_view text = parsed_text();
    if (!m_open_scan || m_open_scan->from != m_open_start)
        m_open_scan.emplace(OpenScan{m_open_start, m_open_start, NestingScan(shape_limits(m_limits))});
    m_open_scan->scan.push(text.substr(m_open_scan->to));
    m_open_scan->to = text.size();
    return !m_open_scan->scan.too_deep();
}

// A table that took the last line of the paragraph before it for its head
// keeps that paragraph open beside it: alone, its head line may read as
// something else, and the library places its rows from the paragraph's
// column. Its rows are parsed after a line standing for the paragraph.
bool MarkdownStream::reparse_table_tail() {
    if (m_blocks.empty()) return false;
    const std::string_view text = parsed_text();
    // A top-level table that took its head from the paragraph before it
    // stays open with it, and is read after a line standing for it.
    const bool led = m_closed + 2 == m_blocks.size() && takes_head_from_paragraph(text, m_blocks, m_closed + 1);
    if (m_closed + 1 != m_blocks.size() && !led) return false;
    // The open block's chain of last children, down to its table.
    const std::vector<Block*> chain = chain_to(m_blocks.back(), BlockKind::Table);
    if (chain.empty()) return false;
    Block& open = *chain.back();
    if (open.children.size() < 2 || !open.children.front().header) return false;
    if (text.size() - m_open_start > m_limits.max_bytes) return false;
    // What is parsed again: the open block up to the table's body (for a
    // nested table, what its containers hold before it too), then the last
    // row on. The rows between stay as they were.
    const std::size_t table_head = line_start_before(text, open.source.start);
    const std::size_t head = led ? table_head : m_open_start;
    const std::size_t body = line_start_before(text, open.children[1].source.start);
    const std::size_t tail = line_start_before(text, open.children.back().source.start);
    if (table_head < head || body <= table_head || tail < body) return false;
    if (chain.size() == 1 && table_head != head) return false;
    if (!open_block_in_shape()) return false;

    std::string lines;
    if (led) {
        std::optional<std::string> stub = head_stub(text, m_blocks[m_closed]);
        if (!stub) return false;
        lines = std::move(*stub);
    }
    const std::size_t at = lines.size();
    lines.reserve(at + body - head + text.size() - tail);
    lines.append(text.substr(head, body - head));
    lines.append(text.substr(tail));
    auto parsed = parse_part(lines);
    // Anything but the same chain ending in the table going on (a block
    // after it, a row turned into something else, a container that ends or
    // reads otherwise) is left to the parse of the open block.
    if (!parsed || parsed->blocks.size() != (led ? 2U : 1U)) return false;
    if (led && parsed->blocks.front().kind != BlockKind::Paragraph) return false;
    std::vector<Block*> again{&parsed->blocks.back()};
    for (std::size_t level = 0; level < chain.size(); ++level) {
        const Block& before = *chain[level];
        Block& now = *again.back();
        if (now.kind != before.kind) return false;
        if (level + 1 == chain.size()) break;
        if (now.children.size() != before.children.size() || now.list != before.list || now.start != before.start ||
            now.tight != before.tight || now.task != before.task)
            return false;
        again.push_back(&now.children.back());
    }
    Block& table = *again.back();
    if (table.align != open.align || table.children.size() < 2 || !table.children.front().header ||
        table.children[1].source.start < at + body - head)
        return false;
    // Unsigned, so a shift back wraps to the same bytes.
    const std::size_t shift = head + tail - body - at;
    m_kept_children = table_row_count(open) - 1;
    keep_all_but_last(chain, chain.size() - 1);
    open.children.resize(open.children.size() - 1);
    for (Block& row : rows_of(table, 1, shift)) open.children.push_back(std::move(row));
    // Every block of the chain ends where its table now does.
    for (std::size_t level = 0; level < chain.size(); ++level)
        chain[level]->source.end = again[level]->source.end + shift;
    m_parsed_from = tail;
    m_cut.reset();
    return true;
}

void MarkdownStream::keep_open_paragraph() {
    m_cut.reset();
    m_line_start.reset();
    m_split = false;
    const std::vector<Block*> chain = open_paragraph_chain(m_blocks, m_closed);
    if (chain.empty()) return;
    m_cut = line_start_before(parsed_text(), chain.back()->source.start);
    if (*m_cut < m_open_start) {
        m_cut.reset();
        return;
    }
    m_kept_inlines = 0;
    m_cut_brackets = 0;
    advance_paragraph_cut();
    cut_within_last_line();
}

void MarkdownStream::advance_paragraph_cut() {
    // A cut inside the last line has no line end after it.
    if (m_split || m_line_start) return;
    const std::string_view text = parsed_text();
    const std::vector<Block*> chain = open_paragraph_chain(m_blocks, m_closed);
    const std::vector<Inline>& nodes = chain.back()->inlines;
    // Inside containers, or after an indented first line, a later line is
    // parsed after a line of the paragraph, as it is in the whole text.
    const bool nested = chain.size() > 1;
    const std::size_t column = chain.back()->source.start - line_start_before(text, chain.back()->source.start);
    const bool staged = nested || column != 0;
    for (std::size_t at = m_kept_inlines; at < nodes.size(); ++at) {
        const Inline& node = nodes[at];
        if (!settled_inline(node)) return;
        // The library counts no line end in a link, so in a parse of the
        // whole paragraph every node after such a link sits where a parse
        // from after it would not put it.
        if ((node.kind == InlineKind::Link || node.kind == InlineKind::Image) &&
            find_line_end(text.substr(node.source.start, node.source.end - node.source.start)) !=
                std::string_view::npos)
            return;
        if (node.kind != InlineKind::SoftBreak && node.kind != InlineKind::LineBreak) continue;
        // After an indented first line a later line's break stands that
        // column past its line end too.
        const std::size_t end = find_line_end(text, node.source.start - (nested ? 0 : column));
        if (end == std::string_view::npos) return;
        // Nor does it count the line end of a backslash's hard break.
        if (end > 0 && text[end - 1] == '\\') return;
        std::size_t next = end + 1;
        if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
        // Nor the white space it strips before a paragraph's later line,
        // where a parse from that line counts it.
        if (!staged && next < text.size() && (text[next] == ' ' || text[next] == '\t')) continue;
        // The cut goes where the parse itself puts the next line's first node,
        // so that a position the library got wrong never moves it. Inside
        // containers that line must be one the library reads in place, and
        // the nodes before must end before it. After an indented first line
        // the library puts every later line's first node that column past
        // the line's start, whatever the line's own indent: a node placed
        // otherwise (an address, read a column short) is not cut before.
        if (at + 1 >= nodes.size()) return;
        const bool placed =
            nested ? read_in_place(text, next, column, nodes[at + 1]) : nodes[at + 1].source.start == next + column;
        if (!placed || (staged && node.source.end > next + (nested ? 0 : column))) return;
        std::size_t most = 0;
        m_cut_brackets = count_brackets(text.substr(*m_cut, next - *m_cut), m_cut_brackets, most);
        m_cut = next;
        m_kept_inlines = at + 1;
    }
}

void MarkdownStream::cut_within_last_line() {
    const std::string_view text = parsed_text();
    if (!m_cut || find_line_end(text, *m_cut) != std::string_view::npos) return;
    const std::vector<Block*> chain = open_paragraph_chain(m_blocks, m_closed);
    const Block& paragraph = *chain.back();
    const std::vector<Inline>& nodes = paragraph.inlines;
    // A later line of a paragraph inside containers, or after an indented
    // first line, is cut only where the library places its nodes at their
    // bytes.
    const std::size_t first_line = line_start_before(text, paragraph.source.start);
    if ((chain.size() > 1 || paragraph.source.start != first_line) && !m_split && *m_cut != first_line &&
        (m_kept_inlines >= nodes.size() ||
         !read_in_place(text, *m_cut, paragraph.source.start - first_line, nodes[m_kept_inlines])))
        return;
    auto is_ascii_alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
    std::optional<std::pair<std::size_t, std::size_t>> best;
    for (std::size_t at = m_kept_inlines; at < nodes.size(); ++at) {
        const Inline& node = nodes[at];
        if (node.kind != InlineKind::Text) {
            if (!settled_inline(node)) break;
            continue;
        }
        // The part of the split node before the cut was read at the cut.
        const std::size_t from = m_split && at == m_kept_inlines ? *m_cut : node.source.start;
        const std::size_t offset = from - node.source.start;
        // Strictly inside the node, so that no node starts at the cut in a
        // parse of the whole, and before a whole word that will not become a
        // link: the library places a link that starts its text elsewhere than
        // one after other text.
        std::size_t cut = std::min(node.source.end, text.size());
        if (cut > node.source.start) --cut;
        while (cut > from && !(cut > *m_cut && text[cut - 1] == ' ' && is_ascii_alnum(text[cut]) &&
                               starts_plain_word(text.substr(cut))))
            --cut;
        // The node's text is the text as written up to the cut (no entity or
        // escape, which the library reads into other characters), and leaves
        // nothing for a later delimiter or bracket to take.
        if (cut > from) {
            const std::string_view before = text.substr(from, cut - from);
            if (before.find('&') == std::string_view::npos && settled_text(before) &&
                node.text.size() >= cut - node.source.start &&
                std::string_view(node.text).substr(offset, cut - from) == before)
                best = {at, cut};
        }
        if (offset > node.text.size() || !settled_text(std::string_view(node.text).substr(offset))) break;
    }
    if (!best) return;
    if (!m_line_start) m_line_start = LineStart{*m_cut, m_kept_inlines, m_cut_brackets};
    const auto [at, cut] = *best;
    std::size_t most = 0;
    m_cut_brackets = count_brackets(text.substr(*m_cut, cut - *m_cut), m_cut_brackets, most);
    m_kept_inlines = at;
    m_split = cut > nodes[at].source.start;
    m_cut = cut;
}

namespace {

// The chain of last children from a block down, through quotes, lists and
// items, to the first block that holds none.
std::vector<Block*> last_children(Block& block) {
    std::vector<Block*> chain{&block};
    for (;;) {
        const BlockKind kind = chain.back()->kind;
        const bool holds_blocks = kind == BlockKind::BlockQuote || kind == BlockKind::List || kind == BlockKind::Item;
        if (!holds_blocks || chain.back()->children.empty()) return chain;
        chain.push_back(&chain.back()->children.back());
    }
}

bool keeps_children(const Block& block) { return block.kind == BlockKind::List || block.kind == BlockKind::BlockQuote; }

// Lines that open the containers down a chain to the list or quote at
// `depth` (`chain_stub`), as they open before the line of its child `child`.
std::optional<ChainStub> holder_stub(std::string_view text, const std::vector<Block*>& chain, std::size_t depth,
                                     std::size_t child) {
    std::vector<Block*> opened(chain.begin(), chain.begin() + std::ptrdiff_t(depth) + 1);
    opened.push_back(&chain[depth]->children[child]);
    return chain_stub(text, opened);
}

std::size_t after_line_end(std::string_view text, std::size_t line) {
    std::size_t end = find_line_end(text, line);
    return end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
}

}  // namespace

// Where the child at the index of the list or quote at `depth` down the
// open block's chain of last children starts, when no later byte moves
// that start and the children before it are closed: a child that began on
// a whole line began there for good. A table is never taken: the library
// places it from its paragraph's lines, wrongly after lazy lines, and one
// whose delimiter row is not whole may give its head line back.
std::optional<std::size_t> MarkdownStream::settled_child_line(const std::vector<Block*>& chain, std::size_t depth,
                                                              std::size_t index) const {
    const std::string_view text = parsed_text();
    const std::size_t last_line = line_start_before(text, text.size());
    const Block& holder = *chain[depth];
    const Block& child = holder.children[index];
    if (child.kind == BlockKind::Table) return std::nullopt;
    const std::size_t line = line_start_before(text, child.source.start);
    // A child before it that the library ends on this line (a setext
    // heading, a fence a container's end closes) moves while it is written.
    if (line <= line_start_before(text, holder.source.start) || line >= last_line ||
        holder.children[index - 1].source.end > line)
        return std::nullopt;
    // Parsed alone, or after lines that open the containers around it, the
    // line opens the container as it did: its markers are spaces, and ">"
    // where the child is a quote's or the holder lies in one.
    const bool quoted = std::any_of(chain.begin(), chain.begin() + std::ptrdiff_t(depth) + 1,
                                    [](const Block* block) { return block->kind == BlockKind::BlockQuote; });
    const std::string_view markers = text.substr(line, child.source.start - line);
    if (markers.find_first_not_of(quoted ? " >" : " ") != std::string_view::npos) return std::nullopt;
    return line;
}

std::optional<MarkdownStream::ChildrenTail> MarkdownStream::parse_children_from(const std::vector<Block*>& chain,
                                                                                std::size_t depth, std::size_t child,
                                                                                std::size_t from,
                                                                                std::size_t to) const {
    const std::string_view text = parsed_text();
    const std::string_view part = text.substr(from, to - from);
    // The open block's own children are its lines as written; a nested
    // holder's are read after lines that open the containers above it (and
    // a quote holder itself) as written, each with an empty heading where
    // its content was, so that they read inside the same containers at the
    // same columns as in the whole text.
    std::string lines;
    std::vector<std::size_t> headings(depth + 1, 0);
    std::size_t at = 0;
    if (depth > 0) {
        std::optional<ChainStub> stub = holder_stub(text, chain, depth, child);
        if (!stub) return std::nullopt;
        lines = std::move(stub->lines);
        std::copy_n(stub->headings.begin(), depth + 1, headings.begin());
        at = lines.size();
        lines.append(part);
    }
    const std::string_view read = depth > 0 ? std::string_view(lines) : part;
    auto parsed = parse_part(read);
    // The same chain down to the holder, each container above it holding
    // its heading and the next alone, and the holder's children from the
    // tail's first line on.
    if (!parsed || parsed->blocks.size() != 1) return std::nullopt;
    ChildrenTail tail;
    tail.shift = from - at;
    Block* now = &parsed->blocks.front();
    for (std::size_t level = 0;; ++level) {
        const Block& before = *chain[level];
        const std::size_t stubs = headings[level];
        if (now->kind != before.kind || now->list != before.list || now->children.size() <= stubs) return std::nullopt;
        for (std::size_t heading = 0; heading < stubs; ++heading)
            if (now->children[heading].kind != BlockKind::Heading) return std::nullopt;
        // Unsigned, so a shift back wraps to the same bytes.
        tail.ends.push_back(now->source.end + tail.shift);
        if (level == depth) break;
        if (now->children.size() != stubs + 1) return std::nullopt;
        now = &now->children[stubs];
    }
    const auto first = now->children.begin() + std::ptrdiff_t(headings[depth]);
    if (line_start_before(read, first->source.start) != at) return std::nullopt;
    tail.tight = now->tight;
    tail.children.assign(std::make_move_iterator(first), std::make_move_iterator(now->children.end()));
    return tail;
}

std::optional<bool> MarkdownStream::tight_up_to(const std::vector<Block*>& chain, std::size_t depth, std::size_t count,
                                                std::size_t to) const {
    auto parsed = parse_part(parsed_text().substr(m_open_start, to - m_open_start));
    if (!parsed || parsed->blocks.size() != 1) return std::nullopt;
    const Block* now = &parsed->blocks.front();
    for (std::size_t level = 0; level < depth; ++level) {
        if (now->kind != chain[level]->kind || now->children.size() != chain[level]->children.size())
            return std::nullopt;
        now = &now->children.back();
    }
    if (now->kind != BlockKind::List || now->children.size() != count) return std::nullopt;
    return now->tight;
}

void MarkdownStream::keep_finished_children(std::size_t known, bool tail_tight) {
    const std::optional<KeptChildren> before = std::exchange(m_kept, std::nullopt);
    if (m_error || m_whole || m_blocks.empty() || m_closed + 1 != m_blocks.size()) return;
    const std::vector<Block*> chain = last_children(m_blocks.back());
    // Once a later child has begun on a whole line, the children before it
    // are closed: no later line goes into them. The deepest list or quote
    // down the chain that has one keeps the most: every container above it
    // keeps all its children but the last.
    std::size_t depth = chain.size();
    std::size_t index = 0;
    std::optional<std::size_t> line;
    while (depth > 0 && !line) {
        --depth;
        if (!keeps_children(*chain[depth])) continue;
        index = chain[depth]->children.size();
        while (index > 1 && !line) line = settled_child_line(chain, depth, --index);
        // A nested one is parsed after lines that open the containers above
        // it, which not every first child can stand for.
        if (line && depth > 0 && !holder_stub(parsed_text(), chain, depth, index)) line.reset();
    }
    if (!line || *line < m_open_start) return;
    const Block& holder = *chain[depth];
    // What was kept before is of the same holder, or nothing is known of it.
    const bool same = before && before->depth == depth && before->holder == holder.source.start;
    if (!same) known = 0;
    // A parse of the whole open block found the list tight or not from its
    // first item on.
    if (known == 0) tail_tight = holder.tight;
    if (index < known) return;
    // A list is loose when any item but the last ends in a blank line or
    // holds one between its blocks. Parsed with the first line of the item
    // after them, the items that close now say whether they make it loose,
    // unless the last parse of them found the list tight already.
    bool loose = same && before->loose;
    if (holder.kind == BlockKind::List && !loose && index > known && !tail_tight) {
        const std::size_t to = after_line_end(parsed_text(), *line);
        std::optional<bool> tight;
        if (known == 0) {
            tight = tight_up_to(chain, depth, index + 1, to);
        } else if (std::optional<ChildrenTail> tail = parse_children_from(chain, depth, known, before->tail, to);
                   tail && tail->children.size() == index - known + 1) {
            tight = tail->tight;
        }
        if (!tight) return;
        loose = !*tight;
    }
    m_kept = KeptChildren{.count = index, .tail = *line, .loose = loose, .depth = depth, .holder = holder.source.start};
}

bool MarkdownStream::reparse_container_tail() {
    if (!m_kept || m_blocks.empty() || m_closed + 1 != m_blocks.size()) return false;
    const std::vector<Block*> chain = last_children(m_blocks.back());
    const std::size_t depth = m_kept->depth;
    if (depth >= chain.size() || chain[depth]->source.start != m_kept->holder) return false;
    Block& holder = *chain[depth];
    const std::size_t known = m_kept->count;
    if (!keeps_children(holder) || known >= holder.children.size()) return false;
    const std::string_view text = parsed_text();
    if (text.size() - m_open_start > m_limits.max_bytes || !open_block_in_shape()) return false;
    // The children from the first one not closed on parse as they do after
    // the closed ones: each line goes into the same container, and a child
    // that began on a whole line began the same block there.
    const std::size_t from = m_kept->tail;
    std::optional<ChildrenTail> tail = parse_children_from(chain, depth, known, from, text.size());
    if (!tail) return false;
    holder.children.resize(known);
    for (Block& child : tail->children) {
        shift_sources(child, tail->shift);
        share_literals(child);
        holder.children.push_back(std::move(child));
    }
    // Every container down to the holder ends where its children now do;
    // those above it keep their looseness, as their last children stay
    // last.
    for (std::size_t level = 0; level <= depth; ++level) chain[level]->source.end = tail->ends[level];
    if (holder.kind == BlockKind::List) holder.tight = !m_kept->loose && tail->tight;
    keep_all_but_last(chain, depth);
    m_kept_items.push_back(known);
    m_parsed_from = from;
    keep_open_paragraph();
    keep_finished_children(known, tail->tight);
    return true;
}

void MarkdownStream::close_all_but_last() {
    // A line still being written may yet join the block before it (a table
    // row that is only "|" so far reads as a paragraph), so the blocks that
    // start on it stay open, and so does the block before them, unless a
    // blank line stands between.
    const std::string_view text = parsed_text();
    const std::size_t last_line = line_start_before(text, text.size());
    std::size_t open = m_blocks.size() - 1;
    while (open > m_closed && m_blocks[open].source.start >= last_line) --open;
    // A line after a blank one may still be a list's next item.
    if (open + 1 < m_blocks.size() && follows_blank_line(text, last_line) && m_blocks[open].kind != BlockKind::List)
        ++open;
    // A block that the library ends on the line being written (see
    // `siblings_settled`) is not closed yet.
    while (open > m_closed && ends_on_or_after(m_blocks[open - 1], last_line)) --open;
    // A table that took the paragraph before it for its head while its
    // delimiter row is being written may yet give the line back.
    if (open > m_closed && m_blocks[open].kind == BlockKind::Table && m_blocks[open].children.size() == 1 &&
        line_start_before(text, m_blocks[open].source.end) >= last_line)
        --open;
    // A table that took its head from the paragraph before it reads its
    // head as that paragraph's line, and places its rows from the
    // paragraph's column: parsed from its own line, it might not be a table.
    if (open > m_closed && takes_head_from_paragraph(text, m_blocks, open)) --open;
    m_closed = open;
    m_open_start = std::max(m_open_start, line_start_before(text, m_blocks[open].source.start));
}

}  // namespace kit::markdown
