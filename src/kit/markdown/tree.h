#pragma once

// The parsed form of a Markdown text: blocks holding blocks or inline
// nodes, each with the bytes of the source it came from. It is our own
// tree, so nothing above the parser sees the parser's types.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/shared_text.h"

namespace kit::markdown {

// Byte offsets into the parsed text, [start, end).
struct SourceRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const SourceRange&, const SourceRange&) = default;
};

// A node's literal: where it is the node's own source, bytes of the text a
// stream parsed, read where that text is held (so a reply's words are not
// held again by its tree); otherwise a text of its own (an entity or an
// escape read, or a text parsed alone).
class Literal {
public:
    Literal() = default;
    Literal(std::string text) : m_value(std::move(text)) {}
    Literal(const char* text) : m_value(std::string(text)) {}
    // Bytes [at, at + size) of `source`, a text that only grows at its end:
    // they stay what they are however it grows. The tree is read where the
    // source grows (its stream's thread).
    Literal(std::shared_ptr<const base::SharedText> source, std::size_t at, std::size_t size)
        : m_value(Span{std::move(source), at, size}) {}

    std::string_view view() const {
        if (const Span* span = std::get_if<Span>(&m_value)) return span->source->view().substr(span->at, span->size);
        return std::get<std::string>(m_value);
    }
    operator std::string_view() const { return view(); }
    std::size_t size() const {
        const Span* span = std::get_if<Span>(&m_value);
        return span ? span->size : std::get<std::string>(m_value).size();
    }
    bool empty() const { return size() == 0; }
    bool shared() const { return std::holds_alternative<Span>(m_value); }
    // Keeps the first `size` bytes.
    void resize(std::size_t size);
    // Appends `next`; a shared literal that `next` goes on in its source
    // stays shared.
    Literal& operator+=(const Literal& next);

    friend bool operator==(const Literal& a, const Literal& b) { return a.view() == b.view(); }
    friend bool operator==(const Literal& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Literal& a, const char* b) { return a.view() == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, const Literal& literal);

private:
    struct Span {
        std::shared_ptr<const base::SharedText> source;
        std::size_t at = 0;
        std::size_t size = 0;
    };
    // One or the other, so that a node holds no empty string beside a share
    // (every text node of a long reply holds one of these).
    std::variant<std::string, Span> m_value;
};

enum class InlineKind : std::uint8_t {
    Text,
    SoftBreak,
    LineBreak,
    Code,
    Html,
    Emphasis,
    Strong,
    Strikethrough,
    Link,
    Image,
};

struct Inline {
    InlineKind kind = InlineKind::Text;
    // The literal of text, code and raw HTML.
    Literal text;
    // The destination and title of links and pictures.
    Literal url;
    std::string title;
    std::vector<Inline> children;
    SourceRange source;
    friend bool operator==(const Inline&, const Inline&) = default;
};

enum class BlockKind : std::uint8_t {
    Paragraph,
    Heading,
    ThematicBreak,
    BlockQuote,
    List,
    Item,
    CodeBlock,
    Html,
    Table,
    TableRow,
    TableCell,
};

// A group of a table's body rows held only as the bytes of their lines, so
// that a long table's tree costs a few bytes a group rather than a tree a
// row; `MarkdownStream::table_rows` parses them again when they are wanted.
struct FoldedRows {
    // From the line start of the group's first row to the line start of the
    // row after its last.
    SourceRange lines;
    // Each column's longest cell, in bytes of its source, at most 255: what
    // a view weighs the columns by without parsing the rows.
    std::vector<std::uint8_t> widest;
    friend bool operator==(const FoldedRows&, const FoldedRows&) = default;
};

enum class ListKind : std::uint8_t { Bullet, Ordered };
enum class TableAlign : std::uint8_t { None, Left, Center, Right };

struct Block {
    BlockKind kind = BlockKind::Paragraph;
    SourceRange source;
    // Headings: 1 to 6.
    int level = 0;
    // Lists: the kind, the first number of an ordered list, and whether the
    // items are tight (no blank lines between them).
    ListKind list = ListKind::Bullet;
    int start = 1;
    bool tight = true;
    // Items: set for a task, true when it is checked.
    std::optional<bool> task;
    // Code blocks: the info string after the opening fence (empty for an
    // indented block) and whether the block is fenced.
    std::string info;
    bool fenced = false;
    // Code blocks and HTML blocks: their text.
    Literal literal;
    // Tables: the alignment of each column. Rows: whether it is the head.
    std::vector<TableAlign> align;
    bool header = false;
    // Paragraphs, headings and table cells hold inline nodes; the other
    // containers hold blocks.
    std::vector<Inline> inlines;
    // A table's rows are read through `table_rows` and `held_row`, never
    // here alone: it holds the first group of rows (the head's), then the
    // rows after the groups in `folded`, which are groups 1, 2, ... of
    // `table_group_rows` rows each.
    std::vector<Block> children;
    std::vector<FoldedRows> folded;
    friend bool operator==(const Block&, const Block&) = default;
};

// A table's rows go in groups of this many, the head's first: the groups a
// view builds and the groups a tree folds are the same.
inline constexpr std::size_t table_group_rows = 32;

// How many rows a table has, folded or held.
std::size_t table_row_count(const Block& table);
// Row `row` of a table where the tree holds it; none for a folded row.
const Block* held_row(const Block& table, std::size_t row);

struct Document {
    std::vector<Block> blocks;
    friend bool operator==(const Document&, const Document&) = default;
};

// The first word of a code block's info string, which names its language.
std::string code_language(const Block& block);

// Moves the source ranges of a block and everything in it `by` bytes on.
void shift_sources(Block& block, std::size_t by);

}  // namespace kit::markdown
