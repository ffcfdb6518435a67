#include "github/records.h"

namespace github::reading {
namespace {

// The shape of one record: its expected text, keys and member places.
#define QM_GITHUB_SHAPE(Type, ...)                                                 \
    template <>                                                                    \
    const RecordShape& shape_of<Type>() {                                          \
        static constexpr std::string_view keys[] = {__VA_ARGS__};                  \
        static const RecordShape shape{"struct " #Type, keys, &members_of_##Type}; \
        return shape;                                                              \
    }

void* members_of_User(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<User*>(record);
    switch (i) {
        case 0:
            return place(r.login, kind);
        case 1:
            return place(r.name, kind);
        case 2:
            return place(r.avatar_url, kind);
        default:
            return place(r.type, kind);
    }
}

void* members_of_Label(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Label*>(record);
    return i == 0 ? place(r.name, kind) : place(r.color, kind);
}

void* members_of_Issue(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Issue*>(record);
    switch (i) {
        case 0:
            return place(r.number, kind);
        case 1:
            return place(r.title, kind);
        case 2:
            return place(r.state, kind);
        case 3:
            return place(r.html_url, kind);
        case 4:
            return place(r.body, kind);
        case 5:
            return nullable_place(r.user, kind);
        case 6:
            return place(r.labels, kind);
        case 7:
            return place(r.assignees, kind);
        case 8:
            return place(r.comments, kind);
        case 9:
            return place(r.created_at, kind);
        case 10:
            return place(r.updated_at, kind);
        default:
            return place(r.pull_request, kind);
    }
}

void* members_of_IssueComment(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<IssueComment*>(record);
    switch (i) {
        case 0:
            return place(r.id, kind);
        case 1:
            return nullable_place(r.user, kind);
        case 2:
            return place(r.body, kind);
        case 3:
            return place(r.created_at, kind);
        case 4:
            return place(r.html_url, kind);
        default:
            return place(r.author_association, kind);
    }
}

void* members_of_ReviewComment(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<ReviewComment*>(record);
    switch (i) {
        case 0:
            return place(r.id, kind);
        case 1:
            return nullable_place(r.user, kind);
        case 2:
            return place(r.author_association, kind);
        case 3:
            return place(r.body, kind);
        case 4:
            return place(r.path, kind);
        case 5:
            return place(r.line, kind);
        case 6:
            return place(r.original_line, kind);
        case 7:
            return place(r.side, kind);
        case 8:
            return place(r.in_reply_to_id, kind);
        case 9:
            return place(r.diff_hunk, kind);
        case 10:
            return place(r.created_at, kind);
        default:
            return place(r.html_url, kind);
    }
}

void* members_of_Review(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Review*>(record);
    switch (i) {
        case 0:
            return place(r.id, kind);
        case 1:
            return nullable_place(r.user, kind);
        case 2:
            return place(r.state, kind);
        case 3:
            return place(r.body, kind);
        case 4:
            return place(r.submitted_at, kind);
        default:
            return place(r.commit_id, kind);
    }
}

void* members_of_Branch(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Branch*>(record);
    switch (i) {
        case 0:
            return place(r.ref, kind);
        case 1:
            return place(r.sha, kind);
        default:
            return place(r.label, kind);
    }
}

void* members_of_Team(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Team*>(record);
    return i == 0 ? place(r.name, kind) : place(r.slug, kind);
}

void* members_of_PullRequest(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<PullRequest*>(record);
    switch (i) {
        case 0:
            return place(r.number, kind);
        case 1:
            return place(r.title, kind);
        case 2:
            return place(r.body, kind);
        case 3:
            return place(r.state, kind);
        case 4:
            return place(r.draft, kind);
        case 5:
            return place(r.merged, kind);
        case 6:
            return nullable_place(r.user, kind);
        case 7:
            return place(r.html_url, kind);
        case 8:
            return place(r.created_at, kind);
        case 9:
            return place(r.updated_at, kind);
        case 10:
            return place(r.head, kind);
        case 11:
            return place(r.base, kind);
        case 12:
            return place(r.labels, kind);
        case 13:
            return place(r.requested_reviewers, kind);
        case 14:
            return place(r.requested_teams, kind);
        case 15:
            return place(r.mergeable, kind);
        case 16:
            return place(r.mergeable_state, kind);
        case 17:
            return place(r.additions, kind);
        case 18:
            return place(r.deletions, kind);
        case 19:
            return place(r.changed_files, kind);
        case 20:
            return place(r.commits, kind);
        case 21:
            return place(r.comments, kind);
        default:
            return place(r.review_comments, kind);
    }
}

void* members_of_PullFile(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<PullFile*>(record);
    switch (i) {
        case 0:
            return place(r.filename, kind);
        case 1:
            return place(r.status, kind);
        case 2:
            return place(r.additions, kind);
        case 3:
            return place(r.deletions, kind);
        case 4:
            return place(r.patch, kind);
        case 5:
            return place(r.previous_filename, kind);
        default:
            return nullable_place(r.sha, kind);
    }
}

void* members_of_Compared(void* record, std::size_t, const Kind** kind) {
    return place(static_cast<Compared*>(record)->files, kind);
}

void* members_of_CommitAuthor(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<CommitAuthor*>(record);
    return i == 0 ? place(r.name, kind) : place(r.date, kind);
}

void* members_of_CommitInfo(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<CommitInfo*>(record);
    return i == 0 ? place(r.message, kind) : nullable_place(r.author, kind);
}

void* members_of_Commit(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Commit*>(record);
    return i == 0 ? place(r.sha, kind) : place(r.commit, kind);
}

void* members_of_CheckOutput(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<CheckOutput*>(record);
    return i == 0 ? place(r.title, kind) : place(r.summary, kind);
}

void* members_of_CheckApp(void* record, std::size_t, const Kind** kind) {
    return place(static_cast<CheckApp*>(record)->slug, kind);
}

void* members_of_CheckRun(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<CheckRun*>(record);
    switch (i) {
        case 0:
            return place(r.id, kind);
        case 1:
            return place(r.name, kind);
        case 2:
            return place(r.status, kind);
        case 3:
            return place(r.conclusion, kind);
        case 4:
            return nullable_place(r.html_url, kind);
        case 5:
            return place(r.output, kind);
        default:
            return nullable_place(r.app, kind);
    }
}

void* members_of_CheckRuns(void* record, std::size_t, const Kind** kind) {
    return place(static_cast<CheckRuns*>(record)->check_runs, kind);
}

void* members_of_CommitStatus(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<CommitStatus*>(record);
    switch (i) {
        case 0:
            return place(r.context, kind);
        case 1:
            return place(r.state, kind);
        default:
            return place(r.target_url, kind);
    }
}

void* members_of_CombinedStatus(void* record, std::size_t, const Kind** kind) {
    return place(static_cast<CombinedStatus*>(record)->statuses, kind);
}

void* members_of_Annotation(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Annotation*>(record);
    switch (i) {
        case 0:
            return place(r.path, kind);
        case 1:
            return place(r.start_line, kind);
        case 2:
            return nullable_place(r.annotation_level, kind);
        case 3:
            return place(r.title, kind);
        default:
            return nullable_place(r.message, kind);
    }
}

void* members_of_Repository(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Repository*>(record);
    switch (i) {
        case 0:
            return place(r.full_name, kind);
        case 1:
            return place(r.default_branch, kind);
        case 2:
            return place(r.is_private, kind);
        case 3:
            return place(r.html_url, kind);
        default:
            return place(r.clone_url, kind);
    }
}

void* members_of_Plain(void* record, std::size_t i, const Kind** kind) {
    auto& r = *static_cast<Plain*>(record);
    switch (i) {
        case 0:
            return place(r.number, kind);
        case 1:
            return place(r.title, kind);
        case 2:
            return nullable_place(r.user, kind);
        case 3:
            return place(r.html_url, kind);
        case 4:
            return place(r.updated_at, kind);
        case 5:
            return place(r.draft, kind);
        case 6:
            return place(r.labels, kind);
        default:
            return place(r.repository_url, kind);
    }
}

void* members_of_Reply(void* record, std::size_t, const Kind** kind) {
    return place(static_cast<Reply*>(record)->items, kind);
}

}  // namespace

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
    static const Kind kind{
        "struct Label",
        [](void* place, Scalar& value, Reader&) {
            if (value.type != Scalar::Type::String) return false;
            static_cast<Label*>(place)->name = std::move(*value.text);
            return true;
        },
        [](void* place, bool object, Reader& reader) { return reader.open_record(place, shape_of<Label>(), object); }};
    return kind;
}

}  // namespace github::reading
