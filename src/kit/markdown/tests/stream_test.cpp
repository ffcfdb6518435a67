#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/markdown/stream.h"
#include "kit/markdown/tests/describe.h"

namespace kit::markdown {
namespace {

using testing::describe;

// A reply with a bit of everything, where a piece may end anywhere: in a
// code fence, a table, a list, a link.
const std::string reply =
    "# Plan\n"
    "\n"
    "First a paragraph with *emphasis*, `code` and a [link](https://example.com/a_b) that\n"
    "wraps onto a second line.\n"
    "Setext\n"
    "---\n"
    "\n"
    "- one\n"
    "- two with [a link](x)\n"
    "  continued\n"
    "\n"
    "  - nested [ ] item\n"
    "- [x] done\n"
    "\n"
    "1. first\n"
    "2. second\n"
    "\n"
    "```cpp\n"
    "int main() {\n"
    "\n"
    "    return 0;\n"
    "}\n"
    "```\n"
    "text before a table\n"
    "| a | b |\n"
    "|---|:-:|\n"
    "| 1 | **2** |\n"
    "| 3 | 4 |\n"
    "\n"
    "> quoted\n"
    "lazy line\n"
    "\n"
    "    indented code\n"
    "\n"
    "    more of it\n"
    "after ~~struck~~ www.example.org\n"
    "\n"
    "***\n"
    "<div>\n"
    "raw\n"
    "</div>\n"
    "\n"
    "~~~\n"
    "unclosed fence at the end";

// A table's folded rows read again, so that its tree is compared whole; a
// group that does not read again is left out, which the comparison shows.
void unfold(const MarkdownStream& stream, std::size_t top, Block& block) {
    if (block.kind != BlockKind::Table) {
        for (Block& child : block.children) unfold(stream, top, child);
        return;
    }
    std::vector<Block> rows;
    for (std::size_t group = 0; group * table_group_rows < table_row_count(block); ++group) {
        base::Result<TableRows> read = stream.table_rows(top, block, group);
        if (!read) continue;
        rows.insert(rows.end(), read->rows().begin(), read->rows().end());
    }
    block.children = std::move(rows);
    block.folded.clear();
}

std::vector<Block> unfolded(const MarkdownStream& stream) {
    std::vector<Block> blocks = stream.blocks();
    for (std::size_t top = 0; top < blocks.size(); ++top) unfold(stream, top, blocks[top]);
    return blocks;
}

void expect_same_as_whole(const MarkdownStream& stream, const std::string& where, LineEnds line_ends = LineEnds::Soft) {
    auto whole = parse(std::string_view(stream.text()).substr(0, stream.parsed_size()), {}, line_ends);
    ASSERT_TRUE(whole);
    const std::vector<Block> blocks = unfolded(stream);
    ASSERT_EQ(describe(blocks), describe(*whole)) << where;
    ASSERT_EQ(testing::positions(blocks), testing::positions(whole->blocks)) << where;
    ASSERT_EQ(blocks, whole->blocks) << where;
}

TEST(MarkdownStream, two_pieces_split_anywhere_equal_the_whole_parse) {
    for (std::size_t cut = 0; cut <= reply.size(); ++cut) {
        MarkdownStream stream(reply.substr(0, cut));
        const std::vector<Block> before = stream.blocks();
        const std::size_t changed = stream.push(std::string_view(reply).substr(cut));
        expect_same_as_whole(stream, "cut at " + std::to_string(cut));
        if (::testing::Test::HasFailure()) return;
        // What the push reports as kept is kept.
        for (std::size_t i = 0; i < changed; ++i) ASSERT_EQ(before[i], stream.blocks()[i]) << cut;
    }
}

std::string with_crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

TEST(MarkdownStream, small_pieces_equal_the_whole_parse_at_every_step) {
    // With CRLF line ends a piece may also end between the two; with line
    // ends read as breaks, a piece may end on either side of one.
    // Read first by the nesting estimate, as a checked view does, a part is
    // parsed without being read again, and parses alike.
    const NestingLimits estimate{.max_container_depth = 32, .max_open_brackets = 1024, .max_delimiter_tally = 32};
    for (const LineEnds line_ends : {LineEnds::Soft, LineEnds::Break}) {
        for (const std::string& text : {reply, with_crlf(reply)}) {
            for (std::size_t size : {1u, 2u, 3u, 7u, 16u}) {
                MarkdownStream stream({}, line_ends);
                const bool read_first = size % 2 == 1;
                for (std::size_t at = 0; at < text.size(); at += size) {
                    stream.append(std::string_view(text).substr(at, size));
                    if (read_first) {
                        ASSERT_TRUE(stream.nests_within(estimate, stream.next_end()));
                    }
                    (void)stream.settle();
                    expect_same_as_whole(stream, "pieces of " + std::to_string(size) + " up to " + std::to_string(at),
                                         line_ends);
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

// Counts the text nodes that read the stream's text and those that hold
// their own.
void count_literals(const std::vector<Inline>& nodes, std::size_t& shared, std::size_t& own) {
    for (const Inline& node : nodes) {
        if (node.kind == InlineKind::Text) ++(node.text.shared() ? shared : own);
        count_literals(node.children, shared, own);
    }
}

TEST(MarkdownStream, text_nodes_read_the_text_where_it_is_held_and_a_tree_kept_reads_it_past_later_pieces) {
    MarkdownStream stream({}, LineEnds::Break);
    std::string text;
    std::string kept_text;
    std::vector<Block> kept;
    for (int i = 0; i < 3000; ++i) {
        // A paragraph of lines that grows past its storage again and again,
        // with an entity, which reads otherwise than it is written.
        const std::string piece =
            fmt::format("word {} of a *long* reply &amp; more\n{}", i, i % 500 == 499 ? "\n" : "");
        text += piece;
        (void)stream.push(piece);
        if (i == 10) {
            kept = stream.blocks();
            kept_text = text;
        }
    }
    expect_same_as_whole(stream, "streamed", LineEnds::Break);
    std::size_t shared = 0;
    std::size_t own = 0;
    for (const Block& block : stream.blocks()) count_literals(block.inlines, shared, own);
    EXPECT_EQ(own, 3000u) << "only the entities hold their own text";
    EXPECT_GE(shared, 2 * 3000u);

    stream.set_text("Another text.");
    auto then = parse(kept_text, {}, LineEnds::Break);
    ASSERT_TRUE(then);
    EXPECT_EQ(kept, then->blocks) << "a tree kept reads what it was made of, past pieces and a new text";
}

// The first node of the kind in the blocks, depth first.
const Inline* find_inline(const std::vector<Inline>& nodes, InlineKind kind) {
    for (const Inline& node : nodes) {
        if (node.kind == kind) return &node;
        if (const Inline* inner = find_inline(node.children, kind)) return inner;
    }
    return nullptr;
}

TEST(MarkdownStream, code_blocks_and_destinations_read_the_text_where_it_is_held_when_written_as_they_read) {
    struct Case {
        const char* name;
        std::string text;
        // Whether the code or HTML block's text, else the first link's or
        // picture's destination, reads the stream's text.
        bool shared;
    };
    const Case cases[] = {
        {"a fenced block", "Before.\n\n```cpp\nint a = 1;\n  int b;\n```\n\nAfter.\n", true},
        // The parser ends each line of code with a line feed of its own.
        {"a fenced block with CR LF", "```\r\nint a = 1;\r\nint b;\r\n```\r\n", false},
        {"a fenced block whose last line has no end yet", "```\nint a = 1;\nint b", false},
        {"an indented fence gives up its indentation", "  ```\n  int a;\n   int b;\n  ```\n", false},
        {"an indented block gives up its indentation", "Text.\n\n    int a;\n    int b;\n", false},
        {"a fenced block in a list item", "- item\n\n  ```\n  code\n  ```\n", false},
        {"an HTML block", "<div>\n*not emphasis*\n</div>\n", true},
        {"a link", "See [the docs](https://example.com/a/b?c=d) now.\n", true},
        {"a picture", "![alt](pictures/one.png \"title\")\n", true},
        // The parser gives an address read as a link no place of its own.
        {"an address read as a link", "Mail https://example.com/x today.\n", false},
        {"an address the parser completes", "Go to www.example.com today.\n", false},
        {"an escape in the destination", "[x](https://a.com/\\_b)\n", false},
    };
    for (const Case& c : cases) {
        MarkdownStream stream;
        for (std::size_t at = 0; at < c.text.size(); at += 5) (void)stream.push(std::string_view(c.text).substr(at, 5));
        expect_same_as_whole(stream, c.name, LineEnds::Soft);
        std::optional<bool> shared;
        std::vector<const Block*> blocks;
        for (const Block& block : stream.blocks()) blocks.push_back(&block);
        while (!blocks.empty() && !shared) {
            const Block& block = *blocks.back();
            blocks.pop_back();
            if (block.kind == BlockKind::CodeBlock || block.kind == BlockKind::Html) shared = block.literal.shared();
            for (const InlineKind kind : {InlineKind::Link, InlineKind::Image})
                if (const Inline* node = find_inline(block.inlines, kind); node && !shared) shared = node->url.shared();
            for (const Block& child : block.children) blocks.push_back(&child);
        }
        ASSERT_TRUE(shared.has_value()) << c.name;
        EXPECT_EQ(*shared, c.shared) << c.name;
    }
}

TEST(MarkdownStream, only_the_open_block_is_parsed_again) {
    MarkdownStream stream;
    (void)stream.push("# One\n\npara\n");
    EXPECT_EQ(stream.closed_count(), 1u);
    EXPECT_EQ(stream.push("more\n\n- item\n"), 1u);
    EXPECT_EQ(describe(stream.blocks()), R"((h1 "One") (p "para" soft "more") (ul (li (p "item"))))");
    EXPECT_EQ(stream.closed_count(), 2u);
    // A line being written may still join the block before it: "|" alone
    // ends the table for now, and stays open with it.
    (void)stream.push("\n| a |\n|---|\n|");
    EXPECT_EQ(stream.closed_count(), 3u);
    EXPECT_EQ(stream.push(" b |\n"), 3u);
    EXPECT_EQ(describe(stream.blocks().back()), R"((table - (head (cell "a")) (row (cell "b"))))");
}

// Paragraphs whose inline spans cross line ends, or whose later lines
// change what came before: each is streamed at every cut and in small pieces
// and must equal the whole parse, whatever part of it a piece parsed alone.
const std::vector<std::string> long_paragraphs = {
    "plain line one\nplain line two\nplain line three\nplain line four",
    "a *star that\nopens* here\nand **strong\nover three\nlines** then\nmore",
    "an open *star\nline\nline\ncloses* late",
    "a `code span\nacross` lines\nand ``two\nticks ` in`` it\nend",
    "a [link that\nwraps](https://x.example/a_b\n\"title\") on\nand after",
    "a [bracket\nleft\nopen and ] closed\nlater",
    "snake_case_name\nanother_name and _under\nscore_ emphasis\nend",
    "hard break  \nnext line\\\nand a backslash one\nend",
    "raw <span\nclass=\"x\">html</span>\nacross\nlines",
    "line one\nline two\nline three\n===",
    "line one\nline two\n---\nafter",
    "| a | b |\nline two\n| c | d |\n|---|---|\n| 1 | 2 |",
    "line one\n    indented continuation\n  two spaces\n# a heading\nafter",
    "line one\n- a list\nstill\n> a quote",
    "one\n2. not a list here\n```\nfenced\n```",
    "a ~~strike\nacross~~ and ~one~\nwww.example.org/a_b*\nend",
    "code `[` then\n] and [x](y)\nmore [\nend",
    // One line cut inside: each of these must read alike from any word on.
    "words with www.example.org and http://x.example/a_b and me@example.org then *em* and `code`, [a](x) ~~s~~ end",
    "entities &amp; &copy; and escapes \\* \\_ amid words, a ! bang, a | pipe, 1. no list, # no heading, 3) no",
    "an open *star and words after it that go on, then it closes* and more words after",
    "a word_with_under scores and _under_ and snake_case and a__b then words   ",
    "first line\nwords go on and a | b\n|---|---|\n| 1 | 2 |",
    "w ww www. wwww.x and 10. 20) after spaces, w@x and x@y.z and ftp://a.b ok",
    "a line\n\nanother paragraph\nof lines\n\n",
    "escaped \\*star\nthen *closes\nit*",
    // Runs of "~" and "`" that open no span, ending a text node.
    "a t ~ and ~~l~~ d ~\nmore ~",
    "a\n-`\nb `c\n--\n.`",
    "\xEF\xBB\xBF"
    "first\nsecond\n\xEF\xBB\xBF"
    "third\nfourth",
    // A table that takes a paragraph's last line: a head and rows that read
    // so only after the paragraph (indented, a list's marker, a tab, rows
    // placed from an indented first line), a head that reads as a delimiter
    // row, the paragraph left after a heading or over lines of spans.
    ".\n    a|b\n-|-\n\n",
    "b\n2. |b\n-|-\n\n",
    ".\n\t;|||\n-|-|-\nb",
    " ]\na|b\n-|-\nd",
    "=\n-||\n-|-\ns\n",
    "e\n-\n=\n    -\n-|",
    "x *y*\nab `c`\na|b\n-|-\n| 1 | 2 |\n| 3 | 4 |\n\nafter",
    // An address after an indented first line, which the library places a
    // column short, where the line's other nodes stand a column on.
    " []()\nwww.g\n",
    // Later lines after an indented first line, indented as it is, less,
    // more, with a tab, and ones that may end the paragraph or open a span.
    " one *two\nthree* four\n five `six\n   seven` eight\n\tnine [ten\n]() www.e.org\n  x@y.z end",
    "   first line\n   same column\nno indent a_b\n  two\n    four\n- a list\nafter",
    "  a\nb c\n===\n  d\ne\n| f | g |\n|---|---|\n| 1 | 2 |",
};

TEST(MarkdownStream, a_long_paragraph_streamed_in_pieces_equals_its_whole_parse) {
    for (const std::string& base : long_paragraphs) {
        for (const std::string& text : {base, with_crlf(base)}) {
            for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                MarkdownStream stream(text.substr(0, cut));
                (void)stream.push(std::string_view(text).substr(cut));
                expect_same_as_whole(stream, text + " cut at " + std::to_string(cut));
                if (::testing::Test::HasFailure()) return;
            }
            for (std::size_t size : {1u, 3u, 5u}) {
                MarkdownStream stream;
                for (std::size_t at = 0; at < text.size(); at += size) {
                    (void)stream.push(std::string_view(text).substr(at, size));
                    expect_same_as_whole(
                        stream, text + " in pieces of " + std::to_string(size) + " up to " + std::to_string(at));
                    if (::testing::Test::HasFailure()) return;
                }
            }
        }
    }
}

TEST(MarkdownStream, a_paragraph_growing_by_lines_parses_only_its_last_lines) {
    // After an indented first line the library places the later lines
    // from its column, and after an indented later line too.
    for (const std::string lead : {" indented first line\n", "   indented by three\n", "   three\n  then two\n"}) {
        MarkdownStream indented;
        (void)indented.push(lead);
        for (int line = 0; line < 200; ++line) {
            const std::size_t start = indented.text().size();
            (void)indented.push("a line with `code`, *emphasis* and [a link](x) number " + std::to_string(line) + "\n");
            if (line > 1) {
                EXPECT_GE(indented.parsed_from() + 200, start) << lead << line;
            }
        }
        expect_same_as_whole(indented, lead + " after 200 lines");
    }
    MarkdownStream stream;
    for (int line = 0; line < 200; ++line) {
        const std::size_t start = stream.text().size();
        (void)stream.push("a line with `code`, *emphasis* and [a link](x) number " + std::to_string(line) + "\n");
        // The line before this one may still be read with it; nothing older.
        if (line > 1) {
            EXPECT_GE(stream.parsed_from() + 200, start) << line;
        }
    }
    expect_same_as_whole(stream, "after 200 lines");
    // A star left open keeps the lines after it parsed with it, as they may
    // close it, and once closed the cut moves on.
    const std::size_t star = stream.text().size();
    (void)stream.push("an open *star\n");
    for (int line = 0; line < 5; ++line) {
        (void)stream.push("more\n");
        EXPECT_EQ(stream.parsed_from(), star);
    }
    (void)stream.push("closed*\nnext\n");
    (void)stream.push("and on\n");
    EXPECT_GT(stream.parsed_from(), star);
    expect_same_as_whole(stream, "after the star");

    // The parser's bracket limit counts over the whole paragraph, brackets
    // in code spans included, however much of it a piece parses.
    MarkdownStream limited(std::string(), Limits{.max_open_brackets = 3});
    for (int line = 0; line < 3; ++line) (void)limited.push("a `[` in code\n");
    EXPECT_FALSE(limited.error().has_value());
    (void)limited.push("a `[` in code\n");
    EXPECT_TRUE(limited.error().has_value());
}

TEST(MarkdownStream, a_long_line_streamed_in_pieces_parses_only_its_end) {
    for (const std::string lead : {" An indented first line", "   Indented by three"}) {
        MarkdownStream indented;
        (void)indented.push(lead);
        for (int piece = 0; piece < 300; ++piece) {
            const std::size_t start = indented.text().size();
            (void)indented.push(" words, `code` and *emphasis* in piece " + std::to_string(piece));
            if (piece > 1) {
                EXPECT_GE(indented.parsed_from() + 100, start) << lead << piece;
            }
        }
        expect_same_as_whole(indented, lead + " after 300 pieces");
    }
    MarkdownStream stream;
    (void)stream.push("A first line.\n");
    for (int piece = 0; piece < 300; ++piece) {
        const std::size_t start = stream.text().size();
        (void)stream.push("words, `code` and *emphasis* in piece " + std::to_string(piece) + " ");
        if (piece > 1) {
            EXPECT_GE(stream.parsed_from() + 100, start) << piece;
        }
    }
    expect_same_as_whole(stream, "after 300 pieces");
    // Once the line ends it is read again from its start, where a line
    // after it may make it a table's head.
    (void)stream.push("a | b\n");
    expect_same_as_whole(stream, "after the line end");
    (void)stream.push("|---|---|\n");
    expect_same_as_whole(stream, "after the delimiter row");
    EXPECT_EQ(stream.blocks().back().kind, BlockKind::Table);
}

// Tables whose rows a piece reads under the table's head alone: cells with
// code, escapes and links, rows of too few and too many cells, a row with
// no pipe, an indented row, and the lines that end a table.
const std::vector<std::string> tables = {
    "intro line\n| a | b | c |\n|:--|:-:|--:|\n| `x|y` | **b** \\| c | [l](u) |\n| 1 | 2 |\n"
    "| too | many | cells | here |\nno pipes row\n   | indented | row |\n| [open | b | c |\n|  | empty | |\n"
    "# a heading ends it\n| h | i |\n|---|---|\n| x | y |\n\nafter a blank line\n",
    "| one |\n|---|\n| 1 |\n| 2 |\n> a quote ends it\n",
    "| a | b |\n| - | - |\n| <span>1</span> | ~~2~~ |\n| www.example.org | x@y.z |\n- a list ends it\n",
    // Tables that end a quote or a list's last item, and what ends them there.
    "> | a | b |\n> |---|:-:|\n> | 1 | `x|y` |\n> | 2 | **b** |\n>| 3 | c |\n| lazy | row |\n\nafter\n",
    "- first\n- | a | b |\n  |---|---|\n  | 1 | 2 |\n  | 3 | 4 |\n  no pipes row\n- next item\n",
    "1. words before\n\n   | a |\n   |---|\n   | 1 |\n   | 2 |\n\n   after the table\n",
    "> - in a quote\n>   | a | b |\n>   |---|---|\n>   | 1 | 2 |\n>   | 3 | 4 |\n> back in the quote\n",
};

TEST(MarkdownStream, a_table_streamed_in_pieces_equals_its_whole_parse) {
    for (const std::string& base : tables) {
        for (const std::string& text : {base, with_crlf(base)}) {
            for (std::size_t size : {1u, 4u, 11u}) {
                MarkdownStream stream;
                for (std::size_t at = 0; at < text.size(); at += size) {
                    const std::vector<Block> before = stream.blocks();
                    const std::size_t changed = stream.push(std::string_view(text).substr(at, size));
                    const std::string where =
                        text + " in pieces of " + std::to_string(size) + " up to " + std::to_string(at);
                    expect_same_as_whole(stream, where);
                    if (::testing::Test::HasFailure()) return;
                    // The rows it reports as kept are the rows as they were.
                    const std::size_t kept = stream.kept_children();
                    if (kept == 0) continue;
                    ASSERT_LT(changed, before.size()) << where;
                    const Block* was = streamed_table(before[changed]);
                    const Block* now = streamed_table(stream.blocks()[changed]);
                    ASSERT_TRUE(was && now) << where;
                    ASSERT_LE(kept, was->children.size()) << where;
                    for (std::size_t r = 0; r < kept; ++r) ASSERT_EQ(was->children[r], now->children[r]) << where;
                }
            }
        }
    }
}

TEST(MarkdownStream, a_table_growing_by_rows_parses_only_its_head_and_last_rows) {
    MarkdownStream stream;
    (void)stream.push("| step | file | bytes |\n|---|---|--:|\n");
    for (int row = 0; row < 300; ++row) {
        const std::size_t start = stream.text().size();
        (void)stream.push(fmt::format("| {} | `file_{}.txt` | {} |\n", row, row, row * 31));
        if (row > 1) {
            EXPECT_GE(stream.parsed_from() + 100, start) << row;
            EXPECT_EQ(stream.kept_children(), std::size_t(row)) << row;
        }
    }
    expect_same_as_whole(stream, "after 300 rows");
    ASSERT_EQ(stream.blocks().size(), 1u);
    EXPECT_EQ(table_row_count(stream.blocks().front()), 301u);

    // A table that took the last line of a long paragraph for its head: the
    // paragraph is read as a line standing for it, and stays as it was.
    MarkdownStream led;
    std::string words;
    for (int line = 0; line < 50; ++line) words += fmt::format("words of line {} before the table\n", line);
    (void)led.push(words + "| step | file |\n|---|--:|\n");
    for (int row = 0; row < 300; ++row) {
        const std::size_t start = led.text().size();
        const std::size_t changed = led.push(fmt::format("| {} | `file_{}.txt` |\n", row, row));
        if (row > 1) {
            EXPECT_GE(led.parsed_from() + 100, start) << row;
            EXPECT_EQ(led.kept_children(), std::size_t(row)) << row;
            EXPECT_EQ(changed, 1u) << row;
        }
    }
    expect_same_as_whole(led, "after 300 rows under a paragraph");
    ASSERT_EQ(led.blocks().size(), 2u);

    // The same inside a quote, and inside a list's item in a quote: the
    // containers are parsed again up to the table's body, then the last row.
    for (const std::string_view marks : {"> ", "> - "}) {
        const std::string within = marks.size() > 2 ? ">   " : "> ";
        MarkdownStream nested;
        (void)nested.push(fmt::format("{}a few words first\n", marks));
        (void)nested.push(fmt::format("{}| step | file |\n{}|---|--:|\n", within, within));
        for (int row = 0; row < 300; ++row) {
            const std::size_t start = nested.text().size();
            (void)nested.push(fmt::format("{}| {} | `file_{}.txt` |\n", within, row, row));
            if (row > 1) {
                EXPECT_GE(nested.parsed_from() + 100, start) << marks << row;
                EXPECT_EQ(nested.kept_children(), std::size_t(row)) << marks << row;
            }
        }
        expect_same_as_whole(nested, fmt::format("after 300 rows under \"{}\"", marks));
        const Block* table = streamed_table(nested.blocks().back());
        ASSERT_TRUE(table) << marks;
        EXPECT_EQ(table_row_count(*table), 301u) << marks;
    }

    // The parser's bracket limit counts over the whole table, however little
    // of it a piece parses.
    MarkdownStream limited(std::string(), Limits{.max_open_brackets = 3});
    (void)limited.push("| a | b |\n|---|---|\n");
    for (int row = 0; row < 3; ++row) (void)limited.push("| [ | x |\n");
    EXPECT_FALSE(limited.error().has_value());
    (void)limited.push("| [ | x |\n");
    EXPECT_TRUE(limited.error().has_value());
}

// A long table's rows after the head's group, but the last group, are kept
// as their lines and read again when asked: what they read as then is what
// the whole text reads as, for awkward cells, at the top level, in a quote
// with lazy rows and in a list's item, whole or streamed a row at a time.
TEST(MarkdownStream, a_long_tables_folded_rows_read_again_as_the_whole_text_reads_them) {
    struct Case {
        const char* name;
        const char* before;
        // The markers of a row, and of every seventh row.
        const char* marks;
        const char* seventh;
        const char* after;
    };
    const auto row = [](int i) {
        switch (i % 5) {
            case 0:
                return fmt::format("| {} | an escaped \\| pipe | `code | with` pipes |", i);
            case 1:
                return fmt::format("| {} | [a link](https://example.com/a_(b)?q={}) | **bold** &amp; *em* |", i, i);
            case 2:
                return fmt::format("| {} | www.example.org/{} | <span>raw</span> ~~gone~~ |", i, i);
            case 3:
                return fmt::format("| {} | | too | many | cells |", i);
            default:
                return fmt::format("{} | no outer pipes | `a\\|b` |", i);
        }
    };
    for (const Case& c : {Case{"top level", "", "", " ", "\nafter the table\n"},
                          Case{"head from a paragraph", " The steps, in a paragraph\nwhose last line is the head:\n",
                               "", " ", "\nafter the table\n"},
                          Case{"quote", "> The steps:\n>\n", "> ", ">", "| lazy | row |\n\nafter the quote\n"},
                          Case{"list item", "- The steps:\n\n", "  ", "   ", "\n  That was all.\n- Next.\n"}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pieces{
            fmt::format("{}{}| n | left | right |\n{}|---|:--|--:|\n", c.before, c.marks, c.marks)};
        for (int i = 0; i < 200; ++i) pieces.push_back(fmt::format("{}{}\n", i % 7 == 6 ? c.seventh : c.marks, row(i)));
        pieces.push_back(c.after);
        std::string text;
        for (const std::string& piece : pieces) text += piece;

        MarkdownStream whole{base::SharedText(text)};
        MarkdownStream streamed;
        for (const std::string& piece : pieces) (void)streamed.push(piece);
        for (const MarkdownStream* stream : {&whole, &streamed}) {
            expect_same_as_whole(*stream, c.name);
            const Block* table = nullptr;
            std::vector<const Block*> pending;
            for (const Block& block : stream->blocks()) pending.push_back(&block);
            while (!pending.empty() && table == nullptr) {
                const Block* block = pending.back();
                pending.pop_back();
                if (block->kind == BlockKind::Table) table = block;
                for (const Block& child : block->children) pending.push_back(&child);
            }
            ASSERT_TRUE(table);
            EXPECT_EQ(table_row_count(*table), 201u);
            // Only the head's group and the last ones are held as a tree.
            EXPECT_EQ(table->folded.size(), 5u);
            EXPECT_LE(table->children.size(), 2 * table_group_rows);
        }
    }

    // A text that may define a link reference keeps its rows: a definition
    // after the table changes its cells.
    std::string defined = "| a | b |\n|---|---|\n";
    for (int i = 0; i < 100; ++i) defined += fmt::format("| [{}][ref] | x |\n", i);
    defined += "\n[ref]: https://example.com\n";
    MarkdownStream stream{base::SharedText(defined)};
    expect_same_as_whole(stream, "with a definition");
    EXPECT_TRUE(stream.blocks().front().folded.empty());
}

// Paragraphs that end a list's item or a quote, and what happens to them
// there: lazy lines, spans across lines, a line that turns the paragraph
// into a heading or a table's head, a list that turns loose, a fence opened
// in the item, the item or the quote ending, markers of other widths.
const std::vector<std::string> nested_paragraphs = {
    "- one line\n  two line\n  three *em\n  four* five\n- next item\n",
    "> quoted one\n> quoted two\nlazy three\n> four `code\n> span` five\n\nafter\n",
    "1. first\n2. second with words\n   more words\n   - nested words\n     nested more\n   back in item\n",
    "> - in a quote\n>   going on\n>   | a | b |\n>   |---|---|\n>   | 1 | 2 |\n",
    "- item words\n  more\n\n  a second paragraph\n  goes on\n- turns loose\n",
    "- item\n  words\n  ```\n  fenced\n  ```\n  after fence\n",
    "> > deep quote words\n> > more\n> back out\nlazy\n",
    "- words\n  more\n  ---\n  after the heading\n",
    "- [ ] a task with words\n  more words\n  - [x] done words\n    more\n",
    "-   wide padding words\n    more words\n   less indent lazy\n      deeper words\n",
    ">words without space\n>more\n> and with\n>  and two\n",
    "- a\n\n  long paragraph after blank\n  more\n",
    "-\n  starts on the next line\n  more\n",
    "> quote\n>\n> after blank\n> more [link\n> across](x) lines\n> after\n",
    "1) paren words\n   2) inner words\n   more\n3) out\n",
    "- line  \n  next\\\n  end &amp; more\n  # heading\n",
    "* star item words\n  words\n+ plus item\n  words\n",
    "> - a\n>   - b words\n>     more words\n>   back\n> out\n",
    "> a\n> ---\n> words after the heading\n> and on\n",
    "- | a |\n  |---|\n  | 1 |\n\n  words after the table\n  more\n",
    // Blocks that the line after them may still change: a list that goes on
    // after a blank line, a fence that the container's end closes, a line
    // that reads as a table's head until its delimiter row is whole.
    "    1) x\n1. 1) x\n`code words\n\n1. www.example.org words\n",
    "1. ```\n   \n> - [ ] task words\n",
    "   [ ] task words\n[a](b) link words\n   |---|---|\n",
    // Children of a list or a quote that a later one closes, and what may
    // still change the list: a blank line making it loose, in an item, at
    // its end, inside a fence; an empty item; another delimiter; a line
    // that ends the list or turns into an underline.
    "- a\n- b\n\n- c\n- d\n",
    "- a\n- b\n\n  b2\n- c\n  - c1\n\n  - c2\n- d\n",
    "- ```\n  x\n\n- b\n- c\n",
    "- a\n-\n  b\n-\n\n- c\n- d\n",
    "3. a\n4. b\n5) c\n6) d\n",
    "- a\n- b\n--\n- c\n  ===\n- d\n---\n",
    "> p1 words\n> more\n>\n> p2\n> ---\n>\n> p3\n> |-|\n> p4\nlazy\n>\n> - i\n>\n> after\n",
    "> a\n>\n> b\n> ===\n> c\n>     code\n> > d\n> e\n",
    // A paragraph of an item or a quote that the open block's next children
    // end: items of every kind, a nested list, a table taking a line, a
    // break that ends the list, and lists in lists, quotes in items, lazy
    // lines through two levels and a fence in a nested item.
    "- one two\n  three four\n  five\n- next\n- - nested start\n-\n  after empty\n- | a |\n  |---|\n",
    "1. one two\n   three\n2. four\n10. five\n    six\n",
    "- one two\n  three\n\n- four\n- five\n",
    "> one two\n> three four\n>\n> next para\n> - a list\n> # heading\n> ```\n> code\n> ```\n",
    "> one two\n> three\n> | a | b |\n> |---|---|\n> | 1 | 2 |\n",
    "> one two\nlazy words\n> three\n> | a | b |\n> |---|---|\n> | 1 | 2 |\n",
    "- one two\nlazy words\n  three\n  | a | b |\n  |---|---|\n- after\n",
    "- one two\n  three\n  - nested\n- back\n  more\n---\n",
    "- a\n  - b words\n    more\n  - c\n\n  - d\n- e\n",
    "- item\n  > quoted words\n  > more\n  lazy\n  > back\n- next\n",
    "> - a words\n> more lazy\nlazy two\n> - b\n",
    "- a\n  - ```\n    code\n    ```\n  - after\n- out\n",
    // Children of a list or quote nested in the open block's last child,
    // kept once a later one begins: a nested list turning loose and ended by
    // the outer list's next item, a list in a quote with lazy lines and a
    // quote between its items, a quote's paragraphs in an item, another
    // delimiter, a fence with a blank line, and an item's own paragraph
    // after its nested list.
    "- plan\n  - a\n  - b\n\n  - c\n  - d\n- next\n  - e\n  - f\n",
    "> intro\n> - a\n> - b\n>   more\nlazy\n> - c\n> > q\n> - d\n",
    "- x\n  > a\n  >\n  > b\n  > - c\n  >\n  > d\n  after\n",
    "1. a\n   1. b\n   2. c\n   3) d\n   4) e\n2. f\n",
    "- a\n  - b\n  - c\n    ```\n    code\n\n    ```\n  - d\n  para\n",
    "- - a\n  - b\n    - c\n    - d\n  - e\n",
    // A task's box, whatever its first line names later.
    "- [ ] a t [x]\n- [x] b [ ] c\n  - [ ] | d [X]\n",
    // A table in a task whose rows the library counts from past the box.
    "- [ ] n||\n\t-|-\n  --\n  s\n",
};

TEST(MarkdownStream, a_paragraph_inside_containers_streamed_in_pieces_equals_its_whole_parse) {
    for (const LineEnds line_ends : {LineEnds::Soft, LineEnds::Break}) {
        for (const std::string& base : nested_paragraphs) {
            for (const std::string& text : {base, with_crlf(base)}) {
                for (std::size_t cut = 0; cut <= text.size(); ++cut) {
                    MarkdownStream stream(text.substr(0, cut), {}, line_ends);
                    (void)stream.push(std::string_view(text).substr(cut));
                    expect_same_as_whole(stream, text + " cut at " + std::to_string(cut), line_ends);
                    if (::testing::Test::HasFailure()) return;
                }
                for (std::size_t size : {1u, 3u, 7u}) {
                    MarkdownStream stream({}, line_ends);
                    for (std::size_t at = 0; at < text.size(); at += size) {
                        (void)stream.push(std::string_view(text).substr(at, size));
                        expect_same_as_whole(
                            stream, text + " in pieces of " + std::to_string(size) + " up to " + std::to_string(at),
                            line_ends);
                        if (::testing::Test::HasFailure()) return;
                    }
                }
            }
        }
    }
}

TEST(MarkdownStream, a_long_paragraph_in_a_list_item_or_a_quote_parses_only_its_end) {
    struct Marks {
        std::string_view first;
        std::string_view next;
    };
    for (const Marks marks : {Marks{"- ", "  "}, Marks{"> ", "> "}, Marks{"> 1. ", ">    "}, Marks{"- > ", "  > "}}) {
        const std::string where(marks.first);
        MarkdownStream lines;
        (void)lines.push(fmt::format("Before.\n\n{}the first line\n", marks.first));
        for (int line = 0; line < 200; ++line) {
            const std::size_t start = lines.text().size();
            (void)lines.push(
                fmt::format("{}a line with `code`, *emphasis* and [a link](x) number {}\n", marks.next, line));
            if (line > 1) {
                EXPECT_GE(lines.parsed_from() + 200, start) << where << line;
            }
        }
        expect_same_as_whole(lines, where + "after 200 lines");
        (void)lines.push("a lazy line\n");
        (void)lines.push(fmt::format("{}and one more\n", marks.next));
        expect_same_as_whole(lines, where + "after a lazy line");

        MarkdownStream words;
        (void)words.push(fmt::format("{}", marks.first));
        for (int piece = 0; piece < 300; ++piece) {
            const std::size_t start = words.text().size();
            (void)words.push(fmt::format("words, `code` and *emphasis* in piece {} ", piece));
            if (piece > 1) {
                EXPECT_GE(words.parsed_from() + 100, start) << where << piece;
            }
        }
        expect_same_as_whole(words, where + "after 300 pieces");
        (void)words.push(fmt::format("\n{}a | b\n", marks.next));
        (void)words.push(fmt::format("{}|---|---|\n", marks.next));
        expect_same_as_whole(words, where + "after the delimiter row");
    }
}

TEST(MarkdownStream, a_list_or_a_quote_growing_by_children_parses_only_its_last_ones) {
    const std::string prose(2000, 'w');
    struct Case {
        std::string first;
        std::string child;
    };
    const Case cases[] = {
        {"- " + prose + "\n  " + prose + "\n", "- item {} words\n"},
        {"- " + prose + "\n\n  " + prose + "\n", "- item {} words\n\n"},
        {"1. " + prose + "\n", "{}. item words\n   more\n"},
        {"> " + prose + "\n> " + prose + "\n", ">\n> paragraph {} words\n"},
        // Nested in the open block's last child: a list in an item, tight
        // and loose, on the item's own line, in a quote, in a list in an
        // item; a quote's paragraphs in an item.
        {"- The plan:\n  - " + prose + "\n", "  - item {} words\n"},
        {"- The plan:\n\n  - " + prose + "\n", "  - item {} words\n\n"},
        {"- - " + prose + "\n", "  - item {} words\n"},
        {"> The plan:\n>\n> 1. " + prose + "\n", "> {}. item words\n>    more\n"},
        {"1. a\n   - b\n     - " + prose + "\n", "     - deeper {} words\n"},
        {"- Quoted:\n  > " + prose + "\n", "  >\n  > paragraph {} words\n"},
    };
    for (const Case& c : cases) {
        const std::string where = c.first.substr(0, 16) + "... " + c.child;
        MarkdownStream stream;
        (void)stream.push(c.first);
        for (int child = 0; child < 200; ++child) {
            const std::size_t start = stream.text().size();
            (void)stream.push(fmt::format(fmt::runtime(c.child), child + 2));
            if (child > 2) {
                EXPECT_GE(stream.parsed_from() + 100, start) << where << child;
            }
        }
        expect_same_as_whole(stream, where + "after 200 children");
        (void)stream.push("  a line of the last child or lazy\n");
        expect_same_as_whole(stream, where + "after a line more");
    }
}

// A long paragraph in a list's first item or a quote, then many short
// children: the step that ends the paragraph parses from its last line,
// not the whole paragraph, and so does every step after.
TEST(MarkdownStream, children_that_end_a_long_paragraph_parse_from_its_last_line) {
    struct Case {
        std::string_view first;
        std::string_view next;
        std::string_view child;
    };
    for (const Case& c : {Case{"- ", "  ", "- item {} words\n"}, Case{"> ", "> ", ">\n> paragraph {} words\n"},
                          Case{"1. ", "   ", "{}. item words\n   more\n"}}) {
        const std::string where(c.first);
        MarkdownStream stream;
        (void)stream.push(fmt::format("{}the first line\n", c.first));
        for (int line = 0; line < 100; ++line)
            (void)stream.push(fmt::format("{}a line of the long paragraph, number {}\n", c.next, line));
        for (int child = 0; child < 50; ++child) {
            const std::size_t start = stream.text().size();
            (void)stream.push(fmt::format(fmt::runtime(c.child), child + 2));
            EXPECT_GE(stream.parsed_from() + 100, start) << where << child;
        }
        expect_same_as_whole(stream, where + "after 50 children");
    }
}

// A reader hands over up to a MiB at once; a settle with a budget takes in
// at most that much, and what it took parses as that much of the text alone.
TEST(MarkdownStream, a_settle_with_a_budget_takes_a_large_append_in_over_several) {
    std::string words;
    for (int i = 0; i < 60; ++i) words += "größer als ein Wort, ";
    const std::string no_line_feed = words;
    const std::vector<std::string> texts = {reply,        with_crlf(reply), long_paragraphs[0],
                                            no_line_feed, tables[0],        with_crlf(tables[2])};
    for (const std::string& text : texts) {
        for (std::size_t budget : {1u, 5u, 17u, 64u}) {
            const std::string where = text.substr(0, 12) + "… by " + std::to_string(budget);
            MarkdownStream stream;
            stream.append(text);
            std::size_t settles = 0;
            while (!stream.settled()) {
                const std::size_t before = stream.parsed_size();
                (void)stream.settle(budget);
                ++settles;
                const std::size_t taken = stream.parsed_size() - before;
                ASSERT_GT(taken, 0u) << where;
                // Over the budget only to end a character that the budget cuts.
                ASSERT_LE(taken, std::max<std::size_t>(budget, 4)) << where;
                if (!stream.settled()) {
                    const auto next = static_cast<unsigned char>(text[stream.parsed_size()]);
                    ASSERT_NE(next & 0xC0, 0x80) << where << " at " << stream.parsed_size();
                    const std::string_view reach = std::string_view(text).substr(before, budget);
                    if (reach.find('\n') != std::string_view::npos) {
                        ASSERT_EQ(text[stream.parsed_size() - 1], '\n') << where;
                    }
                }
                expect_same_as_whole(stream, where + " after " + std::to_string(stream.parsed_size()));
                if (::testing::Test::HasFailure()) return;
            }
            EXPECT_EQ(stream.text(), text);
            EXPECT_GT(settles, text.size() / std::max<std::size_t>(budget, 4) / 2) << where;
        }
    }
    // A text that each settle parses whole is taken whole: parsing it in
    // steps would parse it whole at each.
    MarkdownStream defined;
    defined.append("[a]: https://example.com\n\n" + reply);
    (void)defined.settle(16);
    EXPECT_TRUE(defined.settled());
}

TEST(MarkdownStream, reference_definitions_make_every_piece_parse_the_whole_text) {
    EXPECT_TRUE(may_define_references("[a]: /url"));
    EXPECT_TRUE(may_define_references("> - [long\nlabel]: /url"));
    EXPECT_FALSE(may_define_references("[a link](x) and [b]"));
    EXPECT_FALSE(may_define_references("- ["));
    EXPECT_TRUE(may_define_references("- [\n"));

    MarkdownStream stream;
    (void)stream.push("See [the docs].\n\nMore text.\n\n");
    EXPECT_EQ(describe(stream.blocks()), R"((p "See [the docs].") (p "More text."))");
    const std::size_t changed = stream.push("[the docs]: https://docs.example\n");
    EXPECT_EQ(changed, 0u);
    EXPECT_EQ(describe(stream.blocks()), R"((p "See " (link "https://docs.example" "the docs") ".") (p "More text."))");
    expect_same_as_whole(stream, "after the definition");
}

TEST(MarkdownStream, a_long_line_is_judged_for_definitions_once_and_a_definition_after_or_inside_it_still_counts) {
    const std::string prose(600, 'w');
    const std::string cases[] = {
        prose + "\n[x]: /url\n\nSee [x].\n",
        "> - 12. [x]: /url\n\nSee [x].\n",
        "See [x]. " + prose + " [x]: /url\n",
        "-- " + prose + "\n- [x]: /url\n\n[x]\n",
        "1) " + prose + "\r\n[x]: /url\r\n\r\n[x]\r\n",
    };
    for (const std::string& text : cases) {
        for (const std::size_t size : {std::size_t(1), std::size_t(7), std::size_t(500)}) {
            const std::string where = text.substr(0, 12) + "… in pieces of " + std::to_string(size);
            MarkdownStream stream;
            for (std::size_t at = 0; at < text.size(); at += size) {
                stream.append(std::string_view(text).substr(at, size));
                (void)stream.settle(size * 3);
                expect_same_as_whole(stream, where + " at " + std::to_string(stream.parsed_size()));
                if (::testing::Test::HasFailure()) return;
            }
            while (!stream.settled()) (void)stream.settle();
            expect_same_as_whole(stream, where);
        }
    }
}

TEST(MarkdownStream, a_text_past_the_limits_shows_as_written) {
    MarkdownStream stream(std::string(), Limits{.max_depth = 4});
    (void)stream.push("# fine\n\n");
    (void)stream.push("> > > > > too deep");
    ASSERT_TRUE(stream.error().has_value());
    EXPECT_EQ(describe(stream.blocks()), R"((p "# fine

> > > > > too deep"))");
    // Text that reads again brings the formatting back.
    stream.set_text("# fine");
    EXPECT_FALSE(stream.error().has_value());
    EXPECT_EQ(describe(stream.blocks()), R"((h1 "fine"))");
}

}  // namespace
}  // namespace kit::markdown
