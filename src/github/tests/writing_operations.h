/*
 * Builds a table in which a call through the door stands next to the method, target and body it
 * must put on the wire. A test runs an entry against a client and compares the request that
 * arrived, or goes through the table to try many kinds of write in one loop. The inputs are picked
 * for the places where the body changes shape: blank text, ranges, empty lists and absent values.
 */
#pragma once

// Every writing operation of the client with the exact request it sends:
// the wire tests check the bytes, the contract check validates the bodies
// against GitHub's request schemas.

#include <functional>
#include <string>
#include <vector>

#include "github/checks.h"
#include "github/issues.h"
#include "github/pulls.h"
#include "github/repository.h"
#include "github/writes.h"

namespace github::testing {

// One writing operation and the exact request it sends.
struct Write {
    // Names the case in a failure message.
    std::string name;
    // Makes the call and tells whether it gave a value; the value and the error themselves are
    // dropped, which lets calls of different result types share one list.
    std::function<bool(const GitHubClient&, const RepoRef&)> run;
    std::string method;
    // The path as sent, with the API prefix in front.
    std::string target;
    // The exact text, so line breaks, the indent of two blanks and the order of the keys all
    // count.
    std::string body;
};

// The entries capture their comments by value, since they are run after this function has
// returned. Where a call takes a login it is given an empty one, which matches any user if the
// door has to look for an earlier send.
inline std::vector<Write> writing_operations() {
    // The plain case: neither a start line nor a start side, so neither key appears in the body.
    NewReviewComment one{"a.cc", 14, "RIGHT", "one line", std::nullopt, std::nullopt};
    NewReviewComment range{"b.cc", 14, "RIGHT", "range", 10, std::nullopt};
    // A start side without a start line. A review passes "LEFT" on as given, while a line comment
    // sent alone leaves it out, because there is no range to start.
    NewReviewComment side_only{"c.cc", 3, "RIGHT", "side", std::nullopt, "LEFT"};
    return {
        {"a review with comments",
         [=](auto& c, auto& r) {
             // The blanks around the body must arrive unchanged: trimming is for the key of the
             // write, not for what is sent.
             return Door::post_review(c, r, 5, "abc", ReviewEvent::RequestChanges, " keep blanks ",
                                      {one, range, side_only}, "")
                 .has_value();
         },
         "POST", "/api/v3/repos/o/r/pulls/5/reviews",
         R"({
  "commit_id": "abc",
  "event": "REQUEST_CHANGES",
  "comments": [
    {
      "path": "a.cc",
      "line": 14,
      "side": "RIGHT",
      "body": "one line"
    },
    {
      "path": "b.cc",
      "line": 14,
      "side": "RIGHT",
      "body": "range",
      "start_line": 10
    },
    {
      "path": "c.cc",
      "line": 3,
      "side": "RIGHT",
      "body": "side",
      "start_side": "LEFT"
    }
  ],
  "body": " keep blanks "
})"},
        {"a review with a blank body",
         [=](auto& c, auto& r) {
             // A blank, a line break and an ideographic space count as no text, so the body key is
             // left out altogether. The empty commit id, in contrast, is sent as an empty string.
             return Door::post_review(c, r, 5, "", ReviewEvent::Approve, " \n\u3000", {}, "").has_value();
         },
         "POST", "/api/v3/repos/o/r/pulls/5/reviews",
         "{\n  \"commit_id\": \"\",\n  \"event\": \"APPROVE\",\n  \"comments\": []\n}"},
        {"a line comment over a range",
         [=](auto& c, auto& r) { return Door::add_review_comment(c, r, 5, "abc", range, "").has_value(); }, "POST",
         "/api/v3/repos/o/r/pulls/5/comments",
         "{\n  \"body\": \"range\",\n  \"commit_id\": \"abc\",\n  \"path\": \"b.cc\",\n  \"line\": 14,\n  \"side\": "
         "\"RIGHT\",\n  \"start_line\": 10,\n  \"start_side\": \"RIGHT\"\n}"},
        {"a line comment with a side only",
         [=](auto& c, auto& r) { return Door::add_review_comment(c, r, 5, "abc", side_only, "").has_value(); }, "POST",
         "/api/v3/repos/o/r/pulls/5/comments",
         "{\n  \"body\": \"side\",\n  \"commit_id\": \"abc\",\n  \"path\": \"c.cc\",\n  \"line\": 3,\n  \"side\": "
         "\"RIGHT\"\n}"},
        {"a reply",
         [=](auto& c, auto& r) { return Door::reply_to_review_comment(c, r, 5, 77, "\"q\"", "").has_value(); }, "POST",
         "/api/v3/repos/o/r/pulls/5/comments/77/replies", "{\n  \"body\": \"\\\"q\\\"\"\n}"},
        {"a conversation comment",
         [=](auto& c, auto& r) { return Door::add_issue_comment(c, r, 6, "", "").has_value(); }, "POST",
         "/api/v3/repos/o/r/issues/6/comments", "{\n  \"body\": \"\"\n}"},
        {"an edited comment", [=](auto& c, auto& r) { return Door::edit_issue_comment(c, r, 8, "new").has_value(); },
         "PATCH", "/api/v3/repos/o/r/issues/comments/8", "{\n  \"body\": \"new\"\n}"},
        {"a pull request",
         [=](auto& c, auto& r) { return Door::create_pull(c, r, "feature/x", "main", "T", "", false).has_value(); },
         "POST", "/api/v3/repos/o/r/pulls",
         "{\n  \"head\": \"feature/x\",\n  \"base\": \"main\",\n  \"title\": \"T\",\n  \"body\": \"\",\n  \"draft\": "
         "false\n}"},
        {"a squash merge",
         [=](auto& c, auto& r) { return Door::merge_pull(c, r, 42, "abc", MergeMethod::Squash).has_value(); }, "PUT",
         "/api/v3/repos/o/r/pulls/42/merge", "{\n  \"merge_method\": \"squash\",\n  \"sha\": \"abc\"\n}"},
        {"a branch update", [=](auto& c, auto& r) { return Door::update_branch(c, r, 42, "abc").has_value(); }, "PUT",
         "/api/v3/repos/o/r/pulls/42/update-branch", "{\n  \"expected_head_sha\": \"abc\"\n}"},
        {"a branch", [=](auto& c, auto& r) { return Door::create_branch(c, r, "rules/x", "abc").has_value(); }, "POST",
         "/api/v3/repos/o/r/git/refs", "{\n  \"ref\": \"refs/heads/rules/x\",\n  \"sha\": \"abc\"\n}"},
        {"a new file",
         [=](auto& c, auto& r) {
             // Without an old sha the key is missing, which means a new file. The content goes as
             // Base64: the three bytes of "abc" become "YWJj", with no padding.
             return Door::put_contents(c, r, ".github/rules.md", "rules/x", "Add a rule", "abc", std::nullopt)
                 .has_value();
         },
         "PUT", "/api/v3/repos/o/r/contents/.github/rules.md",
         "{\n  \"message\": \"Add a rule\",\n  \"content\": \"YWJj\",\n  \"branch\": \"rules/x\"\n}"},
        {"a changed file",
         [=](auto& c, auto& r) {
             // The old sha names the version to replace. Four bytes do not fill the last Base64
             // group, so "abcd" ends in two padding signs.
             return Door::put_contents(c, r, "f", "b", "m", "abcd", std::string("old")).has_value();
         },
         "PUT", "/api/v3/repos/o/r/contents/f",
         "{\n  \"message\": \"m\",\n  \"content\": \"YWJjZA==\",\n  \"branch\": \"b\",\n  \"sha\": \"old\"\n}"},
        {"an issue",
         [=](auto& c, auto& r) {
             // The first list of extras is empty and leaves no key in the body. Changing an issue
             // is different: there an empty list of assignees is sent, because it takes them all
             // off.
             return Door::create_issue(c, r, "T", "D", {{}, {"me"}}, "").has_value();
         },
         "POST", "/api/v3/repos/o/r/issues",
         "{\n  \"title\": \"T\",\n  \"body\": \"D\",\n  \"assignees\": [\n    \"me\"\n  ]\n}"},
        {"no assignees", [=](auto& c, auto& r) { return Door::update_issue(c, r, 3, {}).has_value(); }, "PATCH",
         "/api/v3/repos/o/r/issues/3", "{\n  \"assignees\": []\n}"},
        {"a job run again",
         [=](auto& c, auto& r) {
             // The flag picks the address: the same id 42 goes to the jobs of Actions when it is
             // set, and to the check runs in the next entry, where it is left at its default.
             Check check;
             check.id = 42;
             check.from_actions = true;
             return Door::rerun_check(c, r, check).has_value();
         },
         "POST", "/api/v3/repos/o/r/actions/jobs/42/rerun", "{}"},
        {"a check run asked for again",
         [=](auto& c, auto& r) {
             Check check;
             check.id = 42;
             return Door::rerun_check(c, r, check).has_value();
         },
         "POST", "/api/v3/repos/o/r/check-runs/42/rerequest", "{}"},
    };
}

}  // namespace github::testing
