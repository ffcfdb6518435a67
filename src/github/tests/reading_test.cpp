/*
 * Feeds JSON text to read_record for various GitHub record types and checks the values that come
 * out or the message that comes back. A call yields either a whole record or an error, so most
 * tests assert on the result before they look into it. Several expectations pin the wording and
 * place of an error. Refusals that differ just in input and message go through the parameterised
 * IssueRefusals suite; the other tests stand alone and share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "github/records.h"

namespace github {
namespace {

TEST(Reading, an_empty_object_and_an_empty_array_give_the_default_record) {
    // The third body puts JSON whitespace, carriage return and tab included, on both sides of the
    // value, which must not count as trailing characters.
    for (const char* body : {"{}", "[]", " \r\n\t{} \n"}) {
        auto issue = read_record<Issue>(body);
        ASSERT_TRUE(issue) << issue.error().message();
        EXPECT_EQ(issue->number, 0u);
        EXPECT_EQ(issue->title, "");
        EXPECT_FALSE(issue->body);
        EXPECT_EQ(issue->user, User{});
        EXPECT_TRUE(issue->labels.empty());
        EXPECT_FALSE(issue->pull_request);
    }
}

TEST(Reading, object_form_matches_keys_exactly_and_skips_the_rest) {
    auto issue = read_record<Issue>(R"({
        "Title": "not this", "ti\u0074le": "escaped key", "number": 18446744073709551615,
        "reactions": {"a": [1, 2, {"deep": [[[[]]]]}], "b": null},
        "user": {"login": "octo", "name": null, "site_admin": false},
        "labels": [{"name": "bug", "color": "f00", "default": true}, "plain"],
        "pull_request": {}, "other": 1, "other": 2
    })");
    ASSERT_TRUE(issue) << issue.error().message();
    EXPECT_EQ(issue->title, "escaped key");
    EXPECT_EQ(issue->number, 18446744073709551615u);
    EXPECT_EQ(issue->user.login, "octo");
    EXPECT_FALSE(issue->user.name);
    ASSERT_EQ(issue->labels.size(), 2u);
    EXPECT_EQ(issue->labels[0], (Label{"bug", "f00"}));
    EXPECT_EQ(issue->labels[1], (Label{"plain", ""})) << "GitHub may write a label as its bare name";
    ASSERT_TRUE(issue->pull_request);
    EXPECT_TRUE(issue->pull_request->is_object());
}

TEST(Reading, array_form_fills_members_by_position) {
    auto issue = read_record<Issue>(R"([7, "a title"])");
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->number, 7u);
    EXPECT_EQ(issue->title, "a title");
    auto comment = read_record<IssueComment>(R"([7, {"login": "u"}, "body text"])");
    ASSERT_TRUE(comment);
    EXPECT_EQ(comment->user.login, "u");
    EXPECT_EQ(comment->body, "body text");
    // The null in fifth place is the patch; it has to be written out to hold the place, or "b" and
    // "s" would land one member too early.
    auto file = read_record<PullFile>(R"(["a", "renamed", 1, 2, null, "b", "s"])");
    ASSERT_TRUE(file);
    EXPECT_EQ(file->previous_filename, "b");
    EXPECT_FALSE(file->patch);
    EXPECT_EQ(file->sha, "s");

    // Thirteen elements, of which the first twelve suit their members, so the length alone is what
    // is refused.
    auto long_issue = read_record<Issue>("[0,\"\",\"\",\"\",null,{},[],[],0,\"\",\"\",null,1]");
    ASSERT_FALSE(long_issue);
    EXPECT_NE(long_issue.error().message().find("expected struct Issue with 12 elements"), std::string::npos)
        << long_issue.error().message();
}

// Each body read as an Issue and the start of the message it fails with.
struct Refusal {
    const char* body;
    const char* message;
};

class IssueRefusals : public ::testing::TestWithParam<Refusal> {};

TEST_P(IssueRefusals, fail_with_their_reason_and_place) {
    auto issue = read_record<Issue>(GetParam().body);
    ASSERT_FALSE(issue) << GetParam().body;
    const std::string& message = issue.error().message();
    // The table holds the start of each message; the position after it is checked by shape, so a
    // case need not count columns.
    EXPECT_TRUE(message.starts_with(GetParam().message)) << message;
    EXPECT_NE(message.find(" at line "), std::string::npos) << message;
    EXPECT_NE(message.find(" column "), std::string::npos) << message;
}

// The number cases mark the edges of u64: -0 is an integer and reported as `0`, 1.0 and 1e3 are
// refused though their values are whole, and 18446744073709551616 is 2^64, one too many, so it is
// reported as floating point. The escaped key shows that duplicates are found after unescaping.
// The last two rows hold a byte that is not UTF-8 and half of a surrogate pair without its
// partner.
INSTANTIATE_TEST_SUITE_P(
    Cases, IssueRefusals,
    ::testing::Values(Refusal{R"({"number": -1})", "invalid value: integer `-1`, expected u64"},
                      Refusal{R"({"number": -0})", "invalid value: integer `0`, expected u64"},
                      Refusal{R"({"number": 1.0})", "invalid type: floating point `1.0`, expected u64"},
                      Refusal{R"({"number": 1e3})", "invalid type: floating point `1e3`, expected u64"},
                      Refusal{R"({"number": 18446744073709551616})", "invalid type: floating point"},
                      Refusal{R"({"number": "5"})", "invalid type: string \"5\", expected u64"},
                      Refusal{R"({"number": null})", "invalid type: null, expected u64"},
                      Refusal{R"({"title": null})", "invalid type: null, expected a string"},
                      Refusal{R"({"labels": null})", "invalid type: null, expected a sequence"},
                      Refusal{R"({"labels": {}})", "invalid type: map, expected a sequence"},
                      Refusal{R"({"title": "a", "title": "a"})", "duplicate field `title`"},
                      Refusal{R"({"ti\u0074le": "a", "title": "b"})", "duplicate field `title`"},
                      Refusal{R"({"title": "a",})", "syntax error"}, Refusal{R"([1, "a",])", "syntax error"},
                      Refusal{R"({} {})", "trailing characters"}, Refusal{R"({} x)", "trailing characters"},
                      Refusal{R"({"title": "a")", "EOF while parsing a value"},
                      Refusal{"", "EOF while parsing a value"},
                      Refusal{"null", "invalid type: null, expected struct Issue"},
                      Refusal{"\"issue\"", "invalid type: string \"issue\", expected struct Issue"},
                      Refusal{"{\"title\": \"\xff\"}", "syntax error"},
                      Refusal{R"({"title": "\ud800"})", "syntax error"}));

TEST(Reading, refusals_name_the_line_and_column_where_reading_stopped) {
    // On the third line, two spaces, the seven characters of "title" with its quotes, the colon
    // and a space take columns 1 to 11, so null fills 12 to 15 and the reported column is its last
    // letter.
    auto issue = read_record<Issue>("{\n  \"number\": 1,\n  \"title\": null\n}");
    ASSERT_FALSE(issue);
    EXPECT_EQ(issue.error().message(), "invalid type: null, expected a string at line 3 column 15");
}

TEST(Reading, read_values_nest_127_deep_and_skipped_ones_any_depth) {
    // The key is unknown, so its value is passed over without counting towards the depth limit for
    // values that are kept.
    std::string deep_skipped = R"({"skipped": )" + std::string(300, '[') + std::string(300, ']') + "}";
    EXPECT_TRUE(read_record<Issue>(deep_skipped));

    auto nested = [](int levels) {
        // The outermost issue is level 1; pull_request's arrays are the rest.
        return R"({"pull_request": )" + std::string(std::size_t(levels - 1), '[') +
               std::string(std::size_t(levels - 1), ']') + "}";
    };
    // 127 levels are the issue and 126 arrays, the deepest input that is read; one more array goes
    // over the limit.
    EXPECT_TRUE(read_record<Issue>(nested(127)));
    auto too_deep = read_record<Issue>(nested(128));
    ASSERT_FALSE(too_deep);
    EXPECT_TRUE(too_deep.error().message().starts_with("recursion limit exceeded")) << too_deep.error().message();
}

TEST(Reading, optional_members_tell_null_and_absent_from_empty) {
    auto pull =
        read_record<PullRequest>(R"({"number": 3, "body": "", "mergeable": null, "head": {"ref": "x", "repo": {}}})");
    ASSERT_TRUE(pull);
    EXPECT_EQ(pull->body, "");
    EXPECT_FALSE(pull->mergeable);
    EXPECT_EQ(pull->head.ref, "x");
    auto comment = read_record<ReviewComment>(R"({"line": null, "original_line": 12, "side": "LEFT"})");
    ASSERT_TRUE(comment);
    EXPECT_FALSE(comment->line);
    EXPECT_EQ(comment->original_line, 12u);
    // Whether null is allowed depends on the record: a review's body may be null, but an issue
    // comment's may not, and neither may the two flags below.
    auto review = read_record<Review>(R"({"body": null, "state": "PENDING"})");
    ASSERT_TRUE(review);
    EXPECT_FALSE(review->body);
    EXPECT_FALSE(read_record<IssueComment>(R"({"body": null})"));
    EXPECT_FALSE(read_record<PullRequest>(R"({"draft": null})"));
    EXPECT_FALSE(read_record<Repository>(R"({"private": null})"));
}

TEST(Reading, nulls_that_github_sends_for_deleted_accounts_and_missing_apps_read_as_empty) {
    auto issue = read_record<Issue>(R"({"number": 4, "user": null})");
    ASSERT_TRUE(issue);
    EXPECT_EQ(issue->user, User{});
    auto page = read_record<std::vector<PullRequest>>(R"([{"number": 1, "user": null}, {"number": 2}])");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->size(), 2u);
    auto runs = read_record<CheckRuns>(R"({"check_runs": [{"id": 1, "html_url": null, "app": null}]})");
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->check_runs[0].app.slug, "");
    EXPECT_TRUE(read_record<Annotation>(R"({"annotation_level": null, "message": null, "title": null})"));
    EXPECT_TRUE(read_record<PullFile>(R"({"filename": "a", "sha": null})"));
    auto commit = read_record<Commit>(R"({"sha": "1", "commit": {"message": "m", "author": null}})");
    ASSERT_TRUE(commit);
    EXPECT_EQ(commit->commit.message, "m");
    // Nulls GitHub never sends stay refusals.
    EXPECT_FALSE(read_record<CheckRuns>(R"({"check_runs": [{"output": null}]})"));
    EXPECT_FALSE(read_record<PullFile>(R"({"filename": null})"));
}

TEST(Reading, wrapper_replies_keep_only_their_list) {
    auto status = read_record<CombinedStatus>(
        R"({"state": "success", "statuses": [{"context": "ci", "state": "error", "target_url": null}], "total_count": 1})");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->statuses.size(), 1u);
    EXPECT_EQ(status->statuses[0].context, "ci");
    EXPECT_TRUE(read_record<CombinedStatus>("{}")->statuses.empty());
    EXPECT_FALSE(read_record<CombinedStatus>(R"({"statuses": null})"));
    EXPECT_FALSE(read_record<Compared>(R"({"files": null})"));
    // An empty list counts as having been given, so the second "items" is a duplicate.
    EXPECT_FALSE(read_record<Reply>(R"({"items": [], "items": []})"));
    // The outer array is the Reply by position, its first element is the items list, and the one
    // item in it is written as an object.
    auto reply = read_record<Reply>(R"([[{"number": 5, "repository_url": "x"}]])");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->items.at(0).number, 5u);
    EXPECT_FALSE(read_record<Reply>(R"([[], []])"));
}

TEST(Reading, one_bad_element_fails_the_whole_list) {
    // The first element is good, but "2" is a string where a number is due, and no partial list
    // comes back.
    auto page = read_record<std::vector<PullFile>>(R"([{"filename": "a"}, {"filename": "b", "additions": "2"}])");
    ASSERT_FALSE(page);
    // An empty object gives a default struct, but it does not stand for an empty list.
    EXPECT_FALSE(read_record<std::vector<PullFile>>("{}"));
    EXPECT_TRUE(read_record<std::vector<PullFile>>("[]\n")->empty());
}

}  // namespace
}  // namespace github
