/*
 * Keeps a paged commit list, the one open commit and the release notes request. Each `load` reads
 * a page in the background and hands it to `apply_page`, which appends it or replaces the list
 * while keeping the open commit by its hash. `select` starts a diff load that ends in
 * `store_diff`, where a result for a commit no longer open is dropped. Release notes go from the
 * log since the last tag to a prompt, then to the writer, and the answer leaves as an event.
 */
#include "repo/history_view.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/text.h"
#include "git/names.h"
#include "git/runner.h"

namespace repo {

using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

base::Result<ReleaseLog> read_release_log(const std::filesystem::path& folder) {
    ReleaseLog release{.tag = git::last_tag(folder), .log = {}};
    // With a tag `v1.2` the range is `v1.2..HEAD`. It holds a name read from the repository, so it
    // is checked before it becomes an argument of git.
    const std::string range = release.tag ? fmt::format("{}..HEAD", *release.tag) : std::string("HEAD");
    QM_TRY(git::check_name("range", range));
    release.log =
        QM_TRY(git::git_output(folder, {"log", "--no-color", "--no-merges", "--format=- %s (%h, %an)", range}));
    return release;
}

base::Result<std::string> release_notes_prompt(const ReleaseLog& release) {
    // A log of nothing but white space counts as empty, so no agent is asked to write about it.
    if (base::trim_unicode_space(release.log).empty())
        return base::fail("There are no new commits since the last tag.");
    std::string list = release.log;
    if (list.size() > max_release_log) {
        // The list is longer than the limit here, so `list[cut]` is in range. If byte 16000 of a
        // 20000 byte log is the second byte of a character, the cut moves to 15999 and the note
        // reports 4001 more bytes.
        std::size_t cut = max_release_log;
        // Back to the start of the character that spans the limit.
        while (cut > 0 && (static_cast<unsigned char>(list[cut]) & 0xC0) == 0x80) --cut;
        list = fmt::format("{}\n\u2026 (cut: {} more bytes)", std::string_view(release.log).substr(0, cut),
                           release.log.size() - cut);
    }
    return fmt::format(
        "Write release notes (Markdown) for the changes{} from the commit list below. Group them under "
        "Features, Fixes and Other as fits, one short user-facing line each, merging duplicates. Reply "
        "with the notes only and do not use tools.\n\n{}",
        release.tag ? fmt::format(" since {}", *release.tag) : std::string(), list);
}

Entity<HistoryView> HistoryView::create(App& app, Entity<Repo> repo, std::shared_ptr<const MessageWriter> writer) {
    return app.new_entity<HistoryView>([&](Context<HistoryView>& cx) {
        HistoryView view;
        view.writer = std::move(writer);
        // Before the first page there is nothing to bring up to date.
        view.repo_observation = cx.observe(repo, [](HistoryView& self, Context<HistoryView>& cx) {
            if (self.loaded) self.load(cx, 0);
        });
        // The observation above still needs `repo`, so it is moved only now, and `load` reads it
        // from the view, so that call comes after.
        view.repo = std::move(repo);
        view.load(cx, 0);
        return view;
    });
}

void HistoryView::load(Context<HistoryView>& cx, std::uint32_t skip) {
    // A reload from 0 with 600 commits shown asks for 600, so a refresh does not shrink the list
    // to its first page. A later page asks for 200.
    const std::uint32_t count =
        skip > 0 ? history_page_size
                 : std::max<std::uint32_t>(history_page_size, static_cast<std::uint32_t>(commits.size()));
    load_task = cx.spawn([folder = repo.read(cx.app()).path, count, skip, all = all_branches](
                             WeakEntity<HistoryView> weak, App& app) -> Task<void> {
        auto job =
            app.background().spawn([folder, count, skip, all] { return git::log_graph(folder, count, skip, all); });
        std::vector<git::LogCommit> entries = co_await std::move(job);
        (void)weak.update(app, [&](HistoryView& view, Context<HistoryView>& cx) {
            view.apply_page(cx, std::move(entries), count, skip);
        });
    });
}

void HistoryView::load_more(Context<HistoryView>& cx) { load(cx, static_cast<std::uint32_t>(commits.size())); }

void HistoryView::set_all_branches(Context<HistoryView>& cx, bool on) {
    all_branches = on;
    // An empty list brings the next count back to one page and leaves `open_commit` with nothing
    // to return, so `apply_page` has no hash to carry over.
    commits.clear();
    load(cx, 0);
    cx.notify();
}

void HistoryView::apply_page(Context<HistoryView>& cx, std::vector<git::LogCommit> entries, std::uint32_t count,
                             std::uint32_t skip) {
    const bool first = !loaded;
    loaded = true;
    // `count` is what this load asked for, not always the page size: 600 asked and 600 received
    // means there may be more, 599 means the end.
    has_more = entries.size() == count;
    if (skip > 0) {
        std::ranges::move(entries, std::back_inserter(commits));
    } else {
        // An equal list leaves the rows, selection and diff as they are. The first load still
        // notifies, because `loaded` has changed even when there are no commits.
        if (entries == commits) {
            if (first) cx.notify();
            return;
        }
        // The hash is taken before the list is replaced, since an index does not survive new
        // commits: with one added on top, the open commit moves from index 3 to 4.
        std::optional<std::string> open;
        if (const git::LogCommit* commit = open_commit()) open = commit->hash;
        commits = std::move(entries);
        selected.reset();
        if (open) {
            const auto found = std::ranges::find(commits, *open, &git::LogCommit::hash);
            if (found != commits.end()) selected = static_cast<std::size_t>(found - commits.begin());
        }
        // A commit found again keeps its diff, which belongs to the hash and not to the position.
        if (!selected) diff.reset();
    }
    // Rebuilt from the whole list after an append too, so there is one row for each commit.
    rows = git::graph_rows(commits);
    cx.notify();
}

void HistoryView::select(Context<HistoryView>& cx, std::size_t index) {
    if (index >= commits.size()) return;
    // A copy, because the job outlives this call and a reload may replace `commits` meanwhile.
    const git::LogCommit commit = commits[index];
    selected = index;
    diff.reset();
    reading.reset();
    show_explanation = false;
    if (announce) cx.emit(HistoryEvent{.commit = std::pair{commit.hash, commit.subject}});
    diff_task =
        cx.spawn([folder = repo.read(cx.app()).path, commit](WeakEntity<HistoryView> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([folder, commit] {
                // A failed read leaves the file list empty and the total at 0.
                auto files = git::commit_files(folder, commit);
                CommitDiff loaded{.hash = commit.hash, .files = {}, .total = 0, .top_level = folder};
                if (files) loaded.files = std::move(*files);
                // Counted before the list is cut: 72 changed files give a total of 72 with 50
                // kept.
                loaded.total = loaded.files.size();
                if (loaded.files.size() > commit_files_shown) loaded.files.resize(commit_files_shown);
                // If git cannot name the top level, the project folder set above stays in its
                // place.
                if (auto top = git::git_output_bytes(folder, {"rev-parse", "--show-toplevel"})) {
                    std::string line = std::move(*top);
                    if (line.ends_with('\n')) line.pop_back();
                    loaded.top_level = std::move(line);
                }
                return loaded;
            });
            CommitDiff loaded = co_await std::move(job);
            (void)weak.update(
                app, [&](HistoryView& view, Context<HistoryView>& cx) { view.store_diff(cx, std::move(loaded)); });
        });
    cx.notify();
}

void HistoryView::write_release_notes(Context<HistoryView>& cx) {
    if (writing || !writer) return;
    writing = true;
    cx.notify();
    notes_task = cx.spawn([folder = repo.read(cx.app()).path, writer = writer](WeakEntity<HistoryView> weak,
                                                                               App& app) -> Task<void> {
        auto job = app.background().spawn([folder] { return read_release_log(folder); });
        base::Result<ReleaseLog> release = co_await std::move(job);
        // A failed read or an empty log becomes the answer itself, and the writer is called only
        // with a finished prompt.
        base::Result<std::string> answer = release ? release_notes_prompt(*release) : std::unexpected(release.error());
        if (answer) {
            auto asked = (*writer)(std::move(*answer), folder, app);
            answer = co_await std::move(asked);
        }
        (void)weak.update(app, [&](HistoryView& view, Context<HistoryView>& cx) {
            // Cleared on success and failure alike, otherwise the check at the top would refuse
            // every later request.
            view.writing = false;
            cx.emit(ReleaseNotesWritten{.answer = std::move(answer)});
            cx.notify();
        });
    });
}

void HistoryView::close_commit(Context<HistoryView>& cx) {
    // The diff load is not stopped here; with nothing selected, `store_diff` discards what it
    // brings.
    selected.reset();
    reading.reset();
    show_explanation = false;
    cx.emit(HistoryEvent{.commit = std::nullopt});
    cx.notify();
}

void HistoryView::set_announce(Context<HistoryView>& cx, bool on) {
    announce = on;
    if (!on) {
        reading.reset();
        show_explanation = false;
    }
    cx.notify();
}

void HistoryView::set_reading(Context<HistoryView>& cx, std::string hash, bool show) {
    // The hash need not be the open commit's: `reading_open` compares the two before an
    // explanation is offered.
    reading = std::move(hash);
    if (show) show_explanation = true;
    cx.notify();
}

void HistoryView::set_reading_tab(Context<HistoryView>& cx, std::size_t index) {
    show_explanation = index == 1;
    cx.notify();
}

void HistoryView::store_diff(Context<HistoryView>& cx, CommitDiff loaded) {
    const git::LogCommit* commit = open_commit();
    // Compared by hash, since the list may have been replaced while the diff was loading.
    if (!commit || commit->hash != loaded.hash) return;
    diff = std::move(loaded);
    cx.notify();
}

}  // namespace repo
