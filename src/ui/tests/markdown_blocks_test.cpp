/*
 * Checks two ways of cutting a Markdown text. split_markdown_blocks gives blocks and list items
 * with the exact text between them, so that the pieces add up to the input again.
 * split_into_blocks gives larger pieces that can stand alone: neighbouring lists or quotations
 * stay together, link definitions are copied to where they are used, and hard breaks are written
 * in. For a text nested too deeply both give a single block.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/markdown/blocks.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/line_breaks.h"

namespace {

using preview::MarkdownBlocks;
using namespace preview::block_kind;

// Puts the text back together from the preamble and each block's source and gap. Comparing it with
// the input shows that the split neither lost nor repeated a byte.
std::string joined(const MarkdownBlocks& split) {
    std::string out = split.preamble;
    for (const auto& block : split.blocks) out += block.source + block.gap;
    return out;
}

// Copies the texts out from behind their shared pointers, because comparing the pointers would
// compare addresses, not contents.
std::vector<std::string> texts(const std::vector<std::shared_ptr<const std::string>>& blocks) {
    std::vector<std::string> out;
    for (const auto& block : blocks) out.push_back(*block);
    return out;
}

TEST(MarkdownSplit, gives_each_top_level_block_and_list_item_with_the_gaps_between) {
    const std::string paragraphs = "One.\n\nTwo.\n\n\nThree.\n";
    const MarkdownBlocks split = ui::split_markdown_blocks(paragraphs);
    EXPECT_EQ(split.preamble, "");
    ASSERT_EQ(split.blocks.size(), 3u);
    EXPECT_EQ(split.blocks[0].source, "One.");
    EXPECT_EQ(split.blocks[0].gap, "\n\n");
    EXPECT_EQ(split.blocks[1].gap, "\n\n\n");
    EXPECT_EQ(split.blocks[2].gap, "\n");
    for (const auto& block : split.blocks) EXPECT_EQ(block.kind, preview::BlockKind(Paragraph{}));
    EXPECT_EQ(joined(split), paragraphs);

    // Leading blank lines have no block before them and go to the preamble. Each list item is a
    // block with its own marker, and the code block's inner text is just `ls`, without the fences
    // or the newline before the closing one.
    const std::string list = "\n\n- a\n1. b\n- [ ] c\n\n```sh\nls\n```\n";
    const MarkdownBlocks items = ui::split_markdown_blocks(list);
    EXPECT_EQ(items.preamble, "\n\n");
    ASSERT_EQ(items.blocks.size(), 4u);
    EXPECT_EQ(items.blocks[0].kind, preview::BlockKind(preview::list_marker::Bullet{'-'}));
    EXPECT_EQ(items.blocks[1].kind, preview::BlockKind(preview::list_marker::Ordered{1, '.'}));
    EXPECT_EQ(items.blocks[2].kind, preview::BlockKind(preview::list_marker::Task{'-', false}));
    EXPECT_EQ(items.blocks[3].kind, preview::BlockKind(Code{"```", "sh"}));
    EXPECT_EQ(items.blocks[3].inner, "ls");
    EXPECT_EQ(joined(items), list);
}

TEST(MarkdownSplit, a_text_that_nests_too_deeply_is_one_raw_block) {
    // 40 quote markers are past the nesting limit. The first split keeps the text unchanged as a
    // raw block, while the second puts the guard's notice in front.
    const std::string deep = std::string(40, '>') + " deep";
    const MarkdownBlocks split = ui::split_markdown_blocks(deep);
    ASSERT_EQ(split.blocks.size(), 1u);
    EXPECT_EQ(split.blocks[0].kind, preview::BlockKind(Raw{}));
    EXPECT_EQ(split.blocks[0].source, deep);

    const auto blocks = ui::split_into_blocks(deep);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0]->starts_with(ui::depth_notice)) << *blocks[0];
}

TEST(MarkdownLongBlocks, keeps_lists_and_quotes_together_and_copies_the_references_they_use) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> blocks;
    };
    // Lists merge even when their markers differ, and quotations merge with each other, but a
    // quotation and a list stay apart. Labels match in any case, so `[docs]` finds `[DOCS]`. A
    // definition inside fenced code is copied to its user and also stays in the code.
    const std::vector<Case> cases = {
        {"a list with a blank line inside", "- a\n- b\n\n- c\n", {"- a\n- b\n\n- c"}},
        {"a bullet list then a numbered one", "- a\n- b\n\n1. one\n2. two\n", {"- a\n- b\n\n1. one\n2. two"}},
        {"two quotations", "> a\n\n> b\n", {"> a\n\n> b"}},
        {"a quotation then a list", "> a\n\n- b\n", {"> a", "- b"}},
        {"white space only", " \n\n\t\n", {}},
        // The parser makes no block of a definition: it stays in the gap,
        // which only a block that uses it gets.
        {"a reference defined at the end",
         "See [the Docs][docs].\n\nMiddle.\n\n[DOCS]: https://example.org\n",
         {"See [the Docs][docs].\n\n[DOCS]: https://example.org", "Middle."}},
        {"a definition inside fenced code",
         "Use [x] here.\n\n```\n[x]: /quoted\n```\n",
         {"Use [x] here.\n\n[x]: /quoted", "```\n[x]: /quoted\n```"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> expected;
        // Breaks are expected within each block on its own: `- a` and `- b` in one block gain two
        // spaces at their line ends, while a block's last line has no newline and gains none.
        for (const std::string& block : c.blocks) expected.push_back(ui::hard_breaks(block));
        EXPECT_EQ(texts(ui::split_into_blocks(c.text)), expected) << c.name;
    }
}

}  // namespace
