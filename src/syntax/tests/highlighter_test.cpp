#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/test_app.h"
#include "syntax/highlighter.h"
#include "syntax/registry.h"

namespace syntax {
namespace {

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

    runtime::TestApp app;
    Registry registry;
    std::vector<std::pair<std::size_t, std::size_t>> reported;
};

TEST_F(HighlighterTest, tokenizes_in_the_background_and_hands_lines_over_in_batches) {
    Highlighter h(app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); },
                  {.lines_per_batch = 2});
    h.set_text("a /* b\nc\nd */ 1\n2\n3");
    app.run_foreground_until_idle();
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"-", "-", "-", "-", "-"}));
    app.run_until_idle();
    EXPECT_TRUE(h.is_done());
    EXPECT_EQ(last_scopes(h), (std::vector<std::string>{"comment", "comment", "num", "num", "num"}));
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
    Highlighter h(app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); },
                  {.lines_per_batch = 1});
    h.set_text("/* a\nb\nc");
    app.run_foreground_until_idle();
    h.set_text("1\nb\nc");
    app.run_until_idle();
    ASSERT_TRUE(h.is_done());
    EXPECT_EQ(h.tokens(0)->back().scopes.innermost(), "num");
    EXPECT_EQ(h.tokens(1)->back().scopes.innermost(), "t");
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
        app, grammar(), [&](std::size_t first, std::size_t end) { reported.emplace_back(first, end); });
    h->set_text("1\n2");
    app.run_foreground_until_idle();
    h.reset();
    app.run_until_idle();
    EXPECT_TRUE(reported.empty());
}

}  // namespace
}  // namespace syntax
