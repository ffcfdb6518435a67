/*
 * Drives highlighters on a test application whose foreground and background the tests run by hand.
 * The usual course is to set or edit a text, run part or all of the pending work, then compare the
 * innermost scope per line and the line ranges reported. Options decide how much happens at once
 * on the foreground and how much waits, which lets a test see the state in between. The last two
 * tests go through the wrapper that loads its grammar first.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/test_app.h"
#include "syntax/bundled.h"
#include "syntax/highlighter.h"
#include "syntax/registry.h"
#include "syntax/syntax_highlighter.h"

namespace syntax {
namespace {

// Shared by the tests: one grammar with comments and numbers, so that a line's scope shows whether
// a comment was open over it. `reported` gathers the ranges, first line included and end excluded.
class HighlighterTest : public ::testing::Test {
protected:
    HighlighterTest()
        : registry([](std::string_view) -> std::optional<std::string> {
              return R"j({"scopeName":"t","patterns":[{"begin":"/\\*","end":"\\*/","name":"comment"},
                  {"match":"\\d+","name":"num"}]})j";
          }) {}

    std::shared_ptr<Grammar> grammar() { return *registry.grammar("t"); }

    // The innermost scope of each line's last token, "-" for a line that waits.
    static std::vector<std::string> last_scopes(const Highlighter& h) {
        std::vector<std::string> out;
        for (std::size_t i = 0; i < h.line_count(); ++i) {
            const auto* tokens = h.tokens(i);
            out.emplace_back(tokens ? std::string(tokens->back().scopes.innermost()) : "-");
        }
        return out;
    }

    // No work on the foreground: what the background does shows alone.
    static Highlighter::Options background_only(std::size_t lines_per_batch) {
        // No edit budget and no first lines: a text then waits until the background runs.
        return {.lines_per_batch = lines_per_batch, .edit_budget = std::nullopt, .first_text_lines = 0};
    }

    runtime::TestApp app;
    Registry registry;
    std::vector<std::pair<std::size_t, std::size_t>> reported;
};

TEST_F(HighlighterTest, tokenizes_in_the_background_and_hands_lines_over_in_batches) {
    Highlighter h(
        app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); },
        background_only(2));
    h.set_text("a /* b\nc\nd */ 1\n2\n3");
    app.run_foreground_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"-", "-", "-", "-", "-"}));
    app.run_until_idle();
    EXPECT_TRUE(h.is_done());
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"comment", "comment", "num", "num", "num"}));
    // Five lines in batches of two leave one for the last: 0 to 2, 2 to 4, 4 to 5.
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 2}, {2, 4}, {4, 5}}));
}

TEST_F(HighlighterTest, an_edit_is_tokenized_from_its_line_until_the_state_matches_again) {
    Highlighter h(app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); });
    h.set_text("1\n2\n3\n4 */ 5\n6");
    app.run_until_idle();
    reported.clear();

    // A change that leaves the state alone costs its own line only.
    h.set_text("1\nx 2\n3\n4 */ 5\n6");
    app.run_until_idle();
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 5}}));
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "num", "num", "num", "num"}));
    reported.clear();

    // Opening a comment carries into the lines after it until it closes.
    h.set_text("1\n/* 2\n3\n4 */ 5\n6");
    app.run_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "comment", "comment", "num", "num"}));
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{1, 5}}));

    // Lines removed and added around unchanged ones.
    h.set_text("/* 2\n4 */ 5\n6\n7");
    app.run_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"comment", "num", "num", "num"}));
}

TEST_F(HighlighterTest, a_new_text_supersedes_the_work_under_way) {
    Highlighter h(
        app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); },
        background_only(1));
    h.set_text("/* a\nb\nc");
    app.run_foreground_until_idle();
    // Arrives while the background still has the first text to do.
    h.set_text("1\nb\nc");
    app.run_until_idle();
    ASSERT_TRUE(h.is_done());
    EXPECT_EQ(h.tokens(0)->back().scopes.innermost(), "num");
    EXPECT_EQ(h.tokens(1)->back().scopes.innermost(), "t");
    // Three batches of one line, each once: nothing is reported for the text that was replaced.
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 1}, {1, 2}, {2, 3}}));
}

TEST_F(HighlighterTest, a_line_beyond_the_limit_stays_plain_and_carries_the_state) {
    Highlighter h(app, grammar(), {}, {.max_line_bytes = 8});
    h.set_text("/*\n123456789 */\n1");
    app.run_until_idle();
    ASSERT_TRUE(h.is_done());
    EXPECT_TRUE(h.tokens(1)->front().scopes.empty());
    EXPECT_EQ(h.tokens(2)->back().scopes.innermost(), "comment");
}

TEST_F(HighlighterTest, dropping_the_highlighter_drops_its_work) {
    auto h = std::make_unique<Highlighter>(
        app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); },
        background_only(256));
    h->set_text("1\n2");
    app.run_foreground_until_idle();
    // The highlighter goes while its text still waits for the background; whatever runs afterwards
    // must not report.
    h.reset();
    app.run_until_idle();
    EXPECT_TRUE(reported.empty());
}

TEST_F(HighlighterTest, after_random_edits_the_tokens_equal_a_fresh_highlight) {
    // Pieces that open and close comments, so that states carry across lines.
    const std::vector<std::string> pieces = {"/*", "*/", "1", "22", "x", " ", "\n", "\n", "*"};
    // A fixed seed makes each run produce the same edits.
    std::mt19937 random(7);
    auto piece_text = [&](std::size_t count) {
        std::string out;
        for (std::size_t i = 0; i < count; ++i) out += pieces[random() % pieces.size()];
        return out;
    };
    // Gives one line more than there are newlines, so an empty text is one empty line and the
    // result is never empty. `join` turns it back.
    auto split = [](const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        while (true) {
            const std::size_t nl = text.find('\n', start);
            lines.push_back(text.substr(start, nl == std::string::npos ? nl : nl - start));
            if (nl == std::string::npos) return lines;
            start = nl + 1;
        }
    };
    auto join = [](const std::vector<std::string>& lines) {
        std::string out;
        for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
        return out;
    };
    // In the background alone, with one line of each edit on the foreground
    // and the rest behind it, and with the foreground's whole share (which
    // the fake clock, standing still, makes the whole of each edit).
    const std::vector<Highlighter::Options> ways = {
        background_only(3),
        {.lines_per_batch = 3, .edit_budget = runtime::Duration(0)},
        {.lines_per_batch = 3},
    };
    for (std::size_t way = 0; way < ways.size(); ++way) {
        SCOPED_TRACE(way);
        const Highlighter::Options& options = ways[way];
        Highlighter edited(app, grammar(), {}, options);
        std::vector<std::string> lines = split(piece_text(40));
        edited.set_text(join(lines));
        for (int round = 0; round < 60; ++round) {
            // The modulo needs at least one line, which holds because each replacement brings one
            // or more.
            const std::size_t first = random() % lines.size();
            // Takes out zero, one or two lines, fewer at the end: with 5 lines and first at 4, a
            // draw of 2 still ends at 5.
            const std::size_t old_end = std::min(lines.size(), first + random() % 3);
            std::vector<std::string> replacement = split(piece_text(random() % 6));
            if (old_end == first && replacement.size() == 1 && replacement[0].empty()) continue;
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(first),
                        lines.begin() + static_cast<std::ptrdiff_t>(old_end));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(first), replacement.begin(), replacement.end());
            if (lines.empty()) lines.emplace_back();
            // Edits sometimes land while the last ones are still being tokenized.
            edited.replace_lines(first, old_end, replacement);
            if (round % 3 == 0) app.run_foreground_until_idle();
            // Even rounds go on without waiting for the background, so the next edit can meet
            // unfinished work; odd rounds finish it and compare.
            if (round % 2 == 0) continue;
            app.run_until_idle();
            // Starts from the whole text with no edits behind it, so it gives the expected tokens.
            Highlighter fresh(app, grammar(), {});
            fresh.set_text(join(lines));
            app.run_until_idle();
            ASSERT_EQ(edited.line_count(), fresh.line_count()) << "round " << round;
            for (std::size_t i = 0; i < fresh.line_count(); ++i) {
                ASSERT_TRUE(edited.tokens(i) && fresh.tokens(i)) << "round " << round << ", line " << i;
                // Scope stacks compare by name, so tokens of two highlighters can be equal though
                // they share no nodes.
                ASSERT_EQ(*edited.tokens(i), *fresh.tokens(i))
                    << "round " << round << ", line " << i << ": " << lines[i];
            }
        }
    }
}

TEST_F(HighlighterTest, the_line_limit_counts_bytes_exactly) {
    // The last length within the default limit and the first beyond it.
    for (std::size_t length : {std::size_t{20000}, std::size_t{20001}}) {
        Highlighter h(app, grammar(), {});
        h.set_text(std::string(length, '7') + "\n/*");
        app.run_until_idle();
        ASSERT_TRUE(h.is_done());
        const bool plain = h.tokens(0)->front().scopes.innermost() != "num";
        EXPECT_EQ(plain, length > 20000) << length;
        EXPECT_EQ(h.tokens(1)->back().scopes.innermost(), "comment") << length;
    }
}

TEST_F(HighlighterTest, the_foreground_colours_the_top_of_a_first_text_and_an_edit_within_its_budget) {
    Highlighter h(app, grammar(), {},
                  {.lines_per_batch = 256, .edit_budget = runtime::Duration(0), .first_text_lines = 2});
    h.set_text("1\n2\n3\n4");
    // Before any turn of the loop: the first two lines only.
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "num", "-", "-"}));
    app.run_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "num", "num", "num"}));

    // The fake clock stands still, so a budget of nothing still parses the
    // edited line, and the lines its comment reaches wait for the background.
    h.replace_lines(1, 2, {"/* 2"});
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "comment", "-", "-"}));
    app.run_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"num", "comment", "comment", "comment"}));
}

TEST_F(HighlighterTest, text_handed_over_while_the_grammar_loads_is_highlighted_once_it_has) {
    app.set_global(Grammars{std::make_shared<Registry>([](std::string_view) -> std::optional<std::string> {
        return R"j({"scopeName":"t","patterns":[
            {"begin":"/\\*","end":"\\*/","name":"comment"},{"match":"\\d+","name":"num"}]})j";
    })});
    // The registry would answer for any scope, so null here comes from the language lookup.
    EXPECT_EQ(highlighter_for_language(app, "txt", {}), nullptr);
    EXPECT_EQ(highlighter_for_language(app, "Makefile", {}), nullptr);
    auto h = highlighter_for_language(app, "RS",
                                      [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); });
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->language(), "RS");
    h->set_text("1\n/* x\ny */");
    h->replace_lines(1, 3, {"2", "/* 3 */"});
    EXPECT_EQ(h->line_count(), 3u);
    EXPECT_EQ(h->tokens(0), nullptr);
    app.run_until_idle();
    ASSERT_TRUE(h->is_done());
    std::vector<std::string> scopes;
    for (std::size_t i = 0; i < h->line_count(); ++i) scopes.emplace_back(h->tokens(i)->back().scopes.innermost());
    EXPECT_EQ(scopes, (std::vector<std::string>{"num", "num", "comment"}));
    EXPECT_FALSE(reported.empty());
}

TEST_F(HighlighterTest, a_grammar_that_does_not_load_leaves_the_text_plain_and_says_so_once) {
    app.set_global(
        Grammars{std::make_shared<Registry>([](std::string_view) -> std::optional<std::string> { return "{"; })});
    auto h = highlighter_for_language(app, "rs",
                                      [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); });
    ASSERT_NE(h, nullptr);
    h->set_text("1\n2");
    app.run_until_idle();
    EXPECT_TRUE(h->failed());
    EXPECT_FALSE(h->is_done());
    EXPECT_EQ(h->tokens(0), nullptr);
    // One report with an empty range: no line changed, and the owner can ask `failed()`.
    EXPECT_EQ(reported, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}}));
}

}  // namespace
}  // namespace syntax
