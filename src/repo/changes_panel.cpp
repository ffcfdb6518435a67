#include "repo/changes_panel.h"

#include <algorithm>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/error_text.h"
#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "git/file_queries.h"
#include "git/names.h"
#include "platform/folders.h"
#include "platform/root.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "remote/drives.h"
#include "remote/keys.h"
#include "remote/landed_drive.h"
#include "remote/ssh.h"

namespace repo {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Context;
using runtime::Duration;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;
using Kind = ChangesState::Kind;

namespace {

ReadResult read_changes(const fs::path& folder) {
    // A drive that does not answer says nothing of the folder: never "not a repository".
    QM_TRY(remote::reach_folder(folder));
    // A workspace folder renamed away and replaced is not the repository to
    // read, nor the folder to advise a `git init` in. Only a held folder has
    // a folder of record to be compared with; a drive's is held on its own
    // lane once the drive has one, and until then nothing holds it.
    if (platform::Root::held_place(folder)) {
        if (auto root = platform::Root::held_folder(folder); root)
            QM_TRY(root->check());
        else if (root.error().is(platform::PlatformErrorKind::Refused))
            return std::unexpected(std::move(root).error());
    }
    if (!git::in_repository(folder)) return std::optional<git::WorkingDiff>();
    git::WorkingDiff diff = QM_TRY(git::working_diff(folder));
    return std::optional<git::WorkingDiff>(std::move(diff));
}

}  // namespace

ReadResult read_working_changes(const fs::path& folder) {
    ReadResult result = read_changes(folder);
    // A server whose key changed, or is not trusted yet, looks lost to the
    // mount and refuses git's runs: the connection check tells which, and
    // its sentence leads.
    if (!result && !result.error().is(remote::RemoteErrorKind::NotMounted))
        if (auto landed = remote::landed_drive(folder); landed && landed->declared)
            if (auto refused = remote::key_error(landed->drive))
                return std::unexpected(std::move(*refused).with_cause(std::move(result).error()));
    return result;
}

DiscardOutcome discard_patches_in(const fs::path& top_level, const std::vector<std::string>& patches) {
    DiscardOutcome outcome;
    for (const std::string& patch : patches) {
        auto applied = git::apply_patch(top_level, patch, git::ApplyMode::Discard);
        if (!applied) {
            outcome.error = std::move(applied.error());
            break;
        }
        outcome.applied.push_back(patch);
    }
    return outcome;
}

namespace {

// A hunk of the fresh reading with the lines of the shown one, one with the
// same range first.
std::optional<std::size_t> hunk_like(const git::DiffFile& file, const git::DiffHunk& shown) {
    std::optional<std::size_t> moved;
    for (std::size_t h = 0; h < file.hunks.size(); ++h) {
        if (file.hunks[h].text != shown.text) continue;
        if (file.hunks[h].header == shown.header) return h;
        if (!moved) moved = h;
    }
    return moved;
}

}  // namespace

base::Result<std::optional<std::vector<std::string>>> current_patches(const fs::path& folder,
                                                                      const std::vector<std::string>& patches) {
    const git::WorkingDiff now = QM_TRY(git::working_diff(folder));
    std::vector<std::string> current;
    current.reserve(patches.size());
    for (const std::string& patch : patches) {
        const std::vector<git::DiffFile> parsed = git::parse_unified_diff(patch);
        if (parsed.size() != 1) return std::nullopt;
        const auto file = std::ranges::find(now.files, parsed[0].path, &git::DiffFile::path);
        if (file == now.files.end()) return std::nullopt;
        // A file that became a link (or a link a file) is listed twice, as
        // gone and as new; neither half can be taken back alone, since the
        // other stands where it would go.
        if (std::ranges::count(now.files, parsed[0].path, &git::DiffFile::path) > 1)
            return base::fail(fmt::format(
                "Nothing was discarded: {} changed its type (a file became a link, or a link a file), which cannot "
                "be discarded here.",
                parsed[0].path));
        if (parsed[0].hunks.empty()) {
            // A change without lines (binary content, a mode, an empty file
            // gone) stands for the whole file while git still states it alike.
            if (!file->hunks.empty() || file->header != parsed[0].header) return std::nullopt;
            std::string whole = QM_TRY(git::whole_file_patch(now.top_level, file->path));
            if (whole.empty()) return std::nullopt;
            current.push_back(std::move(whole));
            continue;
        }
        if (parsed[0].hunks.size() != 1) return std::nullopt;
        const std::optional<std::size_t> hunk = hunk_like(*file, parsed[0].hunks[0]);
        std::optional<std::string> again = hunk ? git::hunk_patch(*file, *hunk) : std::nullopt;
        if (!again) return std::nullopt;
        current.push_back(std::move(*again));
    }
    return std::optional(std::move(current));
}

base::Result<void> reapply_patches_in(const fs::path& top_level, const DiscardRecord& record) {
    for (const std::string& patch : record) QM_TRY(git::apply_patch(top_level, patch, git::ApplyMode::Reapply));
    return {};
}

namespace {

// A sentence of what failed, git's own words under it.
Notice error_notice(std::string_view what, const base::Error& error) {
    return {.kind = Notice::Kind::Error, .title = std::string(what), .message = error.with_causes()};
}

Notice stale_notice(std::string_view text) {
    return {.kind = Notice::Kind::Warning, .title = std::nullopt, .message = std::string(text)};
}

// A submodule's change is another repository's checkout: discarding it would
// move that checkout, which no undo record here could bring back.
Notice submodule_notice(const std::vector<std::string>& paths) {
    const std::string names = fmt::format("{}", fmt::join(paths, ", "));
    std::string message =
        paths.size() == 1
            ? names +
                  " is a submodule: it is left as it is, since discarding would move its own checkout, which Undo "
                  "discard could not bring back. git submodule update returns it to the recorded commit."
            : names +
                  " are submodules: they are left as they are, since discarding would move their own checkouts, "
                  "which Undo discard could not bring back. git submodule update returns them to the recorded "
                  "commits.";
    return {.kind = Notice::Kind::Warning, .title = std::nullopt, .message = std::move(message)};
}

// Runs `job` in the background and `finish` on the panel when it ends; the
// task is nobody's to cancel, and a panel gone by then hears nothing.
template <class Job, class Finish>
void run_operation(Context<ChangesPanel>& cx, Job job, Finish finish) {
    auto work = cx.background().spawn(std::move(job));
    cx.spawn([work = std::move(work), finish = std::move(finish)](WeakEntity<ChangesPanel> weak,
                                                                  App& app) mutable -> Task<void> {
          auto result = co_await std::move(work);
          (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
              finish(panel, cx, std::move(result));
              panel.own_change = true;
              panel.refresh(cx);
              // The commit box and the tree's marks read the status, not this listing.
              panel.repo.update(cx.app(), [](Repo& r, Context<Repo>& rcx) { r.request_refresh(rcx); });
          });
      }).detach();
}

// Finish of a stage or an undo: the failure, if any, for the user.
void report(Context<ChangesPanel>& cx, std::string_view what, const base::Result<void>& result) {
    if (!result) cx.emit(error_notice(what, result.error()));
}

// A mark stays while its file's diff is the one it was given for, or, for
// a new file, while the file is still new.
void keep_viewed_marks_of(std::map<std::string, std::uint64_t, std::less<>>& viewed, const git::WorkingDiff& listing) {
    std::erase_if(viewed, [&](const auto& mark) {
        const auto& [path, fingerprint] = mark;
        if (fingerprint == 0) return std::ranges::find(listing.untracked, path) == listing.untracked.end();
        const auto file = std::ranges::find(listing.files, path, &git::DiffFile::path);
        return file == listing.files.end() || diff_fingerprint(*file) != fingerprint;
    });
}

// The drawn review without the files that left the list: they are no longer
// changed, and nothing can act on them. The same drawing when none left.
std::shared_ptr<const git::WorkingDiff> still_listed(std::shared_ptr<const git::WorkingDiff> drawn,
                                                     const git::WorkingDiff& listing) {
    const auto listed = [&](const git::DiffFile& file) {
        return std::ranges::find(listing.files, file.path, &git::DiffFile::path) != listing.files.end();
    };
    if (std::ranges::all_of(drawn->files, listed)) return drawn;
    auto kept = std::make_shared<git::WorkingDiff>(*drawn);
    std::erase_if(kept->files, [&](const git::DiffFile& file) { return !listed(file); });
    return kept;
}

// The deadline of a look at the drive's mount: a mount that gives no
// answer by then is told as a drive that does not answer.
Task<void> give_up_on_look(WeakEntity<ChangesPanel> weak, App& app, std::filesystem::path root) {
    auto limit = remote::drive_silence_at(app, root);
    co_await std::move(limit);
    (void)weak.update(app, [](ChangesPanel& panel, Context<ChangesPanel>& cx) {
        auto landed = remote::landed_drive(panel.root);
        if (!landed) return;
        // A reading under way, hung on the same mount, keeps what was asked of it.
        const bool again = panel.refresh_again;
        (void)panel.apply_changes(cx, std::unexpected(remote::drive_not_answering(landed->drive)));
        panel.refresh_again = again;
    });
}

}  // namespace

Entity<ChangesPanel> ChangesPanel::create(App& app, Entity<Repo> repo, FilesChanged files_changed) {
    return app.new_entity<ChangesPanel>([&](Context<ChangesPanel>& cx) {
        ChangesPanel panel;
        panel.root = repo.read(app).path;
        // The panel's header shows the repository's state, so it draws again
        // with it; the working tree is read only on the folder's own changes.
        panel.repo_observation = cx.observe(repo, [](ChangesPanel&, Context<ChangesPanel>& cx) { cx.notify(); });
        panel.repo = std::move(repo);
        if (files_changed) {
            panel.watcher_subscription = files_changed([weak = cx.weak_entity()](App& a) {
                (void)weak.update(a, [](ChangesPanel& p, Context<ChangesPanel>& pcx) { p.request_refresh(pcx); });
            });
        }
        panel.refresh(cx);
        return panel;
    });
}

void ChangesPanel::watch_drive(Context<ChangesPanel>& cx) {
    if (drive_watch.is_pending() || !remote::drive_of(root)) return;
    drive_watch = cx.spawn([folder = root](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
        for (;;) {
            auto pause = app.timer(drive_look_interval);
            co_await std::move(pause);
            // Ends once the folder is on no drive; a later reading starts it again.
            auto due = weak.update(app, [](ChangesPanel& panel, Context<ChangesPanel>& cx) -> std::optional<bool> {
                if (!remote::drive_of(panel.root)) return std::nullopt;
                // A reading under way may hang on the mount as well: the look goes on beside it.
                const bool look = panel.activity == PanelActivity::Visible && !panel.state.waits_for_drive();
                if (look)
                    panel.drive_look_deadline = cx.spawn([root = panel.root](WeakEntity<ChangesPanel> w, App& a) {
                        return give_up_on_look(std::move(w), a, root);
                    });
                return look;
            });
            if (!due || !*due) co_return;
            if (!**due) continue;
            auto job = remote::look_at(app, folder, [folder] { return remote::reach_folder(folder); });
            base::Result<void> reached = co_await std::move(job);
            (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
                panel.drive_look_deadline = {};
                // The reading says why, or that a mount which hung answers again.
                if (!reached || panel.state.waits_for_drive()) panel.refresh(cx);
            });
        }
    });
}

void ChangesPanel::mount_again(Context<ChangesPanel>& cx) {
    if (mounting || !state.mounts_again) return;
    // Only a declared drive has a server to mount it from.
    std::optional<remote::LandedDrive> landed = remote::landed_drive(root);
    if (!landed || !landed->declared) return;
    mounting = true;
    cx.notify();
    mount_task = cx.spawn([drive = std::move(landed->drive)](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
        // Its look at the mount waits on the drive's own thread, never a shared worker.
        auto work =
            remote::look_at(app, std::filesystem::path(drive.local), [drive] { return remote::mount_drive(drive); });
        base::Result<void> mounted = co_await std::move(work);
        (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
            panel.mounting = false;
            if (!mounted) {
                cx.emit(Notice{.kind = Notice::Kind::Error,
                               .title = mounted.error().message(),
                               .message = base::causes_text(mounted.error())});
            }
            panel.refresh(cx);
            panel.repo.update(cx.app(), [](Repo& r, Context<Repo>& rcx) { r.request_refresh(rcx); });
            cx.notify();
        });
    });
}

bool ChangesPanel::repo_busy(const App& app) const { return repo.read(app).busy.has_value(); }

void ChangesPanel::refresh(Context<ChangesPanel>& cx) {
    if (refresh_task.is_pending()) {
        refresh_again = true;
        return;
    }
    refresh_wanted = false;
    watch_drive(cx);
    refresh_task = cx.spawn([folder = root](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
        for (;;) {
            auto job = remote::look_at(app, folder, [folder] { return read_working_changes(folder); });
            ReadResult result = co_await std::move(job);
            // The last look at the request and the emptying of the slot happen
            // in one update, so no request falls between them.
            auto again =
                weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) -> std::optional<Duration> {
                    if (panel.apply_changes(cx, std::move(result))) return refresh_pause;
                    // A server that comes back says nothing: a panel in sight
                    // looks again until it answers, one out of sight when shown.
                    if (panel.state.waits_for_drive()) {
                        if (panel.activity == PanelActivity::Visible) return unreachable_retry;
                        panel.refresh_wanted = true;
                    }
                    panel.refresh_task = {};
                    return std::nullopt;
                });
            if (!again || !*again) co_return;
            auto pause = app.timer(**again);
            co_await std::move(pause);
        }
    });
}

void ChangesPanel::request_refresh(Context<ChangesPanel>& cx) {
    if (activity == PanelActivity::Visible) {
        refresh(cx);
        return;
    }
    refresh_wanted = true;
    if (activity != PanelActivity::Hidden || deferred_refresh_task.is_pending()) return;
    deferred_refresh_task = cx.spawn([](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
        auto wait = app.timer(hidden_refresh_delay);
        co_await std::move(wait);
        (void)weak.update(app, [](ChangesPanel& panel, Context<ChangesPanel>& cx) {
            // Emptying the slot drops this task's own handle; it has nothing
            // left to do after this update.
            panel.deferred_refresh_task = {};
            if (panel.refresh_wanted && panel.activity != PanelActivity::Idle) panel.refresh(cx);
        });
    });
}

void ChangesPanel::set_activity(Context<ChangesPanel>& cx, PanelActivity level) {
    if (level == activity) return;
    activity = level;
    if (level != PanelActivity::Idle && refresh_wanted) {
        deferred_refresh_task = {};
        refresh(cx);
    }
}

bool ChangesPanel::apply_changes(Context<ChangesPanel>& cx, ReadResult result) {
    ++readings;
    ChangesState next;
    if (!result) {
        const base::Error& error = result.error();
        next.kind = error.is(remote::RemoteErrorKind::NotMounted) ? Kind::NotMounted : Kind::Failed;
        // A key's sentence says all there is: the reading it failed is only its echo.
        next.error = remote::is_key_error(error) ? error.message() : error.with_causes();
        // A key is read again too: the user may trust the new one.
        next.unreachable = error.is(remote::RemoteErrorKind::Unreachable) || remote::is_key_error(error);
        if (next.waits_for_drive()) {
            remote::DriveState drive = remote::drive_state(error, root);
            next.mounts_again = drive.mounts_again();
            next.headline = std::move(drive.sentence);
            next.outlook = std::move(drive.outlook);
        }
        // The repository looks at the folder until the drive answers.
        if (next.waits_for_drive()) repo.update(cx.app(), [](Repo& r, Context<Repo>& rcx) { r.request_refresh(rcx); });
    } else if (!*result) {
        next.kind = Kind::NotARepository;
    } else {
        next.kind = Kind::Loaded;
        if (state.kind == Kind::Loaded && *state.changes == **result) return std::exchange(refresh_again, false);
        next.changes = std::make_shared<const git::WorkingDiff>(std::move(**result));
    }
    if (next.kind == Kind::Loaded)
        keep_viewed_marks_of(viewed, *next.changes);
    else
        viewed.clear();
    const bool same = next.kind == state.kind && next.kind != Kind::Loaded && next.error == state.error;
    if (!same) {
        state = std::move(next);
        // What the user did shows at once, and so does a review with nothing
        // drawn yet; what others changed under a drawn review waits for a
        // look, but a file that left the list leaves the drawing at once.
        if (state.changes && review_drawn && !own_change) review_drawn = still_listed(review_drawn, *state.changes);
        if (own_change || !state.changes || !review_drawn || review_drawn->files.empty()) {
            review_drawn = state.changes;
            review_behind = false;
            own_change = false;
        } else {
            review_behind = state.changes->files != review_drawn->files;
        }
        cx.notify();
    }
    return std::exchange(refresh_again, false);
}

void ChangesPanel::stage_file(Context<ChangesPanel>& cx, std::string path) { stage_files(cx, {std::move(path)}); }

void ChangesPanel::stage_files(Context<ChangesPanel>& cx, std::vector<std::string> paths) {
    if (paths.empty() || repo_busy(cx.app())) return;
    // A changed file's path is the diff's, from the top level; a new file's
    // is the listing's, from the folder.
    const git::WorkingDiff* listing = changes();
    std::vector<std::pair<fs::path, std::string>> staged;
    for (std::string& path : paths) {
        const bool is_changed =
            listing && std::ranges::any_of(listing->files, [&](const git::DiffFile& f) { return f.path == path; });
        staged.emplace_back(is_changed ? listing->top_level : root, std::move(path));
    }
    run_operation(
        cx,
        [staged = std::move(staged)]() -> base::Result<void> {
            for (const auto& [folder, path] : staged) QM_TRY(stage_paths(folder, {path}));
            return {};
        },
        [](ChangesPanel&, Context<ChangesPanel>& cx, base::Result<void> result) {
            report(cx, keep_failed_title, result);
        });
}

void ChangesPanel::stage_hunk(Context<ChangesPanel>& cx, std::size_t file, std::size_t hunk) {
    const git::WorkingDiff* listing = changes();
    if (repo_busy(cx.app()) || !listing || file >= listing->files.size()) return;
    std::optional<std::string> patch = git::hunk_patch(listing->files[file], hunk);
    if (!patch) return;
    // Answers false, applying nothing, when the hunk changed on disk since it was read.
    run_operation(
        cx,
        [folder = root, top = listing->top_level, patch = std::move(*patch)]() -> base::Result<bool> {
            std::optional<std::vector<std::string>> now = QM_TRY(current_patches(folder, {patch}));
            if (!now) return false;
            QM_TRY(git::apply_patch(top, now->front(), git::ApplyMode::Stage));
            return true;
        },
        [](ChangesPanel&, Context<ChangesPanel>& cx, base::Result<bool> kept) {
            if (!kept)
                cx.emit(error_notice(keep_failed_title, kept.error()));
            else if (!*kept)
                cx.emit(stale_notice(stale_keep_notice));
        });
}

void ChangesPanel::discard_patches(Context<ChangesPanel>& cx, std::vector<std::string> patches) {
    if (patches.empty() || repo_busy(cx.app())) return;
    const git::WorkingDiff* listing = changes();
    fs::path top = listing ? listing->top_level : root;
    run_operation(
        cx,
        [folder = root, top, patches = std::move(patches)] {
            auto now = current_patches(folder, patches);
            if (!now) return DiscardOutcome{.applied = {}, .error = std::move(now.error())};
            if (!*now) return DiscardOutcome{.applied = {}, .error = std::nullopt, .stale = true};
            return discard_patches_in(top, **now);
        },
        [](ChangesPanel& panel, Context<ChangesPanel>& cx, DiscardOutcome outcome) {
            // What was taken out before a failure can still be brought back.
            if (!outcome.applied.empty()) {
                if (panel.undo_stack.size() >= undo_limit) panel.undo_stack.erase(panel.undo_stack.begin());
                panel.undo_stack.push_back(std::move(outcome.applied));
            }
            if (outcome.stale) cx.emit(stale_notice(stale_discard_notice));
            if (outcome.error) cx.emit(error_notice(discard_failed_title, *outcome.error));
            cx.notify();
        });
}

void ChangesPanel::discard_files(Context<ChangesPanel>& cx, const std::vector<std::string>& paths) {
    if (const git::WorkingDiff* listing = changes()) {
        std::vector<std::string> submodules;
        for (const git::DiffFile& file : listing->files)
            if (git::is_submodule(file) && std::ranges::find(paths, file.path) != paths.end())
                submodules.push_back(file.path);
        if (!submodules.empty()) cx.emit(submodule_notice(submodules));
    }
    discard_patches(cx, file_hunk_patches(paths));
}

void ChangesPanel::discard_hunk(Context<ChangesPanel>& cx, std::size_t file, std::size_t hunk) {
    const git::WorkingDiff* listing = changes();
    if (!listing || file >= listing->files.size()) return;
    if (git::is_submodule(listing->files[file])) {
        cx.emit(submodule_notice({listing->files[file].path}));
        return;
    }
    std::optional<std::string> patch = git::hunk_patch(listing->files[file], hunk);
    if (!patch) return;
    discard_patches(cx, {std::move(*patch)});
}

void ChangesPanel::undo_discard(Context<ChangesPanel>& cx) {
    if (undo_stack.empty() || repo_busy(cx.app())) return;
    DiscardRecord record = std::move(undo_stack.back());
    undo_stack.pop_back();
    const git::WorkingDiff* listing = changes();
    fs::path top = listing ? listing->top_level : root;
    cx.notify();
    run_operation(
        cx, [top, record = std::move(record)] { return reapply_patches_in(top, record); },
        [](ChangesPanel&, Context<ChangesPanel>& cx, base::Result<void> result) {
            report(cx, undo_failed_title, result);
        });
}

void ChangesPanel::add_to_gitignore(Context<ChangesPanel>& cx, std::string path, bool is_folder, bool tracked) {
    // A changed file's or folder's path starts at the top level, a new one's at the folder.
    const git::WorkingDiff* listing = changes();
    fs::path folder = tracked && listing ? listing->top_level : root;
    struct Outcome {
        base::Result<bool> added;
        std::optional<std::string> kept_by;
    };
    auto work = cx.background().spawn([folder, path, is_folder] {
        Outcome outcome{.added = git::add_to_gitignore(folder, path, is_folder), .kept_by = std::nullopt};
        // A "!" rule git reads after the new one keeps the file: the rule is
        // there and changes nothing, which is said rather than "Added".
        if (outcome.added) {
            if (auto kept = git::rule_keeping(folder, path))
                outcome.kept_by = std::move(*kept);
            else
                QM_WARN("asking git whether {} is ignored failed: {}", path, kept.error().with_causes());
        }
        return outcome;
    });
    cx.spawn([work = std::move(work), path, tracked](WeakEntity<ChangesPanel> weak, App& app) mutable -> Task<void> {
          Outcome outcome = co_await std::move(work);
          const base::Result<bool>& added = outcome.added;
          (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
              if (!added) {
                  cx.emit(Notice{.kind = Notice::Kind::Error,
                                 .title = std::nullopt,
                                 .message = "Could not add to .gitignore: " + added.error().with_causes()});
              } else if (outcome.kept_by) {
                  cx.emit(Notice{.kind = Notice::Kind::Warning,
                                 .title = std::nullopt,
                                 .message = fmt::format("{} is still not ignored: the rule {} keeps it. Remove that "
                                                        "rule to ignore it.",
                                                        path, *outcome.kept_by)});
              } else if (!*added) {
                  cx.emit(Notice{.kind = Notice::Kind::Warning,
                                 .title = std::nullopt,
                                 .message = path + " is in .gitignore already."});
              } else if (tracked) {
                  cx.emit(Notice{.kind = Notice::Kind::Warning,
                                 .title = std::nullopt,
                                 .message = fmt::format("Added {} to .gitignore. Git still tracks it: it stays in the "
                                                        "changes until it is removed from Git (git rm --cached).",
                                                        path)});
              } else {
                  cx.emit(Notice{.kind = Notice::Kind::Success,
                                 .title = std::nullopt,
                                 .message = "Added " + path + " to .gitignore."});
              }
              panel.refresh(cx);
          });
      }).detach();
}

std::vector<std::string> ChangesPanel::file_hunk_patches(const std::vector<std::string>& paths) const {
    std::vector<std::string> patches;
    const git::WorkingDiff* listing = changes();
    if (!listing) return patches;
    for (const std::string& path : paths) {
        for (const git::DiffFile& file : listing->files) {
            if (file.path != path || file.conflicted || git::is_submodule(file)) continue;
            // The header alone stands for the whole file, read again as a
            // binary patch when it is discarded.
            if (file.hunks.empty()) {
                patches.push_back(file.header);
                continue;
            }
            // Bottom-up, so that the hunks above keep their line numbers.
            for (std::size_t h = file.hunks.size(); h-- > 0;)
                if (auto patch = git::hunk_patch(file, h)) patches.push_back(std::move(*patch));
        }
    }
    return patches;
}

void ChangesPanel::keep_notes_in(Context<ChangesPanel>& cx, store::TypedKeep keep) {
    notes_keep = std::move(keep);
    const store::TypedFields kept = notes_keep->kept();
    auto found = kept.find("notes");
    if (found == kept.end()) return;
    auto parsed = base::parse_json(found->second);
    if (!parsed || !parsed->is_array()) return;
    for (const base::Json& item : *parsed) {
        if (!item.is_object()) continue;
        const auto text_of = [&](const char* name) {
            auto at = item.find(name);
            return at != item.end() && at->is_string() ? at->get<std::string>() : std::string();
        };
        ReviewNote note{.path = text_of("path"), .line_text = text_of("line_text"), .text = text_of("text")};
        if (auto line = item.find("line"); line != item.end() && line->is_number_unsigned())
            note.line = static_cast<std::uint32_t>(std::min<std::uint64_t>(line->get<std::uint64_t>(), UINT32_MAX));
        if (auto removed = item.find("removed"); removed != item.end() && removed->is_boolean())
            note.removed = removed->get<bool>();
        if (!base::trim_unicode_space(note.text).empty()) notes.push_back(std::move(note));
    }
    cx.notify();
}

void ChangesPanel::keep_notes() const {
    if (!notes_keep) return;
    base::Json own = base::Json::array();
    const auto add = [&](const ReviewNote& note) {
        own.push_back({{"path", note.path},
                       {"line_text", note.line_text},
                       {"text", note.text},
                       {"line", note.line},
                       {"removed", note.removed}});
    };
    for (const ReviewNote& note : notes)
        if (!note.from_review) add(note);
    if (note_draft && !base::trim_unicode_space(note_draft->text).empty()) add(*note_draft);
    if (own.empty()) {
        notes_keep->forget();
    } else {
        notes_keep->keep({{"notes", base::to_json_text(own)}});
    }
}

void ChangesPanel::keep_note_draft(std::optional<ReviewNote> draft) {
    note_draft = std::move(draft);
    keep_notes();
}

void ChangesPanel::add_note(Context<ChangesPanel>& cx, ReviewNote note) {
    note_draft.reset();
    if (base::trim_unicode_space(note.text).empty()) return keep_notes();
    notes.push_back(std::move(note));
    keep_notes();
    cx.notify();
}

void ChangesPanel::remove_note(Context<ChangesPanel>& cx, std::size_t index) {
    if (index >= notes.size()) return;
    notes.erase(notes.begin() + static_cast<std::ptrdiff_t>(index));
    keep_notes();
    cx.notify();
}

void ChangesPanel::clear_notes(Context<ChangesPanel>& cx) {
    notes.clear();
    findings.clear();
    keep_notes();
    cx.notify();
}

void ChangesPanel::send_notes(Context<ChangesPanel>& cx) {
    std::vector<ReviewNote> own = notes;
    std::erase_if(own, [](const ReviewNote& n) { return n.from_review; });
    std::vector<ChangeFinding> found = findings;
    std::string text;
    if (!found.empty()) text = findings_prompt(root.string(), found);
    if (!own.empty()) {
        if (!text.empty()) text += '\n';
        text += notes_prompt(root.string(), own);
    }
    if (text.empty()) {
        notes.clear();
        keep_notes();
        cx.notify();
        return;
    }
    // Only what was sent goes: a note added meanwhile stays.
    auto taken = [weak = cx.weak_entity(), own = std::move(own), found = std::move(found)](App& app) {
        weak.update_if_live(app, [&](ChangesPanel& p, Context<ChangesPanel>& pcx) {
            std::erase_if(p.notes,
                          [&](const ReviewNote& n) { return n.from_review || std::ranges::find(own, n) != own.end(); });
            std::erase_if(p.findings,
                          [&](const ChangeFinding& f) { return std::ranges::find(found, f) != found.end(); });
            p.keep_notes();
            pcx.notify();
        });
    };
    cx.emit(ChangesPanelEvent{changes_event::AskAgent{.text = std::move(text), .taken = std::move(taken)}});
}

void ChangesPanel::fix_findings(Context<ChangesPanel>& cx, std::optional<std::string> key) {
    std::vector<ChangeFinding> chosen;
    for (const ChangeFinding& f : findings)
        if (!key || f.key == *key) chosen.push_back(f);
    if (chosen.empty()) return;
    // They stay listed until the message asking for the fix is sent: a
    // composer that is closed or quit unsent leaves them here.
    std::string text = findings_prompt(root.string(), chosen);
    auto taken = [weak = cx.weak_entity(), chosen = std::move(chosen)](App& app) {
        weak.update_if_live(app, [&](ChangesPanel& p, Context<ChangesPanel>& pcx) {
            std::erase_if(p.findings,
                          [&](const ChangeFinding& f) { return std::ranges::find(chosen, f) != chosen.end(); });
            for (const ChangeFinding& f : chosen)
                std::erase_if(p.notes, [&](const ReviewNote& n) { return is_note_of(n, f.key); });
            p.keep_notes();
            pcx.notify();
        });
    };
    cx.emit(ChangesPanelEvent{changes_event::AskAgent{.text = std::move(text), .taken = std::move(taken)}});
}

void ChangesPanel::dismiss_finding(Context<ChangesPanel>& cx, std::string_view key) {
    std::erase_if(findings, [&](const ChangeFinding& f) { return f.key == key; });
    std::erase_if(notes, [&](const ReviewNote& n) { return is_note_of(n, key); });
    keep_notes();
    cx.notify();
}

void ChangesPanel::set_review_result(Context<ChangesPanel>& cx, std::vector<ReviewNote> review_notes,
                                     std::vector<ChangeFinding> review_findings) {
    std::erase_if(notes, [](const ReviewNote& n) { return n.from_review; });
    for (ReviewNote& note : review_notes) {
        note.from_review = true;
        notes.push_back(std::move(note));
    }
    findings = std::move(review_findings);
    review_tab = findings.empty() ? ReviewTab::Changes : ReviewTab::Findings;
    cx.notify();
}

void ChangesPanel::set_viewed(Context<ChangesPanel>& cx, const std::string& path, bool on) {
    if (!on) {
        if (viewed.erase(path) != 0) cx.notify();
        return;
    }
    std::uint64_t fingerprint = 0;
    if (const git::WorkingDiff* listing = changes()) {
        const auto file = std::ranges::find(listing->files, path, &git::DiffFile::path);
        if (file != listing->files.end()) fingerprint = diff_fingerprint(*file);
    }
    viewed[path] = fingerprint;
    cx.notify();
}

void ChangesPanel::set_review_tab(Context<ChangesPanel>& cx, ReviewTab tab) {
    if (review_tab == tab) return;
    review_tab = tab;
    cx.notify();
}

void ChangesPanel::set_explanation_attached(Context<ChangesPanel>& cx, bool attached) {
    if (!attached && review_tab == ReviewTab::Explanation) review_tab = ReviewTab::Changes;
    explanation_attached = attached;
    if (history)
        history->update(cx.app(), [&](HistoryView& h, Context<HistoryView>& hcx) { h.set_announce(hcx, attached); });
    cx.notify();
}

void ChangesPanel::show_explanation(Context<ChangesPanel>& cx) {
    if (!explanation_attached) return;
    view = ChangesView::Changes;
    branch_compare = {};
    compare_task = {};
    review_tab = ReviewTab::Explanation;
    cx.notify();
}

void ChangesPanel::show_view(Context<ChangesPanel>& cx, ChangesView chosen) {
    view = chosen;
    if (chosen == ChangesView::Branch) {
        compare_branch(cx);
        cx.notify();
        return;
    }
    // A comparison lives only while its view is in front.
    branch_compare = {};
    compare_task = {};
    if (chosen == ChangesView::History && !history) {
        history = HistoryView::create(cx.app(), repo, agent_runner);
        history->update(cx.app(),
                        [&](HistoryView& h, Context<HistoryView>& hcx) { h.set_announce(hcx, explanation_attached); });
        history_events = cx.template subscribe<HistoryEvent>(
            *history, [](ChangesPanel&, const HistoryEvent& event, Context<ChangesPanel>& cx) {
                cx.emit(ChangesPanelEvent{changes_event::CommitShown{.commit = event.commit}});
            });
    }
    if (chosen == ChangesView::Stashes && !stashes) stashes = StashView::create(cx.app(), repo);
    cx.notify();
}

void ChangesPanel::open_conflict(Context<ChangesPanel>& cx, std::string path) {
    // Replacing the handle releases the resolver shown before, and with it its subscription.
    conflict = ConflictView::create(cx.app(), repo, std::move(path), agent_runner);
    conflict_closed = cx.template subscribe<ConflictClosed>(
        *conflict, [](ChangesPanel& panel, const ConflictClosed&, Context<ChangesPanel>& cx) {
            panel.conflict.reset();
            cx.notify();
        });
    view = ChangesView::Changes;
    cx.notify();
}

void ChangesPanel::compare_branch(Context<ChangesPanel>& cx) {
    if (branch_compare.kind == BranchCompare::Kind::NotLoaded) branch_compare.kind = BranchCompare::Kind::Loading;
    compare_task = cx.spawn([folder = root](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
        auto job = app.background().spawn([folder] { return compare_branch_job(folder); });
        base::Result<std::optional<BranchChanges>> compared = co_await std::move(job);
        (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
            BranchCompare next;
            if (!compared) {
                next.kind = BranchCompare::Kind::Failed;
                next.error = compared.error().with_causes();
            } else if (!*compared) {
                next.kind = BranchCompare::Kind::NothingToCompare;
            } else {
                next.kind = BranchCompare::Kind::Loaded;
                next.changes = std::make_shared<const BranchChanges>(std::move(**compared));
            }
            panel.branch_compare = std::move(next);
            cx.notify();
        });
    });
}

void ChangesPanel::select_file(Context<ChangesPanel>& cx, std::string path) {
    if (selected_path == path) return;
    selected_path = path;
    // Another file is drawn from the latest reading.
    review_drawn = state.kind == Kind::Loaded ? state.changes : nullptr;
    review_behind = false;
    review_untracked.reset();
    untracked_task = {};
    const git::WorkingDiff* listing = changes();
    if (listing && std::ranges::find(listing->untracked, path) != listing->untracked.end()) {
        untracked_task = cx.spawn([folder = root, path](WeakEntity<ChangesPanel> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([folder, path]() -> std::optional<git::DiffFile> {
                std::optional<std::string> text = git::untracked_file_diff(folder, path);
                if (!text) return std::nullopt;
                std::vector<git::DiffFile> files = git::parse_unified_diff(*text);
                if (files.empty()) return std::nullopt;
                files.front().path = path;
                return std::move(files.front());
            });
            std::optional<git::DiffFile> shown = co_await std::move(job);
            (void)weak.update(app, [&](ChangesPanel& panel, Context<ChangesPanel>& cx) {
                if (panel.selected_path != path) return;
                panel.review_untracked = std::move(shown);
                cx.notify();
            });
        });
    }
    cx.notify();
}

void ChangesPanel::redraw_review(Context<ChangesPanel>& cx) {
    if (state.kind != Kind::Loaded) return;
    review_drawn = state.changes;
    review_behind = false;
    own_change = false;
    cx.notify();
}

const git::DiffFile* ChangesPanel::diff_of(std::string_view path) const {
    if (const git::WorkingDiff* listing = changes()) {
        const auto file = std::ranges::find(listing->files, path, &git::DiffFile::path);
        if (file != listing->files.end()) return &*file;
    }
    return review_untracked && review_untracked->path == path ? &*review_untracked : nullptr;
}

void ChangesPanel::open_file(Context<ChangesPanel>& cx, const std::string& path, bool new_file, std::uint32_t line) {
    const git::WorkingDiff* listing = changes();
    const fs::path base = new_file || !listing ? root : listing->top_level;
    cx.emit(ChangesPanelEvent{changes_event::OpenFile{.path = base / path, .line = line}});
}

void ChangesPanel::request_review(Context<ChangesPanel>& cx) {
    cx.emit(ChangesPanelEvent{changes_event::ReviewRequested{}});
}

void ChangesPanel::request_explanation(Context<ChangesPanel>& cx) {
    // The answer is read in the Explanation tab, which gives way to Changes while it has nothing to show.
    set_review_tab(cx, ReviewTab::Explanation);
    cx.emit(ChangesPanelEvent{changes_event::ExplainRequested{}});
}

}  // namespace repo
