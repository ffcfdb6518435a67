/*
 * Checks two readers of Markdown source: one sorts a single block into a kind and strips its
 * syntax, the other collects link reference definitions from a whole text. Both are compared by
 * value against tables.
 */
#include "preview/markdown_blocks.h"

#include <gtest/gtest.h>

namespace preview {
namespace {

using namespace block_kind;

TEST(MarkdownBlockKind, reads_each_kind_and_the_text_inside_its_syntax) {
    struct Case {
        const char* source;
        BlockKind kind;
        const char* inner;
    };
    // A fence keeps its own length, and an unclosed one runs to the end of the block. Closing
    // hashes are dropped only after a space, so "F#" survives. A quote loses one space after each
    // ">", which leaves " two" from two spaces. Raw blocks, such as underlined headings and
    // tables, come back unchanged.
    const Case cases[] = {
        {"```sh\necho hi\n```", Code{"```", "sh"}, "echo hi"},
        {"````  rust  \nfn x()\n````  ", Code{"````", "rust"}, "fn x()"},
        {"~~~\nno closing fence\nstill code", Code{"~~~", ""}, "no closing fence\nstill code"},
        {"```lonely", Code{"```", "lonely"}, ""},
        {"## Title ##", Heading{2}, "Title"},
        {"## F#", Heading{2}, "F#"},
        {"# ###", Heading{1}, ""},
        {"###### six", Heading{6}, "six"},
        {"####### seven", Paragraph{}, "####### seven"},
        {"#hashtag", Paragraph{}, "#hashtag"},
        {"- - -", Rule{}, ""},
        {"***", Rule{}, ""},
        {"> a\n> b", Quote{}, "a\nb"},
        {">no space\n  >  two", Quote{}, "no space\n two"},
        {"- item", list_marker::Bullet{'-'}, "item"},
        {"3) third\n   more", list_marker::Ordered{3, ')'}, "third\n   more"},
        {"* [x] done", list_marker::Task{'*', true}, "done"},
        {"Title\n=====", Raw{}, "Title\n====="},
        {"Title\n---", Raw{}, "Title\n---"},
        {"<div>html</div>", Raw{}, "<div>html</div>"},
        {"| a | b |\n|---|---|", Raw{}, "| a | b |\n|---|---|"},
        {"---\ntitle: x\n---", Raw{}, "---\ntitle: x\n---"},
        {"Just words\nover lines\nthree", Paragraph{}, "Just words\nover lines\nthree"},
    };
    for (const Case& c : cases) {
        const ClassifiedBlock got = classify_block(c.source);
        EXPECT_EQ(got.kind, c.kind) << c.source;
        EXPECT_EQ(got.inner, c.inner) << c.source;
    }
}

TEST(MarkdownReferences, finds_definitions_with_lower_cased_keys) {
    const std::string text =
        "Intro [Docs][] here\n"
        "  [Docs]: https://example.org/docs \"Title\"\r\n"
        "[]: empty label\n"
        "[blank]:    \n"
        "```\n"
        "[ÄRGER]: inside code\n"
        "```\n"
        "[last]: /end";
    // The key keeps its brackets and is lower-cased beyond ASCII too, Ä to ä. The line keeps its
    // indent but loses its \r\n. An empty label or a blank target gives no entry, and code fences
    // are not taken into account.
    const std::vector<ReferenceDefinition> expected = {
        {"[docs]", "  [Docs]: https://example.org/docs \"Title\""},
        {"[ärger]", "[ÄRGER]: inside code"},
        {"[last]", "[last]: /end"},
    };
    EXPECT_EQ(reference_definitions(text), expected);
}

}  // namespace
}  // namespace preview
