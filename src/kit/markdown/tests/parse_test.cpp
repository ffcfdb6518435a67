#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kit/markdown/parse.h"
#include "kit/markdown/tests/describe.h"

namespace kit::markdown {
namespace {

using testing::describe;

struct TreeCase {
    const char* name;
    const char* text;
    const char* tree;
};

TEST(MarkdownParse, each_kind_of_block_becomes_its_tree) {
    const TreeCase cases[] = {
        {"atx heading", "## Two *it*", R"((h2 "Two " (em "it")))"},
        {"setext heading", "Title\n===", R"((h1 "Title"))"},
        {"paragraph with styles", "a **b** `c` ~~d~~ ~e~",
         R"((p "a " (strong "b") " " (code "c") " " (del "d") " " (del "e")))"},
        {"soft and hard breaks", "one\ntwo  \nthree", R"((p "one" soft "two" break "three"))"},
        {"link and picture", "[go](https://x.org) ![alt](p.png)",
         R"((p (link "https://x.org" "go") " " (image "p.png" "alt")))"},
        {"autolink", "see www.example.com now",
         R"((p "see " (link "http://www.example.com" "www.example.com") " now"))"},
        {"rule", "a\n\n---\n", R"((p "a") (hr))"},
        {"block quote", "> a\n> > b", R"((quote (p "a") (quote (p "b"))))"},
        {"bullet list", "- a\n- b", R"((ul (li (p "a")) (li (p "b"))))"},
        {"loose ordered list", "3. a\n\n4. b", R"((ol 3 loose (li (p "a")) (li (p "b"))))"},
        {"task list", "- [ ] open\n- [x] done", R"((ul (li [ ] (p "open")) (li [x] (p "done"))))"},
        {"open task naming a box", "- [ ] not [x] yet\n1. [X] done [ ]",
         R"((ul (li [ ] (p "not [x] yet"))) (ol 1 (li [x] (p "done [ ]"))))"},
        {"fenced code", "```rust title\nfn main() {}\n```", R"((code "rust title" "fn main() {}
"))"},
        {"indented code", "    x = 1\n", R"((code indented "" "x = 1
"))"},
        {"html block", "<div>\nhi\n</div>", R"((html "<div>
hi
</div>
"))"},
        {"table", "| a | b |\n|:--|--:|\n| 1 | 2 |",
         R"((table l r (head (cell "a") (cell "b")) (row (cell "1") (cell "2"))))"},
        {"table after a paragraph line", "text\na|b\n-|-", R"((p "text") (table - - (head (cell "a") (cell "b"))))"},
    };
    for (const TreeCase& c : cases) {
        auto document = parse(c.text);
        ASSERT_TRUE(document) << c.name;
        EXPECT_EQ(describe(*document), c.tree) << c.name;
    }
}

TEST(MarkdownParse, blocks_know_the_bytes_they_came_from) {
    const std::string text = "# Head\n\n- a\n- b\n\ntext\nx|y\n-|-\n1|2\n";
    auto document = parse(text);
    ASSERT_TRUE(document);
    auto source = [&](const Block& b) { return text.substr(b.source.start, b.source.end - b.source.start); };
    ASSERT_EQ(document->blocks.size(), 4u);
    EXPECT_EQ(source(document->blocks[0]), "# Head");
    EXPECT_EQ(source(document->blocks[1]).substr(0, 7), "- a\n- b");
    EXPECT_EQ(source(document->blocks[2]), "text");
    EXPECT_EQ(source(document->blocks[3]), "x|y\n-|-\n1|2");
    EXPECT_EQ(source(document->blocks[3].children[0]), "x|y");
    const Inline& a = document->blocks[1].children[0].children[0].inlines[0];
    EXPECT_EQ(text.substr(a.source.start, a.source.end - a.source.start), "a");
}

// Where a run of "~" or "`" that opens no span ends a text node, the
// library gives the node no end or one past its paragraph; it stands where
// its text is written, whatever came before it.
TEST(MarkdownParse, a_text_node_ending_in_a_run_that_opens_no_span_stands_where_it_is_written) {
    struct Case {
        const char* text;
        std::size_t node;
        SourceRange source;
    };
    for (const Case& c : {Case{"a t ~", 0, {0, 5}}, Case{"~~l~~ d ~", 1, {5, 9}}, Case{"a\n-`\n", 2, {2, 4}},
                          Case{"x \\* ~~", 0, {0, 7}}, Case{"> q\n> w `", 2, {6, 9}}}) {
        auto document = parse(c.text);
        ASSERT_TRUE(document) << c.text;
        const Block* block = &document->blocks.front();
        while (block->inlines.empty() && !block->children.empty()) block = &block->children.front();
        ASSERT_GT(block->inlines.size(), c.node) << c.text;
        EXPECT_EQ(block->inlines[c.node].source, c.source) << c.text << " " << testing::positions(document->blocks);
    }
}

// Where a table takes a paragraph's last line for its head, the library
// gives what is left of the paragraph no place, and places the rows from
// the paragraph's column: the paragraph stands where it is written, its
// head is the line above the delimiter row, and each row is on its line.
TEST(MarkdownParse, a_table_made_of_a_paragraphs_last_line_leaves_the_paragraph_and_the_rows_where_they_are_written) {
    struct Case {
        const char* text;
        const char* paragraph;
        const char* head;
    };
    for (const Case& c : {
             Case{"x *y*\nab `c` d\na|b\n-|-\n1|2\n", "x *y*\nab `c` d", "a|b"},
             Case{"> x\n> ab\n> a|b\n> -|-\n> 1|2\n", "x\n> ab", "a|b"},
             Case{"p\n\n  s\n    a|b\n-|-\n", "s", "a|b"},
             // A head that reads as a delimiter row itself.
             Case{"=\n-||\n-|-\n", "=", "-||"},
             Case{"e\n-\n=\n    -\n-|\n", "=", "-"},
             // Rows counted from past a task's box, no paragraph left over.
             Case{"- [ ] n||\n  -|-\n  --\n  s\n", nullptr, "n||"},
         }) {
        const std::string text = c.text;
        auto document = parse(text);
        ASSERT_TRUE(document) << text;
        const auto source = [&](SourceRange range) { return text.substr(range.start, range.end - range.start); };
        // The table and the block before it, in the same container.
        const std::vector<Block>* siblings = &document->blocks;
        while (
            std::none_of(siblings->begin(), siblings->end(), [](const Block& b) { return b.kind == BlockKind::Table; }))
            siblings = &siblings->back().children;
        const auto table =
            std::find_if(siblings->begin(), siblings->end(), [](const Block& b) { return b.kind == BlockKind::Table; });
        const std::string where = text + testing::positions(document->blocks);
        EXPECT_EQ(source(table->children.front().source), c.head) << where;
        if (c.paragraph != nullptr) {
            ASSERT_NE(table, siblings->begin()) << where;
            const Block& paragraph = *(table - 1);
            EXPECT_EQ(source(paragraph.source), c.paragraph) << where;
            for (const Inline& node : paragraph.inlines)
                if (node.kind == InlineKind::Text) {
                    EXPECT_EQ(source(node.source), node.text.view()) << where;
                }
        }
        // Body rows, one a line after the delimiter row.
        std::size_t line = text.find('\n', text.find('\n', table->children.front().source.start) + 1) + 1;
        for (std::size_t row = 1; row < table->children.size(); ++row) {
            const std::size_t end = text.find('\n', line);
            const SourceRange range = table->children[row].source;
            EXPECT_TRUE(range.start >= line && range.end <= end) << where << " row " << row;
            line = end + 1;
        }
    }
}

std::string nested_quotes(int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += "> ";
    return text + "deep";
}

TEST(MarkdownParse, nesting_passes_at_the_limit_and_fails_one_past_it) {
    // Quotes at depths 1..n, their paragraph at n + 1 and its text at n + 2.
    const Limits limits{.max_depth = 10};
    EXPECT_TRUE(trial_parse(nested_quotes(8), limits));
    EXPECT_TRUE(parse(nested_quotes(8), limits));
    auto trial = trial_parse(nested_quotes(9), limits);
    ASSERT_FALSE(trial);
    EXPECT_TRUE(trial.error().is(MarkdownErrorKind::TooDeep));
    auto tree = parse(nested_quotes(9), limits);
    ASSERT_FALSE(tree);
    EXPECT_TRUE(tree.error().is(MarkdownErrorKind::TooDeep));
    // Markers past the limit are refused before the parser sees the line.
    auto markers = trial_parse(nested_quotes(11), limits);
    ASSERT_FALSE(markers);
    EXPECT_EQ(markers.error().message(), "A line opens 11 containers, more than the 10 that are read as Markdown.");
    // The plain form is read under the same limits.
    EXPECT_TRUE(to_plain(nested_quotes(8), limits));
    auto plain = to_plain(nested_quotes(9), limits);
    ASSERT_FALSE(plain);
    EXPECT_TRUE(plain.error().is(MarkdownErrorKind::TooDeep));
    // Emphasis nests in the tree as well.
    EXPECT_TRUE(parse("**a *b ~~c **d**~~ e* f**", Limits{.max_depth = 6}));
    EXPECT_FALSE(parse("**a *b ~~c **d**~~ e* f**", Limits{.max_depth = 5}));
}

TEST(MarkdownParse, the_line_scan_before_parsing_counts_containers_as_the_nesting_estimate_does) {
    auto repeated = [](std::string_view piece, int count) {
        std::string text;
        for (int i = 0; i < count; ++i) text += piece;
        return text;
    };
    struct Row {
        const char* name;
        std::string text;
        // The refusal before parsing; empty for a text that parses.
        std::string refused;
    };
    const Row rows[] = {
        {"quotes past the limit, counted whole", nested_quotes(15),
         "A line opens 15 containers, more than the 10 that are read as Markdown."},
        {"stacked footnote definitions are containers", repeated("[^a]: ", 11) + "x",
         "A line opens 11 containers, more than the 10 that are read as Markdown."},
        {"quote markers in a list item's indented code are text", "-      " + repeated("> ", 11) + "x", ""},
    };
    for (const Row& row : rows) {
        auto trial = trial_parse(row.text, Limits{.max_depth = 10});
        if (row.refused.empty()) {
            EXPECT_TRUE(trial) << row.name << ": " << trial.error().message();
        } else {
            ASSERT_FALSE(trial) << row.name;
            EXPECT_EQ(trial.error().message(), row.refused) << row.name;
        }
    }
}

// A text the estimate read is not read again, but a stretch of it is parsed
// unchecked only where the reading holds for it.
TEST(MarkdownParse, a_stretch_of_a_text_the_estimate_read_is_refused_where_the_reading_does_not_hold_for_it) {
    const Limits limits{.max_depth = 10};
    const std::string deep = nested_quotes(15);
    // Plain words before the markers: the line opens no container.
    const std::string behind_words = "words " + deep;
    const std::string brackets = "para\n\n" + std::string(1500, '[') + "\n";
    struct Row {
        const char* name;
        std::string read;
        NestingLimits scan_limits;
        // The stretch parsed: from this byte of the text read to its end.
        std::size_t from;
        bool parses;
    };
    const NestingLimits tight{.max_container_depth = 8, .max_open_brackets = 1024, .max_delimiter_tally = 32};
    const Row rows[] = {
        {"a stretch from a line start", "# Title\n\nSome *words*\nmore\n", tight, 9, true},
        {"a start inside a line opens the containers after it", behind_words, tight, 6, false},
        {"the same markers after the words are text", behind_words, tight, 0, true},
        {"a scan looser than the parse vouches for nothing", behind_words.substr(6),
         NestingLimits{.max_container_depth = 100}, 0, false},
        {"brackets the scan found past its limit", brackets, tight, 6, false},
    };
    for (const Row& row : rows) {
        NestingScan scan(row.scan_limits);
        scan.push(row.read);
        const std::optional<ShapeRead> read = ShapeRead::of(scan, row.read);
        const std::string_view stretch = std::string_view(row.read).substr(row.from);
        const auto vouched = read ? parse(stretch, *read, limits) : parse(stretch, limits);
        ASSERT_EQ(bool(vouched), row.parses) << row.name;
        if (row.parses) {
            EXPECT_EQ(vouched->blocks, parse(stretch, limits)->blocks) << row.name;
        } else {
            EXPECT_TRUE(vouched.error().is(MarkdownErrorKind::TooDeep)) << row.name;
        }
    }
    // Made only of a scan that read exactly the text, and only for a stretch
    // that ends where the text read does.
    NestingScan scan(tight);
    scan.push("one\n");
    EXPECT_FALSE(ShapeRead::of(scan, "one\ntwo\n"));
    const std::string text = "one\n";
    ASSERT_TRUE(ShapeRead::of(scan, text));
    EXPECT_FALSE(ShapeRead::of(scan, text)->covers(std::string_view(text).substr(0, 2), limits));
    EXPECT_FALSE(ShapeRead::of(scan, text)->covers(std::string("one\n"), limits)) << "another text of the same bytes";
    EXPECT_TRUE(ShapeRead::of(scan, text)->covers(std::string_view(text).substr(2), limits));
    const std::string copy_of_deep = deep;
    EXPECT_FALSE(parse(copy_of_deep, *ShapeRead::of(scan, text), limits)) << "a text it did not read is read whole";
}

TEST(MarkdownParse, pathological_texts_are_refused_as_values) {
    const std::string brackets(2000, '[');
    auto open = trial_parse(brackets);
    ASSERT_FALSE(open);
    EXPECT_TRUE(open.error().is(MarkdownErrorKind::TooDeep));
    // The same brackets in paragraphs of their own pass.
    EXPECT_TRUE(trial_parse(brackets.substr(0, 1000) + "\n\n" + brackets.substr(0, 1000)));

    const std::string huge(Limits{}.max_bytes + 1, 'a');
    auto large = trial_parse(huge);
    ASSERT_FALSE(large);
    EXPECT_TRUE(large.error().is(MarkdownErrorKind::TooLarge));

    // A budget that the parser passes ends the parse, and everything it
    // allocated is freed (the leak check of the sanitizer run sees this).
    std::string many;
    for (int i = 0; i < 2000; ++i) many += "*a* [b](c) `d`\n";
    auto memory = parse(many, Limits{.max_memory = 64 * 1024});
    ASSERT_FALSE(memory);
    EXPECT_TRUE(memory.error().is(MarkdownErrorKind::OverBudget));
    EXPECT_EQ(memory.error().message(), "Reading the text as Markdown needed more than 65536 bytes of memory.");
    auto time = to_html(many, Limits{.max_time = std::chrono::nanoseconds(0)});
    ASSERT_FALSE(time);
    EXPECT_EQ(time.error().message(), "Reading the text as Markdown took longer than 0 ms.");
    // And the next parse on the thread is unaffected. Its limit is wide, as
    // the program's one second of processor time is not the point here.
    EXPECT_TRUE(parse(many, Limits{.max_time = std::chrono::minutes(1)}));
}

TEST(MarkdownParse, threads_parse_under_budgets_of_their_own) {
    // The guard runs on background threads too; a budget that ends one
    // thread's parse leaves the others alone.
    std::string many;
    for (int i = 0; i < 300; ++i) many += "*a* [b](c) `d` ~~e~~\n";
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const bool tight = (i + t) % 2 == 0;
                auto result = trial_parse(
                    many, tight ? Limits{.max_memory = 16 * 1024} : Limits{.max_time = std::chrono::minutes(1)});
                if (result.has_value() == tight) ++wrong;
            }
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

TEST(MarkdownParse, odd_bytes_parse) {
    for (std::string text : {std::string("\0a\0", 3), std::string("\xff\xfe *x*"), std::string("\xEF\xBB\xBF# bom"),
                             std::string("a\rb\r\nc"), std::string()}) {
        EXPECT_TRUE(trial_parse(text));
        EXPECT_TRUE(parse(text));
    }
}

TEST(MarkdownParse, html_escapes_raw_markup_and_keeps_the_github_constructs) {
    auto html = to_html("# T\n\n<script>alert(1)</script>\n\nx <b>y</b> ~~z~~\n\n- [x] t\n\n|a|\n|-|\n|1|\n");
    ASSERT_TRUE(html);
    EXPECT_NE(html->find("<h1>T</h1>"), std::string::npos);
    EXPECT_NE(html->find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_EQ(html->find("<script>"), std::string::npos);
    EXPECT_NE(html->find("&lt;b&gt;y&lt;/b&gt;"), std::string::npos);
    EXPECT_NE(html->find("<del>z</del>"), std::string::npos);
    EXPECT_NE(html->find("checkbox"), std::string::npos);
    EXPECT_NE(html->find("<table>"), std::string::npos);
    auto unsafe = to_html("[x](javascript:alert(1))");
    ASSERT_TRUE(unsafe);
    EXPECT_EQ(unsafe->find("javascript"), std::string::npos);
}

}  // namespace
}  // namespace kit::markdown
