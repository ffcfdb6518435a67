/*
 * Cuts a Markdown text into pieces by the byte ranges the parser reports, then joins the pieces
 * that must be drawn together. split_markdown_blocks turns the parsed tree into ranges and
 * blocks_of cuts the text at them, so sources and gaps are copies of the text itself.
 * split_into_blocks builds on that: it merges neighbours of one group, adds link definitions and
 * marks line breaks. No state is kept between calls.
 */
#include "ui/markdown/blocks.h"

#include <algorithm>
#include <cstdint>

#include "kit/markdown/parse.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/line_breaks.h"
#include "ui/markdown/nesting.h"

namespace ui {

namespace {

using preview::MarkdownBlocks;

// Byte offsets into the text, with `end` one past the last byte.
struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
};

enum class Group : std::uint8_t { None, List, Quote };

// All three list markers give one group, so a bulleted item followed by a numbered one is joined
// with it.
Group group_of(const preview::BlockKind& kind) {
    if (std::holds_alternative<preview::list_marker::Bullet>(kind) ||
        std::holds_alternative<preview::list_marker::Ordered>(kind) ||
        std::holds_alternative<preview::list_marker::Task>(kind))
        return Group::List;
    if (std::holds_alternative<preview::block_kind::Quote>(kind)) return Group::Quote;
    return Group::None;
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    });
}

// Expects ranges in text order that do not overlap: what lies between one range's end and the next
// one's start becomes the gap of the earlier block. For "- a\n\nb" with ranges 0 to 3 and 5 to 6,
// the blocks are "- a" with a gap of two line feeds and "b" with none.
MarkdownBlocks blocks_of(std::string_view text, const std::vector<Range>& ranges) {
    MarkdownBlocks out;
    if (ranges.empty()) {
        out.preamble = std::string(text);
        return out;
    }
    out.preamble = std::string(text.substr(0, ranges.front().start));
    out.blocks.reserve(ranges.size());
    for (std::size_t i = 0; i < ranges.size(); ++i) {
        const Range& r = ranges[i];
        const std::size_t next = i + 1 < ranges.size() ? ranges[i + 1].start : text.size();
        const std::string_view source = text.substr(r.start, r.end - r.start);
        preview::ClassifiedBlock classified = preview::classify_block(source);
        out.blocks.push_back({std::move(classified.kind), std::move(classified.inner), std::string(source),
                              next > r.end ? std::string(text.substr(r.end, next - r.end)) : std::string()});
    }
    return out;
}

}  // namespace

MarkdownBlocks split_markdown_blocks(std::string_view text) {
    if (markdown_too_deep(text)) return preview::single_block(text);
    // A parse past the parser's limits is an error value, never a throw.
    const base::Result<kit::markdown::Document> parsed = kit::markdown::parse(text);
    if (!parsed) return preview::single_block(text);
    std::vector<Range> ranges;
    // Line ends at the tail of a range are left out of the block and so fall into its gap; a range
    // of line ends alone is dropped.
    auto add = [&](const kit::markdown::SourceRange& source) {
        std::size_t end = std::min(source.end, text.size());
        while (end > source.start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
        if (end > source.start) ranges.push_back({source.start, end});
    };
    for (const kit::markdown::Block& block : parsed->blocks) {
        if (block.kind == kit::markdown::BlockKind::List) {
            for (const kit::markdown::Block& item : block.children) add(item.source);
        } else {
            add(block.source);
        }
    }
    return blocks_of(text, ranges);
}

std::vector<std::shared_ptr<const std::string>> split_into_blocks(std::string_view text) {
    std::vector<std::string> built;
    const SafeMarkdown guarded = safe_markdown(text);
    // A fallback stays one piece, since cutting it could part the notice from its fenced text.
    if (guarded.is_fallback()) {
        built.emplace_back(guarded.text());
    } else {
        const MarkdownBlocks split = split_markdown_blocks(text);
        if (!is_blank(split.preamble)) built.push_back(split.preamble);
        std::string_view gap;
        Group previous = Group::None;
        for (const preview::MarkdownBlock& block : split.blocks) {
            const Group group = group_of(block.kind);
            if (!built.empty() && group != Group::None && group == previous) {
                // The gap goes back in between, so joined items keep the blank lines they had in
                // the text.
                built.back().append(gap).append(block.source);
            } else {
                built.push_back(block.source);
            }
            gap = block.gap;
            previous = group;
        }
        // Each block is drawn by a text view of its own, which would not
        // know a definition written in another block.
        const std::vector<preview::ReferenceDefinition> definitions = preview::reference_definitions(text);
        if (!definitions.empty()) {
            for (std::string& block : built) {
                const std::string lower = preview::lower_case(block);
                std::string kept;
                for (const preview::ReferenceDefinition& definition : definitions) {
                    // The key is searched for anywhere in the lower-cased block, in a link or not;
                    // a definition too many draws nothing.
                    if (lower.find(definition.key) == std::string::npos) continue;
                    if (block.find(definition.line) != std::string::npos) continue;
                    if (!kept.empty()) kept.push_back('\n');
                    kept.append(definition.line);
                }
                // The blank line is needed because a definition cannot interrupt a paragraph.
                if (!kept.empty()) block.append("\n\n").append(kept);
            }
        }
    }
    std::vector<std::shared_ptr<const std::string>> out;
    out.reserve(built.size());
    for (const std::string& block : built) out.push_back(std::make_shared<const std::string>(hard_breaks(block)));
    return out;
}

}  // namespace ui
