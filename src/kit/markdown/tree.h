#pragma once

// The parsed form of a Markdown text: blocks holding blocks or inline
// nodes, each with the bytes of the source it came from. It is our own
// tree, so nothing above the parser sees the parser's types.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kit::markdown {

// Byte offsets into the parsed text, [start, end).
struct SourceRange {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const SourceRange&, const SourceRange&) = default;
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
    std::string text;
    // The destination and title of links and pictures.
    std::string url;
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
    std::string literal;
    // Tables: the alignment of each column. Rows: whether it is the head.
    std::vector<TableAlign> align;
    bool header = false;
    // Paragraphs, headings and table cells hold inline nodes; the other
    // containers hold blocks.
    std::vector<Inline> inlines;
    std::vector<Block> children;
    friend bool operator==(const Block&, const Block&) = default;
};

struct Document {
    std::vector<Block> blocks;
    friend bool operator==(const Document&, const Document&) = default;
};

// The first word of a code block's info string, which names its language.
std::string code_language(const Block& block);

// Moves the source ranges of a block and everything in it `by` bytes on.
void shift_sources(Block& block, std::size_t by);

}  // namespace kit::markdown
