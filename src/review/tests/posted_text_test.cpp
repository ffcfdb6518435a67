/*
 * Checks each text that is written to GitHub and each one read back from it. Findings become a
 * review body with a verdict, groups and tick boxes, and the same findings travel in a hidden data
 * block so that another reader can restore them. Comment markers, reply words and ticked boxes are
 * the way back, from what people write to a finding's label and status. Exact strings are
 * compared, because the readers depend on the form the writers give.
 */
#include <gtest/gtest.h>

#include "base/base64.h"
#include "base/letter_case.h"
#include "review/comment_text.h"
#include "review/data_block.h"
#include "review/posting.h"
#include "review/replies.h"
#include "review/review_body.h"

namespace review {
namespace {

store::PrFinding finding(std::string label, std::string severity, std::string status) {
    store::PrFinding f;
    f.label = std::move(label);
    f.severity = std::move(severity);
    f.status = std::move(status);
    f.path = "src/a.cpp";
    f.line = 10;
    // The spaces around the title are there on purpose: the body and the comments trim them, while
    // the data block keeps the title as it is.
    f.title = " Orders are lost ";
    f.body = "Body.";
    return f;
}

BodyContext context(std::uint32_t round = 1) {
    store::PrReview review;
    review.head_sha = "0123456789abcdef";
    review.round = round;
    review.summary = " It caches. ";
    return {review, 5, "https://github.com/o/r", "", "me"};
}

TEST(ReviewBody, verdict_counts_groups_and_the_block) {
    std::string body = review_body(context(), {});
    EXPECT_TRUE(
        body.starts_with("<!-- quillmarch-review v1 sha=0123456789abcdef round=1 -->\n### Quillmarch review · "
                         "round 1 · `0123456`\n\n**Looks good** · nothing open\n\nIt caches.\n\n<sub>Reviewed "
                         "`0123456` with an agent."));
    EXPECT_EQ(body.find("> When you"), std::string::npos);

    auto late = finding("F9", "minor", "open");
    late.found_late = true;
    auto fixed = finding("F2", "nit", "fixed");
    // A fixed finding is listed without its reason, so this word must not turn up in the closed
    // list below. The reason of F3 does, trimmed.
    fixed.reason = "ignored";
    auto wont = finding("F3", "nit", "not_problem");
    wont.reason = " generated ";
    auto ranged = finding("F1", "critical", "open");
    ranged.end_line = 12;
    ranged.first_round = 2;
    const std::vector<store::PrFinding> findings{finding("F4", "minor", "open"), ranged, late, fixed, wont,
                                                 finding("F5", "Major", "open")};
    EXPECT_EQ(review_event(findings), "request_changes");
    body = review_body(context(2), findings);
    // F1 is the critical one and F4 the minor one. F9 was found late and is left out, and F5 is
    // not counted because its severity is spelled with a capital.
    EXPECT_NE(body.find("**Changes requested** · 1 critical · 1 minor · 1 fixed · 1 not fixing\n\n"),
              std::string::npos);
    EXPECT_LT(body.find("#### Critical"), body.find("#### Minor"));
    EXPECT_NE(body.find("**F1** · Orders are lost · [`src/a.cpp:10-12`](https://github.com/o/r/blob/0123456789abcdef/"
                        "src/a.cpp#L10-L12) · *new*\n\nBody.\n\n"),
              std::string::npos);
    EXPECT_NE(body.find("- [ ] Won't fix <!-- qm:F1:wont_fix -->\n\n"), std::string::npos);
    EXPECT_EQ(body.find("**F9**"), std::string::npos) << "a late minor finding is only in the data block";
    EXPECT_NE(body.find("- **F2** Orders are lost · fixed\n- **F3** Orders are lost · Not a problem: generated\n"),
              std::string::npos);
    auto block = read_data_block(body);
    ASSERT_TRUE(block);
    EXPECT_EQ(block->verdict, "request_changes");
    // The block carries all six findings in the order they came in, also those the visible text
    // leaves out, so F9 is found at index 2.
    EXPECT_EQ(block->findings.size(), 6u);
    EXPECT_TRUE(block->findings[2].found_late);
    EXPECT_LE(body.size(), body_limit);
}

TEST(DataBlock, written_compactly_fitted_and_read_strictly) {
    auto f = finding("F1", "major", "open");
    f.end_line = std::nullopt;
    f.suggested_code = "```cpp\nfix();\n```";
    // These are 1,200 characters but 1,201 bytes. The cut falls before the two-byte é and not
    // inside it, and an ellipsis takes its place.
    f.evidence = std::string(1'199, 'e') + "é";
    const Shared shared = shared_finding(f);
    EXPECT_EQ(shared.suggested_code, "fix();");
    EXPECT_EQ(shared.evidence, std::string(1'199, 'e') + "\xE2\x80\xA6");
    // Optional values that are not set get no key, such as the end line here, which keeps the
    // block short.
    EXPECT_EQ(shared_review_json({.v = 1,
                                  .round = 2,
                                  .sha = "s",
                                  .verdict = "comment",
                                  .summary = "",
                                  .reviewer = "",
                                  .findings = {shared}}),
              R"({"v":1,"round":2,"sha":"s","verdict":"comment","summary":"","reviewer":"","findings":[{"l":"F1",)"
              R"("s":"major","f":"src/a.cpp","a":10,"t":" Orders are lost ","w":"Body.","e":")" +
                  std::string(1'199, 'e') + "\xE2\x80\xA6" + R"(","sc":"fix();","st":"open","fr":1}]})");

    // Closed findings lose their texts first, then are dropped; open ones last.
    store::PrReview review;
    review.head_sha = "s";
    auto closed = finding("F2", "major", "fixed");
    closed.body = std::string(3'000, 'b');
    const std::string whole = write_data_block(review, "comment", "me", {f, closed}, 0);
    // The last argument is the room the body already uses. With 10 bytes too few for the whole
    // block, the long text of the closed F2 is given up, while the open F1 keeps its evidence.
    const std::string fitted = write_data_block(review, "comment", "me", {f, closed}, body_limit - whole.size() + 10);
    auto read = read_data_block("<!-- quillmarch-review -->\n" + fitted);
    ASSERT_TRUE(read);
    ASSERT_EQ(read->findings.size(), 2u);
    EXPECT_TRUE(read->findings[1].body.empty());
    EXPECT_FALSE(read->findings[0].evidence.empty());
    // When the body has used the whole limit the result is empty, not a block cut in the middle.
    EXPECT_EQ(write_data_block(review, "comment", "me", {f}, body_limit), "");

    auto block = [](std::string_view json) {
        return read_data_block("\n\n<!-- quillmarch-review v1 -->\n<!-- quillmarch-data " + base::base64_encode(json) +
                               " -->\n");
    };
    // A higher version and an unknown key are both accepted, so a block with additions can still
    // be read.
    const std::string head = R"({"v":2,"round":1,"sha":"s","verdict":"comment","extra":[1],"findings":[)";
    EXPECT_TRUE(block(head + R"({"l":"F1","s":"nit","f":"","t":"","st":"open","a":null}]})"));
    // Strict where it matters: a key given twice, a missing status, a negative round and a
    // fractional line each make the whole block unreadable.
    for (const char* bad :
         {R"({"l":"F1","l":"F2","s":"nit","f":"","t":"","st":"open"}]})", R"({"l":"F1","s":"nit","f":"","t":""}]})",
          R"({"l":"F1","s":"nit","f":"","t":"","st":"open","fr":-1}]})",
          R"({"l":"F1","s":"nit","f":"","t":"","st":"open","a":1.5}]})"})
        EXPECT_FALSE(block(head + bad)) << bad;
    EXPECT_FALSE(read_data_block("> <!-- quillmarch-review -->\n<!-- quillmarch-data e30= -->"));
    EXPECT_FALSE(read_data_block("<!-- quillmarch-review -->\n<!-- quillmarch-data e30 -->"));
}

TEST(CommentText, fences_words_markers_and_the_comment) {
    EXPECT_EQ(base::upper_first("\xC3\x9F"
                                "x"),
              "SSx");
    // The micro sign has the Greek capital Mu as its upper case, which lies in another block of
    // Unicode. The sharp s above even grows into two letters.
    EXPECT_EQ(base::upper_first("\xC2\xB5"), "\xCE\x9C");
    EXPECT_EQ(base::upper_first("9a"), "9a");
    EXPECT_EQ(strip_fence("\n```rust\nlet a = 1;\n```\n"), "let a = 1;");
    EXPECT_EQ(strip_fence("```x```"), "```x```");
    // Line breaks around the text go, but the spaces stay, since leading spaces can be indentation
    // of the code.
    EXPECT_EQ(strip_fence("\r\n  code  \n"), "  code  ");

    auto f = finding("F3", "major", "open");
    f.impact = "data corrupted";
    f.likelihood = "Rare";
    f.suggestion = "Use the lock.";
    // The code itself holds three backticks, so the fence around it needs four. With three the
    // block would end in the middle of the code.
    f.suggested_code = "a ``` b";
    EXPECT_EQ(fix_text(f, "suggestion"), "**Fix:** Use the lock.\n\n````suggestion\na ``` b\n````");
    EXPECT_EQ(finding_comment(f, false),
              "**F3 · Major: Orders are lost** <sub>Security or data, rarely</sub>\n\nBody.\n\n**Fix:** Use the "
              "lock.\n\n````\na ``` b\n````\n\n<sub>Reply starting with *Fixed*, *Not a problem* or *Won't fix* (and "
              "why).</sub>\n<!-- qm:F3 -->");
    EXPECT_EQ(marker_label("x <!-- qm: F3 --> y"), "F3");
    EXPECT_EQ(marker_label("<!-- qm:F3:fixed -->"), std::nullopt);

    github::PullFile shown;
    shown.filename = "a";
    shown.patch = "@@ -10,7 +12,9 @@\n ctx\n-gone\n+new\n\\ No newline\n\n@@ -1 +1 @@\n+x";
    github::PullFile binary;
    binary.filename = "bin";
    const auto lines = diff_lines({shown, binary});
    EXPECT_EQ(lines.at("a"), (std::set<std::uint64_t>{1, 12, 13, 14}));
    // A file without a patch has no entry at all, so no line of it can take a comment.
    EXPECT_FALSE(lines.contains("bin"));
}

TEST(Replies, status_words_references_and_boxes) {
    using Verdict = std::optional<ReplyVerdict>;
    EXPECT_EQ(classify_reply("FIXED."), (Verdict{{"", "fixed"}}));
    EXPECT_EQ(classify_reply("done: moved it"), (Verdict{{"moved it", "fixed"}}));
    EXPECT_EQ(classify_reply("Not A Bug, it is meant"), (Verdict{{"it is meant", "not_problem"}}));
    // Phones and editors often put in a curly apostrophe and a long dash, so both must read like
    // the plain ones.
    EXPECT_EQ(classify_reply("won\xE2\x80\x99t fix \xE2\x80\x94 later"), (Verdict{{"later", "wont_fix"}}));
    EXPECT_EQ(classify_reply("**F3**: Won't fix - out of scope"), (Verdict{{"out of scope", "wont_fix"}}));
    // The word in asterisks is no answer, although the hint under a comment prints it in that way.
    EXPECT_EQ(classify_reply("*Fixed*"), std::nullopt);
    EXPECT_EQ(classify_reply("F3"), std::nullopt);
    EXPECT_EQ(classify_reply("F3:\tfixed"), std::nullopt);
    EXPECT_EQ(finding_reference("@f12 done"), (std::pair<std::string, std::string>{"F12", "done"}));
    EXPECT_EQ(finding_reference("F07")->first, "F07");
    EXPECT_EQ(finding_reference("Fx"), std::nullopt);

    // F1 has two ticked boxes and the later one wins. F2 is not ticked, F3 hangs on a star bullet,
    // and F4 has a capital in its status, so none of them counts. A further part after the status
    // of F5 is ignored.
    EXPECT_EQ(ticked_boxes("- [x] Fixed <!-- qm:F1:fixed -->\n  - [X] Won't fix <!-- qm:F1:wont_fix -->\n"
                           "- [ ] Fixed <!-- qm:F2:fixed -->\n* [x] Fixed <!-- qm:F3:fixed -->\n"
                           "- [x] x <!-- qm:F4:Fixed -->\n- [x] x <!-- qm:F5:fixed:more -->"),
              (std::map<std::string, std::string>{{"F1", "wont_fix"}, {"F5", "fixed"}}));
}

}  // namespace
}  // namespace review
