/*
 * Takes one conflicted file from loading to saving. `create` starts a background read that fills
 * `parts` and makes one empty resolution per block; `choose` and `ask_agent` then fill these by
 * block index. Once all are set, `save` writes the file from copies, marks the path resolved in
 * the repo and emits `ConflictClosed`. `merging` holds the index of the block an agent is working
 * on, and `saving` turns away new choices and requests while the write runs.
 */
#include "repo/conflict_view.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/log.h"
#include "base/utf8.h"
#include "git/runner.h"
#include "platform/folder_above.h"
#include "platform/read_file.h"
#include "remote/drive_looks.h"
#include "repo/conflict_answers.h"

namespace repo {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

// Each closing fence follows its side directly, so it is the side's own last line break that puts
// the fence on a line of its own.
std::string conflict_merge_prompt(std::string_view path, const git::ConflictBlock& block) {
    return fmt::format(
        "Resolve this git merge conflict in `{}`. Combine both sides so the intent of each is kept. Reply with only "
        "the merged text, no markers, no code fences, no commentary, and do not use tools.\n\nOurs ({}):\n```\n{}```"
        "\n\nTheirs ({}):\n```\n{}```",
        path, block.ours_label, block.ours, block.theirs_label, block.theirs);
}

bool agent_can_merge(const git::ConflictBlock& block) {
    // Both sides count together and the limit itself still passes; the labels and the fixed
    // wording of the prompt are not counted.
    return block.ours.size() + block.theirs.size() <= max_agent_conflict_bytes;
}

namespace {

// What the background read hands to the view. Failures travel inside the fields, so a root that
// could not be opened does not hide text that was read, and the other way round.
struct ReadFile {
    fs::path top_level;
    std::optional<base::Result<platform::Root>> top;
    base::Result<std::string> text;
    std::size_t marker_size = git::default_marker_size;
};

// The repository's top as a root, for the save: the workspace's own folder,
// or the folder above it that git names, once it is shown to hold the
// folder the workspace holds.
base::Result<platform::Root> top_of(const fs::path& folder, const fs::path& top_level) {
    const platform::Root held = QM_TRY(platform::Root::held_folder(folder));
    return platform::open_folder_above(held, top_level);
}

ReadFile read_conflicted(const fs::path& folder, const std::string& path) {
    ReadFile read{.top_level = folder, .top = std::nullopt, .text = std::string()};
    // `path` is joined to the top level, not to the workspace's folder. With the workspace at
    // /r/sub, git prints "/r\n", and "sub/a.txt" is opened as /r/sub/a.txt. If git fails, the
    // workspace's folder stands as the top.
    if (auto top = git::git_output_bytes(folder, {"rev-parse", "--show-toplevel"})) {
        std::string line = std::move(*top);
        // Only git's own line break is removed, so other characters at the end of a folder's name
        // survive.
        if (line.ends_with('\n')) line.pop_back();
        read.top_level = fs::path(std::move(line));
    }
    read.top = top_of(folder, read.top_level);
    auto file = platform::NamedFile::open(read.top_level / path);
    // Asks for as many bytes as the file held when opened. The default result only fills the place
    // when the open failed, and is not looked at because `!file` is tested first.
    auto bytes = file ? file->read_head(static_cast<std::size_t>(file->size())) : base::Result<std::string>();
    if (!file || !bytes)
        read.text = base::fail("the file could not be read");
    else if (!base::is_valid_utf8(*bytes))
        read.text = base::fail("the file is not valid UTF-8");
    else
        read.text = std::move(*bytes);
    // A file whose text holds lines of seven "=" has git write longer markers.
    if (auto size = git::conflict_marker_size(read.top_level, path))
        read.marker_size = *size;
    else
        QM_WARN("reading the conflict marker size of {} failed: {}", path, size.error().with_causes());
    return read;
}

}  // namespace

Entity<ConflictView> ConflictView::create(App& app, Entity<Repo> repo, std::string path,
                                          std::shared_ptr<const MessageWriter> writer) {
    return app.new_entity<ConflictView>([&](Context<ConflictView>& cx) {
        // Order matters here: the task copies `top_level` and `path` out of the view, so both are
        // set before it is spawned, and `repo` is moved in only after its folder has been read.
        ConflictView view;
        view.path = std::move(path);
        view.writer = std::move(writer);
        view.top_level = repo.read(app).path;
        view.task =
            cx.spawn([folder = view.top_level, path = view.path](WeakEntity<ConflictView> weak, App& a) -> Task<void> {
                auto job = a.background().spawn([folder, path] { return read_conflicted(folder, path); });
                ReadFile read = co_await std::move(job);
                (void)weak.update(a, [&](ConflictView& v, Context<ConflictView>& cx) {
                    // Set after a failed read as well; `load_error` tells the two apart.
                    v.loaded = true;
                    v.top_level = read.top_level;
                    v.top = std::move(read.top);
                    if (!read.text) {
                        v.load_error = fmt::format("Cannot read {}: {}", v.path, read.text.error().message());
                    } else {
                        v.parts =
                            git::parse_conflicts(*read.text, git::marker_size_in_text(*read.text, read.marker_size));
                        // One slot per block in block order, so an index means the same block in
                        // `parts` and in `resolutions`. An empty slot is a block without an
                        // answer.
                        v.resolutions.assign(git::conflict_blocks(v.parts).size(), std::nullopt);
                    }
                    cx.notify();
                });
            });
        view.repo = std::move(repo);
        return view;
    });
}

bool ConflictView::all_resolved() const {
    // `loaded` is needed because the list is empty until the read answers, and a check over an
    // empty list is true. For the same reason, a loaded file without conflict blocks counts as
    // resolved.
    return loaded && std::ranges::all_of(resolutions, [](const auto& r) { return r.has_value(); });
}

void ConflictView::choose(Context<ConflictView>& cx, std::size_t index, git::ConflictResolution resolution) {
    // A save works on copies, so a choice made during it would show in the view but not reach the
    // file.
    if (saving || index >= resolutions.size()) return;
    resolutions[index] = std::move(resolution);
    // Remembers that the user decided on the block the agent is still merging. With `merging` at
    // 2, choosing for block 2 sets the flag and choosing for block 0 does not; with no merge
    // running, the empty optional equals no index.
    if (merging == index) merge_overridden = true;
    cx.notify();
}

void ConflictView::ask_agent(Context<ConflictView>& cx, std::size_t index) {
    // A merge that runs is never cut short by another request.
    if (merging || saving || !writer) return;
    // `block` below refers into this vector, so it has to live until the prompt is built.
    const std::vector<git::ConflictBlock> all = blocks();
    if (index >= all.size() || !agent_can_merge(all[index])) return;
    const git::ConflictBlock& block = all[index];
    // One "\r\n" in either side is enough. It is worked out now and carried along with the
    // request, to be applied when the reply comes.
    const bool crlf = block.ours.find("\r\n") != std::string::npos || block.theirs.find("\r\n") != std::string::npos;
    merging = index;
    // Only a choice made from here on may override this reply.
    merge_overridden = false;
    cx.notify();
    auto answer = (*writer)(conflict_merge_prompt(path, block), top_level, cx.app());
    // Filling the slot cancels no other merge, since the check at the top lets a request through
    // only when none is running.
    task = cx.spawn(
        [answer = std::move(answer), index, crlf](WeakEntity<ConflictView> weak, App& a) mutable -> Task<void> {
            base::Result<std::string> reply = co_await std::move(answer);
            (void)weak.update(
                a, [&](ConflictView& v, Context<ConflictView>& cx) { v.take_agent_reply(cx, reply, index, crlf); });
        });
}

void ConflictView::take_agent_reply(Context<ConflictView>& cx, const base::Result<std::string>& reply,
                                    std::size_t index, bool crlf) {
    // Cleared first and for every outcome, so that another block can be sent to the agent even
    // after an error.
    merging.reset();
    // The exchange runs before `reply` is tested, so the flag is cleared either way. If the user
    // picked a side meanwhile, a good reply is dropped and the choice stands; an error still goes
    // on to give its notice, which changes no resolution.
    if (std::exchange(merge_overridden, false) && reply) {
        cx.notify();
        return;
    }
    if (auto notice = take_conflict_answer(resolutions, reply, index, crlf)) cx.emit(*notice);
    cx.notify();
}

void ConflictView::save(Context<ConflictView>& cx) {
    // An empty `top` means the read has not answered yet. One that holds an error does not stop
    // the user from reading and choosing, and is reported only here, where the root is needed.
    if (saving || !all_resolved() || !top) return;
    if (!*top) {
        cx.emit(Notice{.kind = Notice::Kind::Error,
                       .title = std::nullopt,
                       .message = "Cannot save: " + top->error().with_causes()});
        return;
    }
    saving = true;
    cx.notify();
    // The write may wait on a drive: it runs where the repository's other
    // looks run, with copies, and the choices stay in the view until it
    // answers so that a failure loses nothing.
    auto write = [top = **top, path = path, parts = parts, resolutions = resolutions,
                  load_failed = load_error.has_value()] {
        return save_resolved_file(top, path, parts, resolutions, load_failed);
    };
    // The save has a slot of its own, so it does not cancel a merge that is still running for a
    // block the user has since decided.
    save_task = cx.spawn([folder = repo.read(cx.app()).path, write = std::move(write)](WeakEntity<ConflictView> weak,
                                                                                       App& app) -> Task<void> {
        auto job = remote::look_at(app, folder, std::move(write));
        base::Result<void> saved = co_await std::move(job);
        (void)weak.update(app, [&](ConflictView& v, Context<ConflictView>& cx) {
            // Lowered before the outcome is looked at, so that after a failure the view stays open
            // and the user can change choices or save again.
            v.saving = false;
            cx.notify();
            if (!saved) {
                cx.emit(
                    Notice{.kind = Notice::Kind::Error, .title = std::nullopt, .message = saved.error().with_causes()});
                return;
            }
            // Reached only after a successful write, so a failed save does not mark the path
            // resolved.
            v.repo.update(cx.app(), [&](Repo& r, Context<Repo>& rcx) {
                if (!r.busy) r.mark_resolved(rcx, v.path);
            });
            cx.emit(ConflictClosed{});
        });
    });
}

// Leaves without writing the file; choices not yet saved are held only by the view.
void ConflictView::back(Context<ConflictView>& cx) { cx.emit(ConflictClosed{}); }

}  // namespace repo
