/*
 * Walks a parsed tree depth first and writes it as a string, so that two trees can be compared as
 * text. The `describe` overloads write structure and content but no source offsets; the
 * `positions` overloads write offsets and kinds but no content, so a test that cares about both
 * has to compare both. A block recurses into its inline nodes and then its child blocks, and the
 * overloads for a list of blocks run the same walk over each block in order.
 */
#pragma once

// A compact written form of a parsed tree, for tests to compare against:
// (kind attributes children...), texts quoted.

#include <string>

#include <fmt/format.h>

#include "kit/markdown/tree.h"

namespace kit::markdown::testing {

inline std::string describe(const Inline& node) {
    std::string out;
    // Kinds written whole return from inside the switch; the others leave `out` with an open
    // parenthesis that the last line closes after the children. Emphasis over the text b gives (em
    // "b").
    switch (node.kind) {
        case InlineKind::Text:
            return fmt::format("\"{}\"", node.text.view());
        case InlineKind::SoftBreak:
            return "soft";
        case InlineKind::LineBreak:
            return "break";
        case InlineKind::Code:
            return fmt::format("(code \"{}\")", node.text.view());
        case InlineKind::Html:
            return fmt::format("(html \"{}\")", node.text.view());
        case InlineKind::Emphasis:
            out = "(em";
            break;
        case InlineKind::Strong:
            out = "(strong";
            break;
        case InlineKind::Strikethrough:
            out = "(del";
            break;
        case InlineKind::Link:
            out = fmt::format("(link \"{}\"", node.url.view());
            break;
        case InlineKind::Image:
            out = fmt::format("(image \"{}\"", node.url.view());
            break;
    }
    for (const Inline& child : node.children) out += " " + describe(child);
    return out + ")";
}

inline std::string describe(const Block& block) {
    std::string out;
    switch (block.kind) {
        case BlockKind::Paragraph:
            out = "(p";
            break;
        case BlockKind::Heading:
            out = fmt::format("(h{}", block.level);
            break;
        case BlockKind::ThematicBreak:
            return "(hr)";
        case BlockKind::BlockQuote:
            out = "(quote";
            break;
        case BlockKind::List:
            // Only ordered lists carry their start number, and only looseness is marked: a tight
            // ordered list from 3 opens as (ol 3, a loose bulleted one as (ul loose.
            out = block.list == ListKind::Ordered ? fmt::format("(ol {}", block.start) : std::string("(ul");
            if (!block.tight) out += " loose";
            break;
        case BlockKind::Item:
            out = "(li";
            // An unset `task` writes nothing, which keeps a plain item apart from an unticked one,
            // whose value is false.
            if (block.task) out += *block.task ? " [x]" : " [ ]";
            break;
        case BlockKind::CodeBlock:
            return fmt::format("(code{} \"{}\" \"{}\")", block.fenced ? "" : " indented", block.info,
                               block.literal.view());
        case BlockKind::Html:
            return fmt::format("(html \"{}\")", block.literal.view());
        case BlockKind::Table: {
            out = "(table";
            // One mark a column, before the rows: a left column, then one without alignment, gives
            // (table l -.
            for (TableAlign a : block.align)
                out += a == TableAlign::Left     ? " l"
                       : a == TableAlign::Center ? " c"
                       : a == TableAlign::Right  ? " r"
                                                 : " -";
            break;
        }
        case BlockKind::TableRow:
            out = block.header ? "(head" : "(row";
            break;
        case BlockKind::TableCell:
            out = "(cell";
            break;
    }
    for (const Inline& node : block.inlines) out += " " + describe(node);
    for (const Block& child : block.children) out += " " + describe(child);
    return out + ")";
}

inline std::string describe(const std::vector<Block>& blocks) {
    std::string out;
    for (const Block& block : blocks) {
        if (!out.empty()) out += " ";
        out += describe(block);
    }
    return out;
}

inline std::string describe(const Document& document) { return describe(document.blocks); }

// The source ranges of every node, in tree order, each with its kind.
inline void positions(const Inline& node, std::string& out) {
    // The range is half-open, and the kind is its enumerator's number, so these strings suit
    // comparing two parses better than fixed expected text.
    out += fmt::format(" i{}[{},{})", int(node.kind), node.source.start, node.source.end);
    for (const Inline& child : node.children) positions(child, out);
}
inline void positions(const Block& block, std::string& out) {
    // Each block starts a new line, with its inline nodes following on that line, so a mismatch
    // shows which block moved.
    out += fmt::format("\nb{}[{},{})", int(block.kind), block.source.start, block.source.end);
    for (const Inline& node : block.inlines) positions(node, out);
    for (const Block& child : block.children) positions(child, out);
}
inline std::string positions(const std::vector<Block>& blocks) {
    std::string out;
    for (const Block& block : blocks) positions(block, out);
    return out;
}

}  // namespace kit::markdown::testing
