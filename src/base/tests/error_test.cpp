/*
 * Checks how an error gathers messages, how they join into one text, and how a failure travels
 * through QM_TRY_CONTEXT. The two small functions below form a chain of calls, so that a failure
 * in the inner one reaches the test through the outer one.
 */
#include <gtest/gtest.h>

#include "base/error.h"

namespace {

enum class DemoKind { Busy = 1, Gone };
constexpr std::string_view error_domain(DemoKind) { return "demo"; }

base::Result<int> parse_positive(int v) {
    if (v <= 0) return base::fail(DemoKind::Gone, "The number must be positive.");
    return v;
}

base::Result<int> doubled(int v) {
    int x = QM_TRY_CONTEXT(parse_positive(v), "doubling failed");
    return x * 2;
}

TEST(Error, PrintsItsCausesInOrder) {
    // Each context goes on top, so the last one added becomes the message and the first text ends
    // up innermost.
    base::Error e = base::Error("innermost").context("middle").context("outer");
    EXPECT_EQ(e.message(), "outer");
    EXPECT_EQ(e.causes(), (std::vector<std::string>{"middle", "innermost"}));
    EXPECT_EQ(e.with_causes(), "outer: middle: innermost");
    EXPECT_EQ(fmt::format("{}", e), "outer: middle: innermost");
    // The other error's whole chain goes below, in its own order: c, then b.
    base::Error appended = base::Error("a").with_cause(base::Error("b").context("c"));
    EXPECT_EQ(appended.with_causes(), "a: c: b");
}

TEST(Error, SentenceMessagesJoinAsOneSentence) {
    // A single full stop before a colon is dropped and one closes the whole; an ellipsis stays.
    const struct {
        std::vector<std::string> outer_first;
        std::string joined;
    } cases[] = {
        {{"Saving failed.", "disk full"}, "Saving failed: disk full."},
        {{"Could not make the copies.", "The disk is full."}, "Could not make the copies: The disk is full."},
        {{"The list could not be read.", "The file is gone.", "no such file"},
         "The list could not be read: The file is gone: no such file."},
        {{"saving failed", "Is it read-only?"}, "saving failed: Is it read-only?"},
        {{"Waiting...", "gone"}, "Waiting...: gone"},
    };
    for (const auto& c : cases) {
        base::Error e(c.outer_first.back());
        // Starts one past the innermost message, which the constructor already took.
        for (auto it = c.outer_first.rbegin() + 1; it != c.outer_first.rend(); ++it) e = std::move(e).context(*it);
        EXPECT_EQ(e.with_causes(), c.joined);
    }
}

TEST(Error, TryPropagatesValueAndErrorWithKind) {
    EXPECT_EQ(doubled(4).value(), 8);
    auto failed = doubled(-1);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().with_causes(), "doubling failed: The number must be positive.");
    // Added context must not lose the kind.
    EXPECT_TRUE(failed.error().is(DemoKind::Gone));
    EXPECT_FALSE(failed.error().is(DemoKind::Busy));
}

}  // namespace
