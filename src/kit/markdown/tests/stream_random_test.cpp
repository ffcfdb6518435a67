// Random texts of lines in containers (lists, quotes, lists in items and
// quotes, lazy lines, indents) holding the constructs a later line can
// change (open spans, table rows, underlines, fences, breaks), streamed in
// random pieces: after every piece the stream's tree must equal a parse of
// the text so far, whatever part of it the piece parsed alone.
//
// QM_MARKDOWN_STREAM_FUZZ_ITERATIONS and QM_MARKDOWN_STREAM_FUZZ_SECONDS
// widen a run by hand, QM_MARKDOWN_STREAM_FUZZ_SEED runs other texts (so
// that several runs side by side each read their own).

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "kit/markdown/stream.h"
#include "kit/markdown/tests/describe.h"
#include "test_support/mutations.h"

namespace kit::markdown {
namespace {

const char* const kPrefixes[] = {
    "",     "",       "",     "- ",    "- ",     "* ",   "+ ",   "1. ", "2. ",    "3) ",  "10. ", "> ",
    "> ",   ">",      "> > ", "> - ",  "> 1. ",  "- > ", "- - ", "  ",  "  ",     "   ",  "    ", "     ",
    "  - ", "    - ", "  > ", "  1. ", "    > ", "-",    "1.",   "> >", "  > - ", "    ", "\t",   "- [ ] ",
};

const char* const kContents[] = {
    "words",
    "more words here",
    "prose that goes on for a while, then a comma, and a full stop.",
    "*em",
    "em*",
    "**strong** words",
    "_under",
    "score_ words",
    "snake_case word",
    "`code",
    "code` after",
    "``two ` ticks``",
    "[link](x)",
    "[open",
    "](x) closed",
    "[a]",
    "~~del~~ and ~one",
    "| a | b |",
    "|---|---|",
    "| 1 | 2 |",
    "a | b",
    "---",
    "===",
    "--",
    "***",
    "```",
    "```cpp",
    "~~~",
    "# heading",
    "## heading words",
    "[ ] task",
    "[x] done",
    "words  ",
    "words\\",
    "<div>",
    "</div>",
    "<span class=\"x\">",
    "www.example.org",
    "me@example.org",
    "http://x.example/a_b",
    "&amp; &copy;",
    "\\* escaped",
    "1) not a list",
    "-",
    "- inner",
    "> inner",
    "",
    "",
};

// Another container's markers on a line that a two-line paragraph opens.
const char* const kOpeners[][2] = {
    {"- ", "  "}, {"> ", "> "}, {"1. ", "   "}, {"- - ", "    "}, {"> - ", ">   "}, {"- > ", "  > "}, {"  - ", "    "},
};

struct Sample {
    std::string text;
    LineEnds line_ends = LineEnds::Soft;
};

Sample random_text(qm_test::Mutator& random) {
    const auto pick = [&](const auto& list) { return list[random.below(std::size(list))]; };
    Sample sample;
    sample.line_ends = random.below(2) == 0 ? LineEnds::Soft : LineEnds::Break;
    const char* end = random.below(4) == 0 ? "\r\n" : "\n";
    std::string& text = sample.text;
    // Half the texts start with a paragraph of two lines in a container,
    // the form whose tail is parsed after lines opening its containers.
    if (random.below(2) == 0) {
        const auto& opener = pick(kOpeners);
        text += fmt::format("{}{}{}{}{}{}", opener[0], pick(kContents), end, opener[1], pick(kContents), end);
    }
    // A third of the others start with a paragraph's first line indented,
    // from whose column the library places the later lines.
    const bool indented = text.empty() && random.below(3) == 0;
    const std::size_t lines = 2 + random.below(12);
    for (std::size_t line = 0; line < lines; ++line) {
        text += indented && line == 0 ? std::string(1 + random.below(3), ' ') : std::string(pick(kPrefixes));
        text += pick(kContents);
        if (random.below(3) == 0) {
            text += ' ';
            text += pick(kContents);
        }
        // The last line is left unended now and then.
        if (line + 1 < lines || random.below(3) != 0) text += end;
    }
    return sample;
}

// The text in C string form, so that a failing one can be pasted as a case.
std::string as_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// The first step at which the stream differs from the whole parse, or none.
std::optional<std::string> first_difference(const Sample& sample, qm_test::Mutator& random) {
    MarkdownStream stream({}, sample.line_ends);
    const std::string_view text = sample.text;
    std::string pieces;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t size = 1 + random.below(9);
        (void)stream.push(text.substr(at, size));
        at += size;
        pieces += fmt::format(" {}", size);
        const auto whole = parse(text.substr(0, stream.parsed_size()), {}, sample.line_ends);
        if (!whole) return fmt::format("the whole text up to {} did not parse: {}", at, whole.error().message());
        if (stream.blocks() == whole->blocks) continue;
        return fmt::format("in pieces of{}:\nstream {}{}\nwhole  {}{}", pieces, testing::describe(stream.blocks()),
                           testing::positions(stream.blocks()), testing::describe(*whole),
                           testing::positions(whole->blocks));
    }
    return std::nullopt;
}

TEST(MarkdownStreamRandom, random_texts_streamed_in_random_pieces_equal_their_whole_parse) {
    const auto seed = std::uint64_t(qm_test::env_number("QM_MARKDOWN_STREAM_FUZZ_SEED", 0x5eed));
    qm_test::Mutator random(seed, {}, {});
    const qm_test::FuzzBudget budget = qm_test::fuzz_budget("MARKDOWN_STREAM", 1000, 8);
    std::size_t differ = 0;
    const long done = qm_test::run_mutations(
        budget, random,
        [&](qm_test::Mutator& r, long) {
            const Sample sample = random_text(r);
            const std::optional<std::string> difference = first_difference(sample, r);
            if (!difference) return;
            // Every text that differs is told, a few in full, so that a long
            // run counts them all.
            if (++differ <= 20)
                ADD_FAILURE() << as_literal(sample.text)
                              << (sample.line_ends == LineEnds::Break ? " (line ends as breaks)" : "") << "\n"
                              << *difference;
        },
        [] { return false; });
    std::printf("%zu of %ld texts streamed differ from their whole parse (seed %llu)\n", differ, done,
                static_cast<unsigned long long>(seed));
    EXPECT_EQ(differ, 0u);
}

}  // namespace
}  // namespace kit::markdown
