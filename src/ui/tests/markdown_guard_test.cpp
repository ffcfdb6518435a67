/*
 * Checks the guard between Markdown texts and the parser. A text meets the size limit first, then
 * the nesting check, then a trial parse; one that fails is replaced by a notice and the text
 * inside a code fence. Most tests swap in a recording parser that fails on certain words, so they
 * can count parses and provoke faults. Verdicts are cached, so repeating a text adds no parse.
 * Texts longer than one step are handed to their view together with a check, and the last tests
 * cover that hand-over and the thread a whole check may run on.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "kit/markdown/parse.h"
#include "kit/markdown/stream.h"
#include "runtime/test_app.h"
#include "ui/markdown/checked_view.h"
#include "ui/markdown/guard.h"
#include "ui/markdown/nesting.h"

namespace {

std::string repeat(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out.append(piece);
    return out;
}

// A text and whether the nesting check refuses it; most cases come in pairs around a limit.
struct DepthCase {
    const char* name;
    std::string text;
    bool too_deep;
};

TEST(MarkdownNesting, answers_at_the_limit_and_one_past_it) {
    // Up to 32 nested containers pass, and a list or footnote marker counts like a quote marker:
    // 32 quotes and `123456789.` make 33. Ten digits are no list marker, so that text stays at 32.
    // A tab counts 4 columns, so 16 tabs reach the same 64 as the spaces. Brackets are counted per
    // paragraph: 600 + 600 = 1200 is over 1024 across a plain line end, but a blank line starts
    // the count again.
    const std::vector<DepthCase> cases = {
        {"empty text", "", false},
        {"only the byte-order mark", "\xEF\xBB\xBF", false},
        {"32 quote markers", repeat(">", 32) + " a", false},
        {"33 quote markers", repeat(">", 33) + " a", true},
        {"33 spaced quote markers", repeat("> ", 33) + "a", true},
        {"32 spaced quote markers", repeat("> ", 32) + "a", false},
        {"64 spaces of indent before a bullet", repeat(" ", 64) + "- word", true},
        {"63 spaces of indent", repeat(" ", 63) + "- word", false},
        {"62 spaces of indent", repeat(" ", 62) + "- word", false},
        {"16 tabs count 64 columns", repeat("\t", 16) + "- word", true},
        {"nine digits make a list marker", repeat(">", 32) + "123456789. x", true},
        {"ten digits make no list marker", repeat(">", 32) + "1234567890. x", false},
        {"a footnote marker counts", repeat(">", 32) + "[^n]: x", true},
        {"1024 open brackets", repeat("[", 1024), false},
        {"1025 open brackets", repeat("[", 1025), true},
        {"brackets split into two paragraphs", repeat("[", 600) + "\n\n" + repeat("[", 600), false},
        {"brackets split by a CRLF blank line", repeat("[", 600) + "\r\n\r\n" + repeat("[", 600), false},
        {"brackets over lines of one paragraph", repeat("[", 600) + "\n" + repeat("[", 600), true},
        {"32 nested emphasis openers and closers", repeat("*a ", 32) + repeat("b* ", 32), false},
        {"33 nested emphasis openers and closers", repeat("*a ", 33) + repeat("b* ", 33), true},
        {"a star between letters adds to the tally", repeat("a*b ", 66), true},
        {"underscores inside words are ignored", repeat("a_b_c ", 66), false},
        {"stars inside link-like words are not paired", repeat("http://x/*a ", 66), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ui::markdown_too_deep(c.text), c.too_deep) << c.name;
}

// Separate runs are not added up: one, one, two and two backticks give 2. The guard needs this
// length to choose a fence that the text cannot close.
TEST(MarkdownNesting, longest_backtick_run_counts_consecutive_backticks) {
    EXPECT_EQ(ui::longest_backtick_run(""), 0u);
    EXPECT_EQ(ui::longest_backtick_run("a `b` ``c``"), 2u);
    EXPECT_EQ(ui::longest_backtick_run("`````"), 5u);
}

// Records what the guard asked the parser and fails on texts containing
// "FAULT" (by throwing, as a fault inside the parser would surface) or
// "BAD" (by an error).
class MarkdownGuard : public ::testing::Test {
protected:
    // The hook notes each call before it decides, so calls that fail are counted too. The text is
    // copied, because the view need not outlive the call.
    void SetUp() override {
        ui::set_trial_parse([this](std::string_view text, bool frontmatter) -> base::Result<void> {
            calls.push_back({std::string(text), frontmatter});
            quiet_while_parsing = ui::markdown_quiet();
            if (text.find("FAULT") != std::string_view::npos) throw std::runtime_error("parser fault");
            if (text.find("BAD") != std::string_view::npos) return base::fail("The parser refused the text.");
            if (frontmatter && text.find("FRONTMATTER-REFUSED") != std::string_view::npos)
                return base::fail("Bad frontmatter.");
            return {};
        });
    }
    // The hook holds `this`, so it has to be removed before the fixture is destroyed. An empty
    // hook brings back the default parser, which the tests without this fixture rely on.
    void TearDown() override { ui::set_trial_parse({}); }

    struct Call {
        std::string text;
        bool frontmatter;
    };
    // The trial parses in the order they were made. Tests clear it to count only the calls that
    // follow.
    std::vector<Call> calls;
    // What markdown_quiet answered during the latest trial parse.
    bool quiet_while_parsing = false;
};

TEST_F(MarkdownGuard, returns_readable_text_itself_and_falls_back_otherwise) {
    const std::string readable = "# Title\n\nSome *text*.";
    auto shown = ui::safe_markdown(readable);
    EXPECT_FALSE(shown.is_fallback());
    // The result refers to the caller's own characters, so the caller has to keep the text alive
    // as long as the result is used.
    EXPECT_EQ(shown.text().data(), readable.data());  // no copy

    EXPECT_FALSE(ui::safe_markdown("").is_fallback());

    const std::string faulting = "a text that would FAULT the parser";
    auto fallback = ui::safe_markdown(faulting);
    ASSERT_TRUE(fallback.is_fallback());
    EXPECT_EQ(fallback.text(), std::string(ui::parse_notice) + "\n\n```\n" + faulting + "\n```\n");
    // The quiet flag is up while the parser runs and is down again afterwards, even though this
    // parse ended by throwing.
    EXPECT_TRUE(quiet_while_parsing);
    EXPECT_FALSE(ui::markdown_quiet());

    EXPECT_EQ(ui::safe_markdown("BAD text").text(), std::string(ui::parse_notice) + "\n\n```\nBAD text\n```\n");

    const std::string deep = std::string(33, '>') + " deep";
    calls.clear();
    EXPECT_EQ(ui::safe_markdown(deep).text(), std::string(ui::depth_notice) + "\n\n```\n" + deep + "\n```\n");
    EXPECT_TRUE(calls.empty()) << "a text too deep never reaches the parser";

    // Past the parser's size limit a text is refused without being read,
    // however readable or deep it is.
    const std::string huge = deep + "\n" + std::string(kit::markdown::Limits{}.max_bytes, 'x');
    // The text begins with 33 quote markers and is also longer than max_bytes, so it breaks both
    // limits. Getting the size notice shows that the size is looked at before the nesting.
    const ui::SafeMarkdown refused = ui::safe_markdown(huge);
    ASSERT_TRUE(refused.is_fallback());
    EXPECT_TRUE(refused.text().starts_with(std::string(ui::size_notice) + "\n\n```\n" + deep)) << "the size notice";
    EXPECT_TRUE(ui::is_markdown_fallback(refused.text()));
    EXPECT_TRUE(calls.empty()) << "a text past the size limit never reaches the parser";
}

// The fence is one backtick longer than the longest run in the text, but at least three: runs of 1
// and 2 still give three, and a run of 5 gives six. A shorter fence could be closed by the text
// itself.
TEST_F(MarkdownGuard, fence_outgrows_the_longest_backtick_run) {
    struct Case {
        std::string text;
        std::string fence;
    };
    const std::vector<Case> cases = {
        {"BAD no backticks", "```"},
        {"BAD `one` and ``two``", "```"},
        {"BAD ````` five", "``````"},
    };
    for (const auto& c : cases) {
        const auto shown = ui::safe_markdown(c.text);
        EXPECT_EQ(shown.text(),
                  std::string(ui::parse_notice) + "\n\n" + c.fence + "\n" + c.text + "\n" + c.fence + "\n");
    }
}

TEST_F(MarkdownGuard, fallback_passes_through_again_unchanged) {
    // Copied into a string, because the result of safe_markdown is a temporary that ends with this
    // line.
    const std::string fallback(ui::safe_markdown("BAD ``` text").text());
    calls.clear();
    auto again = ui::safe_markdown(fallback);
    // The text still contains the word that makes the parser fail, so a second parse would wrap it
    // in another fence. It is recognised by its shape instead and is not parsed at all.
    EXPECT_FALSE(again.is_fallback());
    EXPECT_EQ(again.text(), fallback);
    EXPECT_TRUE(calls.empty());

    std::string spaced = fallback;
    // Spaces after the notice do not stop the text from being recognised.
    spaced.insert(ui::parse_notice.size(), "   ");
    EXPECT_TRUE(ui::is_markdown_fallback(spaced));

    // A closing fence shorter than a run inside the body is not the guard's own.
    const std::string forged = std::string(ui::parse_notice) + "\n\n```\n```` x\n```\n";
    EXPECT_FALSE(ui::is_markdown_fallback(forged));
    // Two fences with no body line between them are not taken for a fallback either.
    EXPECT_FALSE(ui::is_markdown_fallback(std::string(ui::parse_notice) + "\n\n```\n```\n"));
}

TEST_F(MarkdownGuard, cuts_a_long_body_at_32_kib_on_a_character_boundary) {
    // 3 + 39,997 = 40,000 bytes, of which the first 32,768 are kept. The ellipsis stands on a line
    // of its own inside the fence, so the reader sees that the text was cut.
    const std::string long_text = "BAD" + std::string(40000 - 3, 'x');
    const auto shown = ui::safe_markdown(long_text);
    const std::string expected_body = long_text.substr(0, 32768);
    EXPECT_EQ(shown.text(), std::string(ui::parse_notice) + "\n\n```\n" + expected_body + "\n\u2026\n```\n");

    // "€" is three bytes; put one across the cut so byte 32,768 is inside it.
    std::string split = "BAD" + std::string(32766 - 3, 'y') + "\u20AC" + std::string(100, 'z');
    // The letters end at byte 32,766 and the sign takes the three bytes from there, so a cut at
    // 32,768 would leave two of them. The cut moves back to 32,766 and drops the sign whole, which
    // keeps the text valid UTF-8.
    const auto cut = ui::safe_markdown(split);
    EXPECT_EQ(cut.text(), std::string(ui::parse_notice) + "\n\n```\n" + split.substr(0, 32766) + "\n\u2026\n```\n");
}

TEST_F(MarkdownGuard, frontmatter_texts_are_parsed_twice_and_the_second_verdict_counts) {
    // The first parse, without frontmatter, accepts this text, and only the second one refuses it,
    // so the false comes from the second. A text of just two hyphens opens no frontmatter and is
    // parsed once.
    EXPECT_FALSE(ui::markdown_parses("---\ntitle: FRONTMATTER-REFUSED\n---\nbody"));
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_FALSE(calls[0].frontmatter);
    EXPECT_TRUE(calls[1].frontmatter);

    calls.clear();
    EXPECT_TRUE(ui::markdown_parses("--"));
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(MarkdownGuard, verdicts_are_cached_and_the_cache_empties_when_full) {
    EXPECT_TRUE(ui::markdown_parses("once"));
    EXPECT_TRUE(ui::markdown_parses("once"));
    EXPECT_EQ(calls.size(), 1u);

    // Starting from the present count fills the cache exactly, however many verdicts it already
    // holds. The numbers keep the texts distinct, since a repeated one would add nothing.
    for (std::size_t i = ui::markdown_verdict_count(); i < ui::verdict_cache_limit; ++i) {
        (void)ui::markdown_parses("text " + std::to_string(i));
    }
    EXPECT_EQ(ui::markdown_verdict_count(), ui::verdict_cache_limit);
    (void)ui::markdown_parses("one more");
    // A new verdict that finds the cache full empties it first and is then stored alone, which
    // leaves 1.
    EXPECT_EQ(ui::markdown_verdict_count(), 1u);
}

TEST_F(MarkdownGuard, append_check_looks_at_the_last_paragraph_and_the_chunk) {
    EXPECT_FALSE(ui::append_would_fall_back("first line\nsecond", " more"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "first line\nsecond more");

    calls.clear();
    // The failing word lies before the last blank line, so it is not looked at again: only `new
    // part!` is parsed. This keeps the cost of an append tied to the last paragraph, not to the
    // whole text.
    EXPECT_FALSE(ui::append_would_fall_back("old BAD part\n\nnew part", "!"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "new part!");

    calls.clear();
    EXPECT_TRUE(ui::append_would_fall_back("old\r\n\r\nnew", " BAD"));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].text, "new BAD");

    // 32 markers at the end of the old text and one at the start of the chunk make 33, so the two
    // have to be joined before the nesting is judged.
    EXPECT_TRUE(ui::append_would_fall_back("ok\n\n" + std::string(32, '>'), "> deeper"));
}

// Up to a step a text is checked where it is handed over; past it the view
// is given the text and the check, and the guard's fallback for what fails.
TEST_F(MarkdownGuard, the_door_checks_a_short_text_whole_and_hands_a_long_one_to_its_view) {
    // Each round adds a paragraph with the word that makes the trial parse fail. If this text
    // comes back unchanged, it was not tried.
    std::string long_text;
    while (long_text.size() <= ui::whole_check_bytes) long_text += "Some *words* BAD\n\n";
    const std::string deep = std::string(33, '>') + " deep";
    const std::string fallback(ui::safe_markdown("BAD short").text());
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
        bool checked_by_view;
    };
    const Case cases[] = {
        {"a readable short text", "Some *words*", "Some *words*", false},
        {"a short text that does not parse", "BAD short", fallback, false},
        {"a short text too deep", deep, std::string(ui::depth_notice) + "\n\n```\n" + deep + "\n```\n", false},
        {"a long text, not tried here", long_text, long_text, true},
    };
    for (const Case& c : cases) {
        calls.clear();
        const ui::CheckedMarkdown door = ui::checked_markdown(c.text);
        EXPECT_EQ(door.text, c.shown) << c.name;
        // The nesting state and the fallback are either both there, for a text its view has to
        // check, or both missing, for a text already settled here.
        EXPECT_EQ(door.check.nesting.has_value(), c.checked_by_view) << c.name;
        EXPECT_EQ(bool(door.check.fallback), c.checked_by_view) << c.name;
        if (c.checked_by_view) {
            EXPECT_TRUE(calls.empty()) << c.name << ": its view checks it";
        }
    }
    // Kept as a copy of its own, since the result it is taken from ends with this line.
    const kit::markdown::Check check = ui::checked_markdown(long_text).check;
    ASSERT_TRUE(check.nesting);
    kit::markdown::MarkdownStream stream;
    // The long text ends in a blank line, so the 33 quote markers begin a new paragraph right at
    // long_text.size().
    stream.append(long_text + deep);
    // The first call covers only the long text, which nests little; the second goes on to the end
    // and meets the deep part. Both use the same nesting state, so the calls have to come in this
    // order.
    EXPECT_TRUE(stream.nests_within(*check.nesting, long_text.size()));
    EXPECT_FALSE(stream.nests_within(*check.nesting, long_text.size() + deep.size()))
        << "the scan goes on where it stopped";
    // The second argument picks the notice: true for nesting that is too deep, false for a text
    // that did not parse. The text itself is not judged again, so the same one serves for both.
    EXPECT_TRUE(check.fallback(long_text, true).starts_with(std::string(ui::depth_notice) + "\n\n```\n"));
    EXPECT_TRUE(check.fallback(long_text, false).starts_with(std::string(ui::parse_notice) + "\n\n```\n"));
    EXPECT_TRUE(ui::is_markdown_fallback(check.fallback(long_text, false)));
}

// A caller that checks a long text whole on the window's thread, instead of
// handing it to its view through the door, fails its own tests.
TEST(MarkdownGuardDefault, a_long_text_checked_whole_on_the_window_s_thread_stops_the_checked_build) {
    if (!ui::whole_check_stops()) GTEST_SKIP() << "only the checked (sanitizer) build stops at the guard";
    // This style runs the test program afresh for each death check instead of going on from a
    // fork, which matters where other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string long_text;
    while (long_text.size() <= ui::whole_check_bytes) long_text += "Some *words*.\n\n";
    // The app is made inside the statement, so it exists only in the child process that is meant
    // to die, and the two checks do not share one.
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            (void)ui::safe_markdown(long_text);
        },
        "bug: the whole check of a Markdown text of [0-9]+ bytes on the UI thread");
    EXPECT_DEATH(
        {
            runtime::TestApp app;
            (void)ui::markdown_parses(long_text);
        },
        "bug: the trial parse of a Markdown text");
    // Where it belongs: on a worker, or a step at a time at most on the
    // window's thread.
    runtime::TestApp app;
    // Exactly whole_check_bytes is still allowed here, so the limit is inclusive; the text above
    // is longer because its loop stops only past it.
    EXPECT_FALSE(ui::safe_markdown(long_text.substr(0, ui::whole_check_bytes)).is_fallback());
    // The task refers to long_text without copying it, which holds because block_on waits for the
    // task before the test ends.
    auto on_worker = app.background().spawn([&] { return ui::safe_markdown(long_text).is_fallback(); });
    EXPECT_EQ(app.block_on(std::move(on_worker)), std::optional<bool>(false));
    // The same text that stops safe_markdown on this thread passes through here, because the door
    // leaves the checking to the view.
    EXPECT_EQ(ui::checked_markdown(long_text).text, long_text);
}

// Uses no fixture, so the default parser answers. The text brings together a table, a task item,
// struck-out words and a bare link, which all have to be accepted for ordinary replies to be shown
// as written.
TEST(MarkdownGuardDefault, the_real_parser_reads_ordinary_text) {
    EXPECT_TRUE(ui::markdown_parses("| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n\n~~gone~~ https://example.com"));
    EXPECT_FALSE(ui::safe_markdown("plain words").is_fallback());
}

}  // namespace
