#pragma once

// To-dos and explanations: the records their rows become and the operations
// on their tables.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "store/handle.h"

namespace store {

struct TodoItem {
    std::int64_t id = 0;
    // Absent: a to-do of every workspace.
    std::optional<std::int64_t> project_id = {};
    std::string text = {};
    bool done = false;
    std::optional<std::int64_t> remind_at = {};
    bool reminded = false;
    std::int64_t created_at = 0;

    friend bool operator==(const TodoItem&, const TodoItem&) = default;
};
[[nodiscard]] base::Result<TodoItem> todo_from_row(const Row& row);

// Which to-dos a listing takes: every one; only those meant for every
// workspace (no workspace id); or one workspace's plus those for every one.
struct TodoFilter {
    enum class Scope { All, EveryWorkspace, Workspace };
    Scope scope = Scope::All;
    std::int64_t project_id = 0;
    static TodoFilter all() { return {}; }
    static TodoFilter every_workspace() { return {Scope::EveryWorkspace, 0}; }
    static TodoFilter of_workspace(std::int64_t id) { return {Scope::Workspace, id}; }
};

[[nodiscard]] base::Result<TodoItem> add_todo(const StoreHandle& store, std::optional<std::int64_t> project_id,
                                              std::string_view text, std::optional<std::int64_t> remind_at);
[[nodiscard]] base::Result<std::optional<TodoItem>> get_todo(const StoreHandle& store, std::int64_t id);
// The open ones oldest first, then at most ten done ones, newest first.
[[nodiscard]] base::Result<std::vector<TodoItem>> list_todos(const StoreHandle& store, const TodoFilter& filter);
[[nodiscard]] base::Result<std::vector<TodoItem>> due_todos(const StoreHandle& store, std::int64_t time);
[[nodiscard]] base::Result<void> set_todo_done(const StoreHandle& store, std::int64_t id, bool done);
[[nodiscard]] base::Result<void> set_todo_reminder(const StoreHandle& store, std::int64_t id,
                                                   std::optional<std::int64_t> remind_at);
[[nodiscard]] base::Result<void> mark_todo_reminded(const StoreHandle& store, std::int64_t id);
[[nodiscard]] base::Result<void> delete_todo(const StoreHandle& store, std::int64_t id);

struct ExplanationFile {
    std::string path = {};
    std::string blob = {};
    friend bool operator==(const ExplanationFile&, const ExplanationFile&) = default;
};

struct StoredExplanation {
    std::int64_t id = 0;
    std::string root = {};
    std::string subject = {};
    std::string title = {};
    std::string markdown = {};
    std::string agent = {};
    std::optional<std::int64_t> session_id = {};
    // The JSON text as stored; not parsed here.
    std::string asked = {};
    bool finished = false;
    std::int64_t created_at = 0;
    std::vector<ExplanationFile> files = {};
};
[[nodiscard]] base::Result<StoredExplanation> explanation_from_row(const Row& row);
// The explanation with its files, in path order, in place of any it had.
[[nodiscard]] base::Result<StoredExplanation> attach_explanation_files(const StoreHandle& store,
                                                                       StoredExplanation explanation);

[[nodiscard]] base::Result<std::int64_t> add_explanation(const StoreHandle& store, const std::string& root,
                                                         const std::string& subject, const std::string& agent,
                                                         const std::string& asked,
                                                         const std::vector<ExplanationFile>& files);
[[nodiscard]] base::Result<void> finish_explanation(const StoreHandle& store, std::int64_t id, const std::string& title,
                                                    const std::string& markdown,
                                                    std::optional<std::int64_t> session_id);
[[nodiscard]] base::Result<void> delete_explanation(const StoreHandle& store, std::int64_t id);
// The newest of a root and subject, finished or not.
[[nodiscard]] base::Result<std::optional<StoredExplanation>> latest_explanation(const StoreHandle& store,
                                                                                const std::string& root,
                                                                                const std::string& subject);
// The newest finished one of a root and subject.
[[nodiscard]] base::Result<std::optional<StoredExplanation>> latest_finished_explanation(const StoreHandle& store,
                                                                                         const std::string& root,
                                                                                         const std::string& subject);
// The 20 newest finished explanations that cover exactly that path.
[[nodiscard]] base::Result<std::vector<StoredExplanation>> explanations_of_file(const StoreHandle& store,
                                                                                const std::string& path);
// The finished explanations with a file whose blob is one of `blobs`, newest
// first; none without a query for no blobs.
[[nodiscard]] base::Result<std::vector<StoredExplanation>> explanations_with_blobs(
    const StoreHandle& store, const std::vector<std::string>& blobs);

}  // namespace store
