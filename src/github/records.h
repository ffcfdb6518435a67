#pragma once

// The program's records of GitHub's REST replies: the few members of each
// reply that the program uses, read by the one reader of reading.h. Member
// names are GitHub's keys and stand in their declared order, the order of
// the array form. None of them is written back as JSON.
//
// GitHub sends null in some members that have no "none" here (the author of
// an account that was deleted, a check run without an app, a file without an
// id): such a null reads as the member's empty value, so that one deleted
// account does not make a whole page unreadable.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "github/reading.h"

namespace github {

struct User {
    std::string login;
    std::optional<std::string> name;
    std::string avatar_url;
    std::string type;
    friend bool operator==(const User&, const User&) = default;
};

struct Label {
    std::string name;
    std::string color;
    friend bool operator==(const Label&, const Label&) = default;
};

struct Issue {
    std::uint64_t number = 0;
    std::string title;
    std::string state;
    std::string html_url;
    std::optional<std::string> body;
    User user;
    std::vector<Label> labels;
    std::vector<User> assignees;
    std::uint64_t comments = 0;
    std::string created_at;
    std::string updated_at;
    // Present when the item is a pull request; only its presence is used.
    std::optional<base::Json> pull_request;
};

struct IssueComment {
    std::uint64_t id = 0;
    User user;
    std::string body;
    std::string created_at;
    std::string html_url;
    std::string author_association;
};

struct ReviewComment {
    std::uint64_t id = 0;
    User user;
    std::string author_association;
    std::string body;
    std::string path;
    std::optional<std::uint64_t> line;
    std::optional<std::uint64_t> original_line;
    std::optional<std::string> side;
    std::optional<std::uint64_t> in_reply_to_id;
    std::string diff_hunk;
    std::string created_at;
    std::string html_url;
};

struct Review {
    std::uint64_t id = 0;
    User user;
    std::string state;
    std::optional<std::string> body;
    std::optional<std::string> submitted_at;
    std::optional<std::string> commit_id;
};

struct Branch {
    std::string ref;
    std::string sha;
    std::string label;
};

struct Team {
    std::string name;
    std::string slug;
};

struct PullRequest {
    std::uint64_t number = 0;
    std::string title;
    std::optional<std::string> body;
    std::string state;
    bool draft = false;
    bool merged = false;
    User user;
    std::string html_url;
    std::string created_at;
    std::string updated_at;
    Branch head;
    Branch base;
    std::vector<Label> labels;
    std::vector<User> requested_reviewers;
    std::vector<Team> requested_teams;
    std::optional<bool> mergeable;
    std::string mergeable_state;
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    std::uint64_t changed_files = 0;
    std::uint64_t commits = 0;
    std::uint64_t comments = 0;
    std::uint64_t review_comments = 0;
};

struct PullFile {
    std::string filename;
    std::string status;
    std::uint64_t additions = 0;
    std::uint64_t deletions = 0;
    std::optional<std::string> patch;
    std::optional<std::string> previous_filename;
    std::string sha;
};

// The reply of a comparison of two commits.
struct Compared {
    std::vector<PullFile> files;
};

struct CommitAuthor {
    std::string name;
    std::string date;
};

struct CommitInfo {
    std::string message;
    CommitAuthor author;
};

// One commit of a pull request.
struct Commit {
    std::string sha;
    CommitInfo commit;
};

struct CheckOutput {
    std::optional<std::string> title;
    std::optional<std::string> summary;
};

struct CheckApp {
    std::string slug;
};

struct CheckRun {
    std::uint64_t id = 0;
    std::string name;
    std::string status;
    std::optional<std::string> conclusion;
    std::string html_url;
    CheckOutput output;
    CheckApp app;
};

// The reply listing a commit's check runs.
struct CheckRuns {
    std::vector<CheckRun> check_runs;
};

struct CommitStatus {
    std::string context;
    std::string state;
    std::optional<std::string> target_url;
};

// The reply of a commit's combined status; its own overall state is skipped.
struct CombinedStatus {
    std::vector<CommitStatus> statuses;
};

struct Annotation {
    std::string path;
    std::uint64_t start_line = 0;
    std::string annotation_level;
    std::optional<std::string> title;
    std::string message;
};

struct Repository {
    std::string full_name;
    std::string default_branch;
    bool is_private = false;  // the key `private`
    std::string html_url;
    std::string clone_url;
};

// One item of the plain (REST) issue search.
struct Plain {
    std::uint64_t number = 0;
    std::string title;
    User user;
    std::string html_url;
    std::string updated_at;
    bool draft = false;
    std::vector<Label> labels;
    std::string repository_url;
};

// The reply of the plain search.
struct Reply {
    std::vector<Plain> items;
};

}  // namespace github

namespace github::reading {

template <>
const RecordShape& shape_of<User>();
template <>
const RecordShape& shape_of<Label>();
template <>
const RecordShape& shape_of<Issue>();
template <>
const RecordShape& shape_of<IssueComment>();
template <>
const RecordShape& shape_of<ReviewComment>();
template <>
const RecordShape& shape_of<Review>();
template <>
const RecordShape& shape_of<Branch>();
template <>
const RecordShape& shape_of<Team>();
template <>
const RecordShape& shape_of<PullRequest>();
template <>
const RecordShape& shape_of<PullFile>();
template <>
const RecordShape& shape_of<Compared>();
template <>
const RecordShape& shape_of<CommitAuthor>();
template <>
const RecordShape& shape_of<CommitInfo>();
template <>
const RecordShape& shape_of<Commit>();
template <>
const RecordShape& shape_of<CheckOutput>();
template <>
const RecordShape& shape_of<CheckApp>();
template <>
const RecordShape& shape_of<CheckRun>();
template <>
const RecordShape& shape_of<CheckRuns>();
template <>
const RecordShape& shape_of<CommitStatus>();
template <>
const RecordShape& shape_of<CombinedStatus>();
template <>
const RecordShape& shape_of<Annotation>();
template <>
const RecordShape& shape_of<Repository>();
template <>
const RecordShape& shape_of<Plain>();
template <>
const RecordShape& shape_of<Reply>();

// A label item that GitHub writes as its bare name.
template <>
const Kind& kind_of<Label>();

}  // namespace github::reading
