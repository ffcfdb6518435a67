#pragma once

// The plain-words explanation an agent wrote of one subject, the work not
// committed yet or one commit, as the changes panel and the open commit
// embed it: looking for it, the offer to have one written (with what the
// agent is doing meanwhile), and the explanation itself with its byline, a
// mark when the files moved on since, copy and "Again", sharing it as a
// file in the repository and taking that file out again, and its links to
// the files it names. The writing itself is the screen's: the view asks for
// it with `ExplanationAsked` and is told where the preparation stands; it
// reads the store again whenever asked.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "gui/window.h"
#include "review/explanation_files.h"
#include "runtime/app.h"
#include "runtime/clock.h"
#include "store/handle.h"

namespace repo_views {

// A commit by its hash and summary line.
struct ExplainedCommit {
    std::string hash;
    std::string title;
    friend bool operator==(const ExplainedCommit&, const ExplainedCommit&) = default;
};
// None: the work not committed yet.
using ExplanationSubject = std::optional<ExplainedCommit>;

// An unfinished explanation younger than this is still being written.
inline constexpr std::int64_t explanation_writing_ms = 20 * 60 * 1000;

struct FoundExplanation {
    // The one that matches the work best.
    std::optional<review::ExplanationEntry> explanation;
    // An agent is writing one now.
    bool writing = false;
    // How far the work moved on: for the changes, the (path, hash) pairs it
    // lacks plus those no longer current; for a commit, its files that
    // changed since.
    std::size_t changed_files = 0;
    // The title of a newer explanation of those files (commits only).
    std::optional<std::string> newer_title;
    // The repository's top folder (the folder itself outside git); the
    // links and the shared file are under it.
    std::filesystem::path top = {};
    // On a folder of an SSH server, mapped back to its local mount; false
    // for a local folder.
    bool top_on_network_drive = false;
    // The explanation with the files it names in backticks linked.
    std::string linked = {};
    // Shared as a file that git still sees as a change.
    bool uncommitted = false;

    // The path of its shared file under the top folder, when it is one.
    const std::string* shared_path() const;
};

// Blocking: git, the store and the shared files. What cannot be read counts
// as not found; nothing here fails.
FoundExplanation find_explanation(const std::filesystem::path& folder, const ExplanationSubject& subject,
                                  const store::StoreHandle& store);

// The stale mark of a shown explanation; empty while nothing changed.
std::string stale_mark(const ExplanationSubject& subject, const FoundExplanation& found);

// "Ann with Codex · 3 days ago": who wrote it and when.
std::string byline(const runtime::Clock& clock, const review::ExplanationEntry& explanation);

// Blocking, git in `top`: writes the explanation as a shared file and
// stages it when something else is staged; answers the file's path under `top`.
[[nodiscard]] base::Result<std::string> write_to_repository(const std::filesystem::path& top,
                                                            const review::ExplanationEntry& explanation);
// Blocking: takes the shared file out of the index (never staged is fine)
// and deletes it; nothing but a regular file directly in the shared
// explanations' folder is deleted.
[[nodiscard]] base::Result<void> remove_from_repository(const std::filesystem::path& top, const std::string& path);

struct ExplanationAsked {
    ExplanationSubject subject;
};
// A link to a file in the explanation was clicked.
struct ExplanationFileOpened {
    std::filesystem::path path;
    // From 1.
    std::optional<std::uint64_t> line = {};
};
// Sharing or taking out ended, well or not: the repository's files changed.
struct ExplanationFileChanged {};
using ExplanationEvent = std::variant<ExplanationAsked, ExplanationFileOpened, ExplanationFileChanged>;

// What the explain buttons say, beside them, while no agent is installed.
inline constexpr std::string_view no_agent_to_write = "No coding agent is installed to write this.";

struct ExplanationView {
    enum class State : std::uint8_t { Looking, Unwritten, Shown };

    // The first drawing starts the first load.
    static runtime::Entity<ExplanationView> create(runtime::App& app, std::filesystem::path folder,
                                                   ExplanationSubject subject, store::StoreHandle store,
                                                   std::string agent_name);

    std::filesystem::path folder;
    ExplanationSubject subject;
    store::StoreHandle store;
    // The display name of the agent that writes it.
    std::string agent_name;
    // Who would write it if asked now: an agent's display name, none while
    // no agent is installed; without it, `agent_name`. Asked at each drawing,
    // so the buttons say before a click that nobody could answer it.
    std::function<std::optional<std::string>(const runtime::App&)> writer = {};
    State state = State::Looking;
    FoundExplanation found;
    // In `Unwritten`: the chat that writes it was started.
    bool writing_now = false;
    // The screen is preparing that chat.
    bool getting_ready = false;
    // A reload asked for while a load runs is kept for the next drawing.
    bool needs_load = true;
    bool loading = false;
    runtime::Task<void> load_task;
    // How many loads started, for the tests.
    std::size_t loads = 0;
    // Sharing or taking out runs; its failure shows under the explanation.
    bool busy = false;
    std::optional<std::string> error;
    runtime::Task<void> commit_task;

    void reload(runtime::Context<ExplanationView>& cx);
    // The screen prepares the chat, for the agent of that name (an empty
    // name keeps the one shown), or it is done with that.
    void set_getting_ready(runtime::Context<ExplanationView>& cx, bool on, std::string agent);
    // The chat was started: its agent is writing until the next load says otherwise.
    void set_writing(runtime::Context<ExplanationView>& cx);
    // Emits `ExplanationAsked`, except while the chat is being prepared.
    void ask(runtime::Context<ExplanationView>& cx);
    void apply(runtime::Context<ExplanationView>& cx, FoundExplanation result);
    // "Add to commit": the shown explanation becomes a file of the repository.
    void add_to_commit(runtime::Context<ExplanationView>& cx);
    // "Take out": its shared file leaves the repository again.
    void take_out(runtime::Context<ExplanationView>& cx);
    void finish_commit_change(runtime::Context<ExplanationView>& cx, const base::Result<void>& outcome,
                              std::string_view label);
    // A file link opens that file; other links are left alone.
    void open_link(runtime::Context<ExplanationView>& cx, std::string_view target);

    gui::Element render(gui::Window& window, runtime::Context<ExplanationView>& cx);
};

}  // namespace repo_views
