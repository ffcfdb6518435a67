/*
 * Checks the rewriting that makes hard breaks of the line ends in Markdown prose by adding two
 * spaces, and leaves code, blank lines and existing breaks alone. One table of texts goes through
 * the whole-text function and through the streaming state, cut at every pair of places, and both
 * must give the same bytes. Further tests cover very long lines and a carriage return that ends a
 * chunk. The last one compares parsed trees: the parser's own line-end mode against the rewritten
 * text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kit/markdown/parse.h"
#include "ui/markdown/line_breaks.h"

namespace {

struct Case {
    const char* name;
    std::string input;
    std::string expected;
};

// Built once, on first use, and shared by the whole-text and the chunked tests. In these texts a
// last line without a newline gets no spaces, since there is no line end to turn into a break.
const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {"two prose lines", "one\ntwo", "one  \ntwo"},
        {"a line ending in two spaces or a backslash", "one  \ntwo\\\nthree", "one  \ntwo\\\nthree"},
        {"a blank line gets nothing", "one\n\ntwo\n", "one  \n\ntwo  \n"},
        {"inside a backtick fence", "a\n```\ncode\nmore\n```\nb\n", "a  \n```\ncode\nmore\n```\nb  \n"},
        {"four tildes are not closed by three tildes or four backticks", "~~~~\nx\n~~~\n````\ny\n~~~~\nz\n",
         "~~~~\nx\n~~~\n````\ny\n~~~~\nz  \n"},
        {"a fence inside a list item", "- ```\n  code\n  ```\nafter\n", "- ```\n  code\n  ```\nafter  \n"},
        {"a fence inside a block quote", "> ```\n> code\n> ```\n", "> ```\n> code\n> ```\n"},
        {"an indented line continues a paragraph", "para\n    more\n", "para  \n    more  \n"},
        {"indented code after a blank line", "para\n\n    code\n    more\n\n    still\nback\n",
         "para  \n\n    code\n    more\n\n    still\nback  \n"},
        {"CRLF keeps its carriage returns", "one\r\ntwo\r\n\r\nthree", "one  \r\ntwo  \r\n\r\nthree"},
        {"a lone carriage return inside a line", "a\rb\nc", "a\rb  \nc"},
        {"a text ending in a carriage return keeps it", "one\r", "one\r"},
    };
    return all;
}

// Feeds the chunks in order through one state and then finishes it. Without finish, anything the
// state still holds back would be lost, such as the carriage return at the very end of a text.
std::string streamed(const std::vector<std::string_view>& chunks) {
    ui::LineBreaks state;
    std::string out;
    for (auto chunk : chunks) state.push(chunk, out);
    state.finish(out);
    return out;
}

TEST(HardLineBreaks, whole_texts) {
    for (const auto& c : cases()) EXPECT_EQ(ui::hard_breaks(c.input), c.expected) << c.name;
}

TEST(HardLineBreaks, chunks_split_anywhere_give_the_same_output) {
    for (const auto& c : cases()) {
        const std::string_view in = c.input;
        // Each pair i <= j makes three chunks, some of them empty, so empty pushes are covered as
        // well. A text of 7 bytes gives 8 * 9 / 2 = 36 splits.
        for (std::size_t i = 0; i <= in.size(); ++i) {
            for (std::size_t j = i; j <= in.size(); ++j) {
                const std::string out = streamed({in.substr(0, i), in.substr(i, j - i), in.substr(j)});
                ASSERT_EQ(out, c.expected) << c.name << " split at " << i << " and " << j;
            }
        }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
        EXPECT_EQ(streamed(bytes), c.expected) << c.name << " byte by byte";
    }
}

// Lines longer than what the stream keeps of a line: their start and their
// last bytes decide alike, however the chunks fall.
TEST(HardLineBreaks, a_line_of_many_kilobytes_is_decided_by_its_start_and_its_end) {
    const std::string words(3000, 'w');
    const std::string blanks(1500, ' ');
    // The two cases of blanks begin with the same 1500 bytes. Only what follows tells a blank
    // line, which stays untouched, from a line that needs a break.
    const std::vector<Case> long_lines = {
        {"prose", words + "\nb", words + "  \nb"},
        {"ending in two spaces", words + "  \nb", words + "  \nb"},
        {"ending in a backslash", words + "\\\nb", words + "\\\nb"},
        {"ending in a carriage return", words + "\r\nb", words + "  \r\nb"},
        {"a fence with a long info string", "```" + words + "\ncode\n```\nb", "```" + words + "\ncode\n```\nb"},
        {"blanks as long as the head, then a word", blanks + "word\nb", blanks + "word  \nb"},
        {"only blanks", blanks + "\nb", blanks + "\nb"},
    };
    for (const Case& c : long_lines) {
        EXPECT_EQ(ui::hard_breaks(c.input), c.expected) << c.name;
        const std::string_view in = c.input;
        // The cuts near the end fall inside the line's ending: for 3000 letters, a carriage
        // return, a newline and `b`, size - 2 = 3001 parts the carriage return from the newline.
        // The check below drops 2999 for the cases of blanks, which are only about 1500 bytes
        // long.
        for (std::size_t at : {std::size_t(1), std::size_t(1023), std::size_t(1024), std::size_t(1025),
                               std::size_t(2999), in.size() - 3, in.size() - 2})
            if (at < in.size()) {
                EXPECT_EQ(streamed({in.substr(0, at), in.substr(at)}), c.expected) << c.name << " split at " << at;
            }
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < in.size(); ++i) bytes.push_back(in.substr(i, 1));
        EXPECT_EQ(streamed(bytes), c.expected) << c.name << " byte by byte";
    }
}

// The two spaces belong before the carriage return, so it cannot be written until the next byte
// shows whether a newline follows. Ordinary letters go out at once, which is why `two` appears
// here without a call to finish.
TEST(HardLineBreaks, a_carriage_return_ending_a_chunk_waits_for_the_next) {
    ui::LineBreaks state;
    std::string out;
    state.push("one\r", out);
    EXPECT_EQ(out, "one");
    state.push("\ntwo", out);
    EXPECT_EQ(out, "one  \r\ntwo");
}

}  // namespace

namespace {

// The reply's view reads each line end as a break rather than writing the
// breaks in: both must read alike wherever a break shows.
void drop_sources(std::vector<kit::markdown::Inline>& inlines) {
    for (kit::markdown::Inline& node : inlines) {
        node.source = {};
        drop_sources(node.children);
    }
}
// Uses the overload above for a block's inlines and itself for nested blocks. The inline overload
// has to be declared first, or the call to it would not compile.
void drop_sources(std::vector<kit::markdown::Block>& blocks) {
    for (kit::markdown::Block& block : blocks) {
        block.source = {};
        drop_sources(block.inlines);
        drop_sources(block.children);
    }
}

}  // namespace

TEST(HardLineBreaks, line_ends_read_as_breaks_parse_as_the_breaks_written_in) {
    const std::vector<std::string> texts = {
        "one\ntwo\nthree",
        "one  \ntwo\\\nthree\n\nfour\n",
        "a\n```\ncode\nmore\n```\nb\n",
        "- ```\n  code\n  ```\nafter\n",
        "- item\n  goes on\n- next\n    deeper\n",
        "> quoted\nlazy line\n> and more\n",
        "para\n\n    code\n    more\n\n    still\nback\n",
        "Setext\nin two lines\n---\n",
        "| a | b |\n|---|---|\n| 1 | 2 |\nafter\n",
        "*emphasis\nacross lines* and [a\nlink](x)\n",
        "one\r\ntwo\r\n\r\nthree",
    };
    for (const std::string& text : texts) {
        auto read = kit::markdown::parse(text, {}, kit::markdown::LineEnds::Break);
        auto written = kit::markdown::parse(ui::hard_breaks(text));
        // Both results are dereferenced below, so a failed parse has to end the test here.
        ASSERT_TRUE(read && written) << text;
        drop_sources(read->blocks);
        drop_sources(written->blocks);
        EXPECT_EQ(read->blocks, written->blocks) << text;
    }
}
