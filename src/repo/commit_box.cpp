/*
 * Connects the message box to git and to the agent that can write the message. Each operation
 * copies the folder and text it needs, runs the git call in the background, and applies the result
 * through a weak handle, so a box that is gone by then is simply skipped. The flags `writing` and
 * `committing` go up before the work starts and come down where its result is applied. Text typed
 * or written by the agent passes through `keep_message`, and a successful commit uses the same
 * call to clear what was kept.
 */
#include "repo/commit_box.h"

#include <fmt/format.h>

#include "base/text.h"
#include "git/commit_all.h"
#include "git/runner.h"
#include "git/stash.h"
#include "git/working_diff.h"
#include "repo/agent_text.h"

namespace repo {

namespace fs = std::filesystem;
using runtime::App;
using runtime::Context;
using runtime::Entity;
using runtime::Task;
using runtime::WeakEntity;

namespace {

// A status that is not loaded yet counts as nothing staged, so `write_message` then describes the
// uncommitted diff.
bool something_staged(const Repo& state) { return state.status && !state.status->staged.empty(); }

Notice error_notice(std::optional<std::string> title, const base::Error& error) {
    return {.kind = Notice::Kind::Error, .title = std::move(title), .message = error.with_causes()};
}

}  // namespace

std::string commit_message_prompt(std::string_view diff) {
    std::string shown;
    if (diff.size() <= max_prompt_diff) {
        shown = diff;
    } else {
        // `diff[cut]` is the first byte left out, and it exists because the diff is longer than
        // the limit here. If a three-byte character starts at 15999, bytes 16000 and 16001 are
        // continuation bytes, so the cut moves back to 15999 and the character is dropped whole.
        std::size_t cut = max_prompt_diff;
        // Back to the start of the character that spans the limit.
        while (cut > 0 && (static_cast<unsigned char>(diff[cut]) & 0xC0) == 0x80) --cut;
        // The count starts at the moved cut: a diff of 20000 bytes cut at 15999 reports 4001 more
        // bytes.
        shown = fmt::format("{}\n\u2026 (cut: {} more bytes)", diff.substr(0, cut), diff.size() - cut);
    }
    return fmt::format(
        "Write a git commit message for the staged changes below. Use the conventional style: a summary line under "
        "72 characters in the imperative mood, then a blank line and a short body only if it adds something. Reply "
        "with the message only, no code fences, no commentary, and do not use any tools.\n\n```diff\n{}\n```",
        shown);
}

Entity<CommitBox> CommitBox::create(App& app, Entity<Repo> repo) {
    return app.new_entity<CommitBox>([&](Context<CommitBox>& cx) {
        CommitBox box;
        // The observation must be made before `repo` is moved into the box on the next line. It
        // redraws the box when the repo changes, since the status is read from the repo and not
        // copied here.
        box.repo_observation = cx.observe(repo, [](CommitBox&, Context<CommitBox>& cx) { cx.notify(); });
        box.repo = std::move(repo);
        return box;
    });
}

void CommitBox::keep_message_in(Context<CommitBox>& cx, store::TypedKeep keep) {
    // The place is taken even when the box already has text, so later edits are kept there. A
    // message of spaces alone counts as blank and can be replaced.
    keeping = std::move(keep);
    if (!base::trim_unicode_space(message).empty()) return;
    const store::TypedFields kept = keeping->kept();
    if (auto found = kept.find("message"); found != kept.end()) {
        message = found->second;
        cx.notify();
    }
}

void CommitBox::set_message(Context<CommitBox>& cx, std::string text) {
    message = std::move(text);
    keep_message();
    cx.notify();
}

void CommitBox::keep_message() const {
    if (!keeping) return;
    // A blank message removes the kept entry instead of storing it, which is also how a finished
    // commit clears it.
    if (base::trim_unicode_space(message).empty())
        keeping->forget();
    else
        keeping->keep({{"message", message}});
}

void CommitBox::set_amend(Context<CommitBox>& cx, bool on) {
    amend = on;
    if (on && base::trim_unicode_space(message).empty()) {
        amend_task = cx.spawn([folder = repo.read(cx.app()).path](WeakEntity<CommitBox> weak, App& app) -> Task<void> {
            auto job = app.background().spawn([folder] { return git::commit_message(folder); });
            base::Result<std::string> last = co_await std::move(job);
            // A failed read gives no notice: the switch stays on and the message stays as it was.
            if (!last) co_return;
            (void)weak.update(app, [&](CommitBox& box, Context<CommitBox>& cx) {
                box.message = std::move(*last);
                cx.notify();
            });
        });
    }
    cx.notify();
}

void CommitBox::write_message(Context<CommitBox>& cx) {
    if (!writer) return;
    const Repo& state = repo.read(cx.app());
    fs::path folder = state.path;
    // Decided here and copied, because the background job must not read the repo entity.
    bool staged = something_staged(state);
    writing = true;
    cx.notify();
    auto diff = cx.background().spawn([folder, staged]() -> base::Result<std::string> {
        // The three `--no-` flags keep the user's git settings for colours, external diff tools
        // and text conversion out of the output, so the agent gets a plain patch.
        if (staged)
            return git::git_output(folder, {"diff", "--cached", "--no-color", "--no-ext-diff", "--no-textconv"});
        return git::uncommitted_diff_text(folder);
    });
    // Copying the shared pointer into `held` keeps this writer alive even if `set_writer` swaps it
    // while the diff is being read.
    write_task = cx.spawn([diff = std::move(diff), held = writer, folder](WeakEntity<CommitBox> weak,
                                                                          App& app) mutable -> Task<void> {
        base::Result<std::string> text = co_await std::move(diff);
        // Ends a write early without touching the message. The exits below go through it, except
        // the one taken when the box itself is gone.
        auto stop = [&](Notice notice) {
            // A notification draws no view again, and the write button
            // would go on saying "Writing…".
            (void)weak.update(app, [&](CommitBox& box, Context<CommitBox>& cx) {
                box.writing = false;
                cx.emit(std::move(notice));
                cx.notify();
            });
        };
        if (!text) {
            stop(error_notice(std::nullopt, text.error()));
            co_return;
        }
        if (base::trim_unicode_space(*text).empty()) {
            stop(
                {.kind = Notice::Kind::Warning, .title = std::nullopt, .message = "There are no changes to describe."});
            co_return;
        }
        std::string prompt = commit_message_prompt(*text);
        // The writer is started inside the update, so no agent is asked for a box that has closed.
        // Its task is handed out and awaited afterwards, because the update's callback is not a
        // coroutine and cannot wait.
        auto asked = weak.update(app, [&](CommitBox&) { return (*held)(std::move(prompt), folder, app); });
        if (!asked) co_return;
        Task<base::Result<std::string>> answer = std::move(*asked);
        base::Result<std::string> reply = co_await std::move(answer);
        if (!reply) {
            stop(error_notice("Could not write a message", reply.error()));
            co_return;
        }
        (void)weak.update(app, [&](CommitBox& box, Context<CommitBox>& cx) {
            box.writing = false;
            box.message = tidy_agent_text(*reply);
            box.keep_message();
            cx.notify();
        });
    });
}

void CommitBox::commit(Context<CommitBox>& cx) {
    const Repo& state = repo.read(cx.app());
    fs::path folder = state.path;
    // True only for a loaded status with changes and none of them staged. An amend is left out, so
    // amending with nothing staged just rewords the last commit instead of pulling in the whole
    // working tree.
    bool commit_all = !amend && state.status && state.status->staged.empty() && !state.status->entries.empty();
    committing = true;
    // Emptying the slot cancels a running write, whose late reply would otherwise fill the box
    // again after the commit. The cancelled task can no longer lower `writing`, so that is done
    // here.
    write_task = {};
    writing = false;
    cx.notify();
    auto job = cx.background().spawn([folder, text = message, commit_all, amending = amend] {
        // Staged into a copy of the index, so that a refused commit leaves
        // the user's staging as it was.
        if (commit_all) return git::commit_all(folder, text);
        return git::commit(folder, text, amending);
    });
    commit_task = cx.spawn([job = std::move(job)](WeakEntity<CommitBox> weak, App& app) mutable -> Task<void> {
        base::Result<std::string> id = co_await std::move(job);
        (void)weak.update(app, [&](CommitBox& box, Context<CommitBox>& cx) {
            box.committing = false;
            // Only success clears the message and the switch; after a failure both stay, ready for
            // another try.
            if (id) {
                box.amend = false;
                box.message.clear();
                box.keep_message();
                cx.emit(Notice{
                    .kind = Notice::Kind::Success, .title = std::nullopt, .message = fmt::format("Committed {}", *id)});
            } else {
                cx.emit(error_notice("Commit failed", id.error()));
            }
            // Asked for after a failure too, since a refused commit can still have changed files,
            // for example through a hook.
            box.repo.update(cx.app(), [](Repo& state, Context<Repo>& rcx) { state.request_refresh(rcx); });
            cx.notify();
        });
    });
}

void CommitBox::unstage(Context<CommitBox>& cx, std::string path) {
    // No notify is needed here: the observation set up in `create` redraws the box when the repo
    // notifies.
    repo.update(cx.app(), [&](Repo& state, Context<Repo>& rcx) { state.unstage(rcx, std::move(path)); });
}

}  // namespace repo
