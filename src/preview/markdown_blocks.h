#pragma once

// The top-level blocks of a Markdown document, read from their source
// alone: each block's kind and the text inside its syntax, and the link
// reference definitions a block drawn on its own would lose. A long
// document is shown block by block, each in a text view of its own, so a
// block must carry what it needs. Finding where the blocks are takes the
// Markdown parser, which sits above; everything here is plain text work.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "preview/markdown_list.h"

namespace preview {

namespace block_kind {
struct Paragraph {
    friend bool operator==(const Paragraph&, const Paragraph&) = default;
};
struct Heading {
    int level = 1;
    friend bool operator==(const Heading&, const Heading&) = default;
};
struct Quote {
    friend bool operator==(const Quote&, const Quote&) = default;
};
struct Code {
    // The run of backticks or tildes that opens the block, as written.
    std::string fence;
    std::string info;
    friend bool operator==(const Code&, const Code&) = default;
};
struct Rule {
    friend bool operator==(const Rule&, const Rule&) = default;
};
// Handled only as its source: HTML, a pipe table, front matter, a heading
// underlined with "=" or "-", and a document that could not be split.
struct Raw {
    friend bool operator==(const Raw&, const Raw&) = default;
};
}  // namespace block_kind

using BlockKind =
    std::variant<block_kind::Paragraph, block_kind::Heading, list_marker::Bullet, list_marker::Ordered,
                 list_marker::Task, block_kind::Quote, block_kind::Code, block_kind::Rule, block_kind::Raw>;

struct ClassifiedBlock {
    BlockKind kind;
    // The text inside the syntax: a heading's words without its "#" marks,
    // a list item's content without its marker, a code block's body.
    std::string inner;
    friend bool operator==(const ClassifiedBlock&, const ClassifiedBlock&) = default;
};

struct MarkdownBlock {
    BlockKind kind;
    std::string inner;
    // The block's bytes in the document, without trailing line breaks.
    std::string source;
    // The bytes up to the next block's source, or to the end.
    std::string gap;
    friend bool operator==(const MarkdownBlock&, const MarkdownBlock&) = default;
};

// The preamble followed by each block's source and gap is the document,
// byte for byte.
struct MarkdownBlocks {
    std::string preamble;
    std::vector<MarkdownBlock> blocks;
    friend bool operator==(const MarkdownBlocks&, const MarkdownBlocks&) = default;
};

ClassifiedBlock classify_block(std::string_view source);

// The whole text as one raw block, for a text the parser cannot split.
MarkdownBlocks single_block(std::string_view text);

struct ReferenceDefinition {
    // "[" + the label lower-cased + "]".
    std::string key;
    // The line as written, without its line ending.
    std::string line;
    friend bool operator==(const ReferenceDefinition&, const ReferenceDefinition&) = default;
};

// Every line that looks like "[label]: destination", in order; lines inside
// fenced code count too, since a block may quote one.
std::vector<ReferenceDefinition> reference_definitions(std::string_view text);

// Full Unicode lower-casing of UTF-8 text; bad sequences become U+FFFD.
std::string lower_case(std::string_view text);

}  // namespace preview
