/*
 * Builds, for each record type, the table by which one reader that knows nothing of the types can
 * fill it. Member pointers become plain functions of one signature, which the `members_of_` arrays
 * list; `QM_GITHUB_SHAPE` then joins each array to its keys and hands both out through `shape_of`.
 * A key and its member are tied by position alone, so the array and the key list of a type must be
 * changed together. Labels also get a kind of their own, because they may come as a bare string as
 * well as a record.
 */
#include "github/records.h"

#include <algorithm>
#include <iterator>

namespace github::reading {
namespace {

// The place of one member of a record and its kind; a record's members are
// listed in the order of its keys.
using MemberPlace = void* (*)(void* record, const Kind** kind);

// The general form is left undefined, so that using it with anything but a pointer to a member
// fails to compile.
template <class>
struct member_of;
// Takes the record type out of a member pointer's type: `&User::login` is a `std::string User::*`,
// so `Record` is `User`. This lets `at` and `null` work from the member alone, without naming the
// record twice.
template <class R, class T>
struct member_of<T R::*> {
    using Record = R;
};

// Every instantiation is an ordinary function with the signature of `MemberPlace`, so members of
// quite different types can stand in one array. The member's own type selects the overload of
// `place`.
template <auto Member>
void* at(void* record, const Kind** kind) {
    // The cast is unchecked: `record` must point to the very type that `Member` belongs to, which
    // holds as long as a shape is used only with its own record.
    return place(static_cast<typename member_of<decltype(Member)>::Record*>(record)->*Member, kind);
}
// A member GitHub may send as null, read as its empty value.
template <auto Member>
void* null(void* record, const Kind** kind) {
    // Differs from `at` only in calling `nullable_place`. It is meant for plain members such as a
    // `User` or a `std::string`, which cannot hold "none"; optional members go through `at`.
    return nullable_place(static_cast<typename member_of<decltype(Member)>::Record*>(record)->*Member, kind);
}

// Taking the array by reference keeps its length known at compile time and gives each table its
// own function, whose address the shape stores. The array must have static storage to be a
// template argument, as those below do.
template <const auto& Members>
void* member_place(void* record, std::size_t i, const Kind** kind) {
    // An index past the end is clamped to the last member instead of reading beyond the array: for
    // the two members of `Label`, an index of 5 becomes 1, which is `color`.
    return Members[std::min(i, std::size(Members) - 1)](record, kind);
}

// The shape of one record: its expected text, keys and member places.
#define QM_GITHUB_SHAPE(Type, ...)                                                               \
    template <>                                                                                  \
    const RecordShape& shape_of<Type>() {                                                        \
        static constexpr std::string_view keys[] = {__VA_ARGS__};                                \
        static_assert(std::size(keys) == std::size(members_of_##Type));                          \
        static const RecordShape shape{"struct " #Type, keys, &member_place<members_of_##Type>}; \
        return shape;                                                                            \
    }

// The order must match the keys given for `User` in the shape list further down. The
// `static_assert` there notices a missing entry but not two that are swapped.
constexpr MemberPlace members_of_User[] = {at<&User::login>, at<&User::name>, at<&User::avatar_url>, at<&User::type>};
// Serves labels that come as a record; one that comes as a bare string is handled in
// `kind_of<Label>` and does not reach this table.
constexpr MemberPlace members_of_Label[] = {at<&Label::name>, at<&Label::color>};
// `user` is a plain `User` and so needs `null`, while `body` and `pull_request` are optional and
// can show absence themselves.
constexpr MemberPlace members_of_Issue[] = {at<&Issue::number>,     at<&Issue::title>,      at<&Issue::state>,
                                            at<&Issue::html_url>,   at<&Issue::body>,       null<&Issue::user>,
                                            at<&Issue::labels>,     at<&Issue::assignees>,  at<&Issue::comments>,
                                            at<&Issue::created_at>, at<&Issue::updated_at>, at<&Issue::pull_request>};
constexpr MemberPlace members_of_IssueComment[] = {at<&IssueComment::id>,       null<&IssueComment::user>,
                                                   at<&IssueComment::body>,     at<&IssueComment::created_at>,
                                                   at<&IssueComment::html_url>, at<&IssueComment::author_association>};
// The two line numbers and `in_reply_to_id` are optional members, so "none" stays distinct from
// the number 0.
constexpr MemberPlace members_of_ReviewComment[] = {at<&ReviewComment::id>,
                                                    null<&ReviewComment::user>,
                                                    at<&ReviewComment::author_association>,
                                                    at<&ReviewComment::body>,
                                                    at<&ReviewComment::path>,
                                                    at<&ReviewComment::line>,
                                                    at<&ReviewComment::original_line>,
                                                    at<&ReviewComment::side>,
                                                    at<&ReviewComment::in_reply_to_id>,
                                                    at<&ReviewComment::diff_hunk>,
                                                    at<&ReviewComment::created_at>,
                                                    at<&ReviewComment::html_url>};
constexpr MemberPlace members_of_Review[] = {at<&Review::id>,   null<&Review::user>,       at<&Review::state>,
                                             at<&Review::body>, at<&Review::submitted_at>, at<&Review::commit_id>};
// Used twice within a pull request, for `head` and for `base`.
constexpr MemberPlace members_of_Branch[] = {at<&Branch::ref>, at<&Branch::sha>, at<&Branch::label>};
constexpr MemberPlace members_of_Team[] = {at<&Team::name>, at<&Team::slug>};
// The six counts at the end all have the same type, so exchanging two of them here or in the key
// list would still compile and would silently swap their values.
constexpr MemberPlace members_of_PullRequest[] = {at<&PullRequest::number>,
                                                  at<&PullRequest::title>,
                                                  at<&PullRequest::body>,
                                                  at<&PullRequest::state>,
                                                  at<&PullRequest::draft>,
                                                  at<&PullRequest::merged>,
                                                  null<&PullRequest::user>,
                                                  at<&PullRequest::html_url>,
                                                  at<&PullRequest::created_at>,
                                                  at<&PullRequest::updated_at>,
                                                  at<&PullRequest::head>,
                                                  at<&PullRequest::base>,
                                                  at<&PullRequest::labels>,
                                                  at<&PullRequest::requested_reviewers>,
                                                  at<&PullRequest::requested_teams>,
                                                  at<&PullRequest::mergeable>,
                                                  at<&PullRequest::mergeable_state>,
                                                  at<&PullRequest::additions>,
                                                  at<&PullRequest::deletions>,
                                                  at<&PullRequest::changed_files>,
                                                  at<&PullRequest::commits>,
                                                  at<&PullRequest::comments>,
                                                  at<&PullRequest::review_comments>};
// `patch` is optional, which keeps a file without a patch apart from one whose patch is empty;
// `sha` is a plain string, so its null becomes an empty one.
constexpr MemberPlace members_of_PullFile[] = {at<&PullFile::filename>,  at<&PullFile::status>,
                                               at<&PullFile::additions>, at<&PullFile::deletions>,
                                               at<&PullFile::patch>,     at<&PullFile::previous_filename>,
                                               null<&PullFile::sha>};
// A wrapper with a single member: only the list inside the reply is kept.
constexpr MemberPlace members_of_Compared[] = {at<&Compared::files>};
constexpr MemberPlace members_of_CommitAuthor[] = {at<&CommitAuthor::name>, at<&CommitAuthor::date>};
// A null author leaves a `CommitAuthor` with empty name and date. This is the middle of three
// nested records: a message is found at `commit.message` within a `Commit`.
constexpr MemberPlace members_of_CommitInfo[] = {at<&CommitInfo::message>, null<&CommitInfo::author>};
constexpr MemberPlace members_of_Commit[] = {at<&Commit::sha>, at<&Commit::commit>};
constexpr MemberPlace members_of_CheckOutput[] = {at<&CheckOutput::title>, at<&CheckOutput::summary>};
constexpr MemberPlace members_of_CheckApp[] = {at<&CheckApp::slug>};
// `conclusion` is optional and goes through `at`; `html_url` and `app` are plain members, so a run
// without an app ends up with an empty `slug`.
constexpr MemberPlace members_of_CheckRun[] = {
    at<&CheckRun::id>,         at<&CheckRun::name>,   at<&CheckRun::status>, at<&CheckRun::conclusion>,
    null<&CheckRun::html_url>, at<&CheckRun::output>, null<&CheckRun::app>};
constexpr MemberPlace members_of_CheckRuns[] = {at<&CheckRuns::check_runs>};
// `target_url` is optional here, unlike the `html_url` of a check run, and therefore does not need
// `null`.
constexpr MemberPlace members_of_CommitStatus[] = {at<&CommitStatus::context>, at<&CommitStatus::state>,
                                                   at<&CommitStatus::target_url>};
constexpr MemberPlace members_of_CombinedStatus[] = {at<&CombinedStatus::statuses>};
constexpr MemberPlace members_of_Annotation[] = {at<&Annotation::path>, at<&Annotation::start_line>,
                                                 null<&Annotation::annotation_level>, at<&Annotation::title>,
                                                 null<&Annotation::message>};
// The third member stands opposite the key "private", a C++ keyword that cannot name a member.
// Matching by position is what lets the two names differ.
constexpr MemberPlace members_of_Repository[] = {at<&Repository::full_name>, at<&Repository::default_branch>,
                                                 at<&Repository::is_private>, at<&Repository::html_url>,
                                                 at<&Repository::clone_url>};
// `repository_url` is kept because the plain search is read for a repository's owner and name
// through it, in `found_pull_from_plain`.
constexpr MemberPlace members_of_Plain[] = {at<&Plain::number>,   at<&Plain::title>,         null<&Plain::user>,
                                            at<&Plain::html_url>, at<&Plain::updated_at>,    at<&Plain::draft>,
                                            at<&Plain::labels>,   at<&Plain::repository_url>};

constexpr MemberPlace members_of_Reply[] = {at<&Reply::items>};

}  // namespace

// Each use defines the specialization declared in the header. Its shape is built on the first call
// and shared from then on, and its keys are static too, so the references held by the shape stay
// valid. The type's name is pasted into both the array's name and the expected text, here
// `members_of_User` and "struct User".
QM_GITHUB_SHAPE(User, "login", "name", "avatar_url", "type")
QM_GITHUB_SHAPE(Label, "name", "color")
QM_GITHUB_SHAPE(Issue, "number", "title", "state", "html_url", "body", "user", "labels", "assignees", "comments",
                "created_at", "updated_at", "pull_request")
QM_GITHUB_SHAPE(IssueComment, "id", "user", "body", "created_at", "html_url", "author_association")
QM_GITHUB_SHAPE(ReviewComment, "id", "user", "author_association", "body", "path", "line", "original_line", "side",
                "in_reply_to_id", "diff_hunk", "created_at", "html_url")
QM_GITHUB_SHAPE(Review, "id", "user", "state", "body", "submitted_at", "commit_id")
QM_GITHUB_SHAPE(Branch, "ref", "sha", "label")
QM_GITHUB_SHAPE(Team, "name", "slug")
QM_GITHUB_SHAPE(PullRequest, "number", "title", "body", "state", "draft", "merged", "user", "html_url", "created_at",
                "updated_at", "head", "base", "labels", "requested_reviewers", "requested_teams", "mergeable",
                "mergeable_state", "additions", "deletions", "changed_files", "commits", "comments", "review_comments")
QM_GITHUB_SHAPE(PullFile, "filename", "status", "additions", "deletions", "patch", "previous_filename", "sha")
QM_GITHUB_SHAPE(Compared, "files")
QM_GITHUB_SHAPE(CommitAuthor, "name", "date")
QM_GITHUB_SHAPE(CommitInfo, "message", "author")
QM_GITHUB_SHAPE(Commit, "sha", "commit")
QM_GITHUB_SHAPE(CheckOutput, "title", "summary")
QM_GITHUB_SHAPE(CheckApp, "slug")
QM_GITHUB_SHAPE(CheckRun, "id", "name", "status", "conclusion", "html_url", "output", "app")
QM_GITHUB_SHAPE(CheckRuns, "check_runs")
QM_GITHUB_SHAPE(CommitStatus, "context", "state", "target_url")
QM_GITHUB_SHAPE(CombinedStatus, "statuses")
QM_GITHUB_SHAPE(Annotation, "path", "start_line", "annotation_level", "title", "message")
QM_GITHUB_SHAPE(Repository, "full_name", "default_branch", "private", "html_url", "clone_url")
QM_GITHUB_SHAPE(Plain, "number", "title", "user", "html_url", "updated_at", "draft", "labels", "repository_url")
QM_GITHUB_SHAPE(Reply, "items")

#undef QM_GITHUB_SHAPE

template <>
const Kind& kind_of<Label>() {
    // Holds two ways to fill a label: the first function takes a scalar, the second opens a record
    // in its object or array form through the usual shape.
    static const Kind kind{
        "struct Label",
        [](void* place, Scalar& value, Reader&) {
            // Must come before `value.text` is used, since that is dereferenced without another
            // test; a number or a boolean is refused here.
            if (value.type != Scalar::Type::String) return false;
            // The text is moved out, so `value` must not be read for it afterwards. `color` is not
            // touched: "bug" read into a fresh label gives the name "bug" and an empty colour.
            static_cast<Label*>(place)->name = std::move(*value.text);
            return true;
        },
        [](void* place, bool object, Reader& reader) { return reader.open_record(place, shape_of<Label>(), object); }};
    return kind;
}

}  // namespace github::reading
