#pragma once

// The changes panel's model: one project folder's unstaged work as git last
// reported it, read again in the background as the panel's activity allows
// (at once while it is seen, at most once in five seconds while its tool is
// hidden, never while idle), with the operations that keep (stage) or
// discard files and single hunks (each hunk found again in a fresh reading
// first: lines changed on disk since they were shown are left alone), the
// undo of the last discards, and the ignore-file entry. Headless: the
// drawing is `repo_views::ChangesPanelView`.
// What the user must see is emitted as a `Notice`; what the screen must do
// is emitted as a `ChangesPanelEvent`.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/error.h"
#include "git/working_diff.h"
#include "remote/drive_looks.h"
#include "repo/branch_comparison.h"
#include "repo/conflict_view.h"
#include "repo/history_view.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "repo/review_notes.h"
#include "repo/stash_view.h"
#include "runtime/app.h"
#include "store/kept_typing.h"

namespace repo {

// How the panel is seen: its tool in front for the active folder, the
// active folder with another tool in front, or anything else.
enum class PanelActivity : std::uint8_t { Visible = 0, Hidden = 1, Idle = 2 };

struct ChangesState {
    // NotMounted: the folder lies on a network drive that is not mounted,
    // which says nothing of the repository on it.
    enum class Kind : std::uint8_t { Loading, NotARepository, Loaded, Failed, NotMounted };
    Kind kind = Kind::Loading;
    // Shared with the views that draw it and never changed in place.
    std::shared_ptr<const git::WorkingDiff> changes;
    // The error with its causes.
    std::string error;
    // Failed because the folder's network drive does not answer: read
    // again once its server is back.
    bool unreachable = false;
    // What the panel leads with for its network drive: that it is not
    // mounted, or that its server is gone; empty otherwise.
    std::string headline;
    // What its folder shows until the drive is back, in the same words.
    std::optional<std::string> outlook;
    // NotMounted on a drive the user declared, which the program knows how
    // to mount again; a mount made by hand is the user's to make again.
    bool mounts_again = false;

    // Read again every few seconds while the panel is seen, until the drive answers.
    bool waits_for_drive() const { return unreachable || kind == Kind::NotMounted; }
};

namespace changes_event {
// `path` is absolute.
struct OpenFile {
    std::filesystem::path path;
    std::uint32_t line = 0;
};
// A prompt for the chat in front. `taken`, when given, is called once a
// chat has it: what it was made of leaves the lists only then.
struct AskAgent {
    std::string text;
    std::function<void(runtime::App&)> taken = {};
};
struct ReviewRequested {};
struct ExplainRequested {};
// The history's open commit (hash and subject), or none once it closed.
struct CommitShown {
    std::optional<std::pair<std::string, std::string>> commit;
};
}  // namespace changes_event
using ChangesPanelEvent = std::variant<changes_event::OpenFile, changes_event::AskAgent, changes_event::ReviewRequested,
                                       changes_event::ExplainRequested, changes_event::CommitShown>;

// The panel's views, in the order of their tabs.
enum class ChangesView : std::uint8_t { Changes = 0, Branch = 1, History = 2, Stashes = 3 };

// The current branch against the default one, read each time its view comes to the front.
struct BranchCompare {
    enum class Kind : std::uint8_t { NotLoaded, Loading, NothingToCompare, Loaded, Failed };
    Kind kind = Kind::NotLoaded;
    std::shared_ptr<const BranchChanges> changes;
    std::string error;
};

// What the review display shows in front; a tab with nothing to show gives way to Changes.
enum class ReviewTab : std::uint8_t { Changes = 0, Findings = 1, Explanation = 2 };

// The patches one discard took out, in the order they were applied.
using DiscardRecord = std::vector<std::string>;
inline constexpr std::size_t undo_limit = 20;
// A hidden panel reads again this long after the first request.
inline constexpr std::chrono::seconds hidden_refresh_delay{5};
// A folder on a network drive, while its panel is seen, has its mount
// looked at this often: nothing on a mount tells that its server died or
// that it went away. A look to which the mount gives nothing for
// `drive_look_limit` (the drive's deadline, `remote::drive_silence_at`)
// counts as a mount that stopped answering.
inline constexpr std::chrono::seconds drive_look_interval{5};
inline constexpr std::chrono::seconds drive_look_limit = remote::look_deadline;

// What a reading found: none outside a repository.
using ReadResult = base::Result<std::optional<git::WorkingDiff>>;
[[nodiscard]] ReadResult read_working_changes(const std::filesystem::path& folder);

// Takes each patch out of the working tree in order, stopping at the first
// failure: the patches applied, and the failure. Blocking.
struct DiscardOutcome {
    DiscardRecord applied;
    std::optional<base::Error> error;
    // A hunk was no longer on disk as it was shown: nothing was applied.
    bool stale = false;
};
DiscardOutcome discard_patches_in(const std::filesystem::path& top_level, const std::vector<std::string>& patches);
// The hunk patches as the working tree holds them now, from a fresh reading
// of `folder`: each hunk found again by its lines, so that lines added or
// removed above it only move it. None when one of them is no longer there as
// it was shown, which a patch cut from an older reading must never be
// applied over. Blocking.
[[nodiscard]] base::Result<std::optional<std::vector<std::string>>> current_patches(
    const std::filesystem::path& folder, const std::vector<std::string>& patches);

// What the user hears when a keep or a discard found the file changed on
// disk since its lines were shown; the panel reads the changes again.
inline constexpr std::string_view stale_discard_notice =
    "Nothing was discarded: the file changed on disk since these lines were shown. They show as they are now; "
    "look at them again before discarding.";
inline constexpr std::string_view stale_keep_notice =
    "Nothing was kept: the file changed on disk since these lines were shown. They show as they are now; look at "
    "them again before keeping them.";
// The sentences over git's own words when an operation fails.
inline constexpr std::string_view keep_failed_title = "Could not keep the changes.";
inline constexpr std::string_view discard_failed_title = "Could not discard the changes.";
inline constexpr std::string_view undo_failed_title = "Could not bring the discarded changes back.";
// Applies a record's patches again in its order, stopping at the first failure.
[[nodiscard]] base::Result<void> reapply_patches_in(const std::filesystem::path& top_level,
                                                    const DiscardRecord& record);

// Subscribes the callback to the folder's file changes, for as long as the
// subscription is kept.
using FilesChanged = std::function<runtime::Subscription(std::function<void(runtime::App&)>)>;

struct ChangesPanel {
    // The first reading is running when it is returned.
    static runtime::Entity<ChangesPanel> create(runtime::App& app, runtime::Entity<Repo> repo,
                                                FilesChanged files_changed = {});

    std::filesystem::path root;
    runtime::Entity<Repo> repo;
    ChangesState state;
    PanelActivity activity = PanelActivity::Visible;
    runtime::Task<void> refresh_task;
    runtime::Task<void> deferred_refresh_task;
    bool refresh_again = false;
    bool refresh_wanted = false;
    // Set by the panel's own operations, so that the review reloads its diff at once.
    bool own_change = false;
    // The listing the open file's diff is drawn from: a reading that others
    // caused leaves it as it was and marks the review as behind the files.
    std::shared_ptr<const git::WorkingDiff> review_drawn;
    bool review_behind = false;
    // Oldest first.
    std::vector<DiscardRecord> undo_stack;
    std::optional<std::string> selected_path;
    // How many readings ran, for the tests of the activity rules.
    std::size_t readings = 0;
    runtime::Subscription watcher_subscription;
    runtime::Subscription repo_observation;
    // The looks at a network drive's mount, and the deadline of the one under way.
    runtime::Task<void> drive_watch;
    runtime::Task<void> drive_look_deadline;
    // "Mount again" runs.
    bool mounting = false;
    runtime::Task<void> mount_task;

    // ----- Review: in memory for the panel's life; the user's own notes
    // are kept for the next start too once `keep_notes_in` is called.
    std::vector<ReviewNote> notes;
    // The note being typed in its dialog, kept with the notes so that a
    // quit meanwhile brings it back as one of them.
    std::optional<ReviewNote> note_draft;
    std::optional<store::TypedKeep> notes_keep;
    // Where the commit box keeps its message; handed to the box its view makes.
    std::optional<store::TypedKeep> message_keep;
    std::vector<ChangeFinding> findings;
    // Viewed files by path, each with its diff's fingerprint when marked (0
    // for a new file); a reading whose diff of the file differs takes it off.
    std::map<std::string, std::uint64_t, std::less<>> viewed;
    ReviewTab review_tab = ReviewTab::Changes;
    // The screen gave the panel a view of the changes' explanation.
    bool explanation_attached = false;
    // The agent that reviews and explains, as the toolbar names it; empty for "An agent".
    std::string reviewer_name;
    // The selected new file as a diff that adds it whole; none for a binary
    // or very large one.
    std::optional<git::DiffFile> review_untracked;
    runtime::Task<void> untracked_task;

    // ----- Views: the history and the stashes are made when first shown, then kept
    ChangesView view = ChangesView::Changes;
    BranchCompare branch_compare;
    runtime::Task<void> compare_task;
    std::optional<runtime::Entity<HistoryView>> history;
    runtime::Subscription history_events;
    std::optional<runtime::Entity<StashView>> stashes;
    // Shown in place of the change list while it is open.
    std::optional<runtime::Entity<ConflictView>> conflict;
    runtime::Subscription conflict_closed;
    // How the panel's views have an agent answer one prompt; none until the screen hands one over.
    std::shared_ptr<const MessageWriter> agent_runner;

    // ----- Reading

    // Starts a reading now, or asks the running one for one more pass.
    void refresh(runtime::Context<ChangesPanel>& cx);
    // A reading as the activity allows.
    void request_refresh(runtime::Context<ChangesPanel>& cx);
    void set_activity(runtime::Context<ChangesPanel>& cx, PanelActivity level);
    // Stores a reading (keeping the old value when nothing changed) and
    // answers whether another pass was asked for, clearing the request.
    bool apply_changes(runtime::Context<ChangesPanel>& cx, ReadResult result);
    // Nothing on a drive's mount tells that it went away or that its server
    // died: while the folder lies on a drive, a panel in sight looks at the
    // mount while it answers, and a look that fails or hangs starts the
    // readings that wait for it. Started by every reading.
    void watch_drive(runtime::Context<ChangesPanel>& cx);
    // Mounts the folder's network drive again when it is not mounted; a
    // failure is told as a notice. Both end with a reading.
    void mount_again(runtime::Context<ChangesPanel>& cx);

    // Draws the open file's diff from the latest reading.
    void redraw_review(runtime::Context<ChangesPanel>& cx);
    // The changed file, or the shown new file, with this path.
    const git::DiffFile* diff_of(std::string_view path) const;

    const git::WorkingDiff* changes() const {
        return state.kind == ChangesState::Kind::Loaded ? state.changes.get() : nullptr;
    }

    // ----- Operations: each ends with a refresh, whatever its outcome; none
    // starts while the repository model runs one of its own

    bool repo_busy(const runtime::App& app) const;

    void stage_file(runtime::Context<ChangesPanel>& cx, std::string path);
    // Changed files' paths are from the top level, new files' from the folder.
    void stage_files(runtime::Context<ChangesPanel>& cx, std::vector<std::string> paths);
    void stage_hunk(runtime::Context<ChangesPanel>& cx, std::size_t file, std::size_t hunk);
    void discard_patches(runtime::Context<ChangesPanel>& cx, std::vector<std::string> patches);
    void discard_files(runtime::Context<ChangesPanel>& cx, const std::vector<std::string>& paths);
    void discard_hunk(runtime::Context<ChangesPanel>& cx, std::size_t file, std::size_t hunk);
    void undo_discard(runtime::Context<ChangesPanel>& cx);
    void add_to_gitignore(runtime::Context<ChangesPanel>& cx, std::string path, bool is_folder, bool tracked);

    // Each listed changed file's hunk patches, its last hunk first.
    std::vector<std::string> file_hunk_patches(const std::vector<std::string>& paths) const;

    // ----- Review

    // Drops a note whose text is blank.
    // From now on the user's notes are kept there as they change, so that
    // a quit loses none; those kept before come back first.
    void keep_notes_in(runtime::Context<ChangesPanel>& cx, store::TypedKeep keep);
    // The user's notes (an agent's review's are its own) as kept.
    void keep_notes() const;
    void add_note(runtime::Context<ChangesPanel>& cx, ReviewNote note);
    // What the note dialog holds as it is typed; none once it closed.
    void keep_note_draft(std::optional<ReviewNote> draft);
    // An index past the end changes nothing.
    void remove_note(runtime::Context<ChangesPanel>& cx, std::size_t index);
    void clear_notes(runtime::Context<ChangesPanel>& cx);
    // Hands every finding and the user's own notes to the chat in front;
    // they leave the lists once a chat took them, so that none is lost
    // while no chat is open.
    void send_notes(runtime::Context<ChangesPanel>& cx);
    // Hands the findings with this key (all of them without one) to the chat
    // in front and takes them and their notes off the lists.
    void fix_findings(runtime::Context<ChangesPanel>& cx, std::optional<std::string> key);
    void dismiss_finding(runtime::Context<ChangesPanel>& cx, std::string_view key);
    // An agent's review arrived: its notes replace the last review's, the user's stay.
    void set_review_result(runtime::Context<ChangesPanel>& cx, std::vector<ReviewNote> review_notes,
                           std::vector<ChangeFinding> review_findings);
    void set_viewed(runtime::Context<ChangesPanel>& cx, const std::string& path, bool on);
    bool is_viewed(std::string_view path) const { return viewed.contains(path); }
    void set_review_tab(runtime::Context<ChangesPanel>& cx, ReviewTab tab);
    // With none, the Explanation tab gives way to Changes and the history
    // stops announcing the commits it opens.
    void set_explanation_attached(runtime::Context<ChangesPanel>& cx, bool attached);
    // The changes in front with their explanation; nothing without one.
    void show_explanation(runtime::Context<ChangesPanel>& cx);

    // ----- Views

    void show_view(runtime::Context<ChangesPanel>& cx, ChangesView chosen);
    // Starts a comparison; the one shown stays until it ends.
    void compare_branch(runtime::Context<ChangesPanel>& cx);

    // Opens the resolver of a conflicted file (from the top level), replacing one that is open.
    void open_conflict(runtime::Context<ChangesPanel>& cx, std::string path);
    void set_agent_runner(std::shared_ptr<const MessageWriter> runner) { agent_runner = std::move(runner); }

    // ----- What the screen is asked

    void select_file(runtime::Context<ChangesPanel>& cx, std::string path);
    // `path` from the top level for a changed file, from the folder for a new one.
    void open_file(runtime::Context<ChangesPanel>& cx, const std::string& path, bool new_file, std::uint32_t line = 0);
    void request_review(runtime::Context<ChangesPanel>& cx);
    void request_explanation(runtime::Context<ChangesPanel>& cx);
};

}  // namespace repo
