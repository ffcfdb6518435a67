#pragma once

// The commit box's model: the message the user writes (or has an agent
// write from the diff), the Amend switch that loads the last message into a
// blank box, and the commit, which stages everything first when nothing is
// staged (into a copy of the index, so that a refused commit leaves the
// staging as it was). Each kind of background work has its own task slot; a new task
// cancels the one in its slot. What the user must see is emitted as a
// `Notice`.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "repo/notice.h"
#include "repo/repo.h"
#include "runtime/app.h"
#include "store/kept_typing.h"

namespace repo {

// Has an agent answer `prompt` while working in `folder`; the task yields
// the reply or the error.
using MessageWriter = std::function<runtime::Task<base::Result<std::string>>(
    std::string prompt, std::filesystem::path folder, runtime::App& app)>;

// The diff put into a prompt is cut to this many bytes.
inline constexpr std::size_t max_prompt_diff = 16000;

// The prompt that asks for a commit message describing `diff`.
std::string commit_message_prompt(std::string_view diff);

struct CommitBox {
    static runtime::Entity<CommitBox> create(runtime::App& app, runtime::Entity<Repo> repo);

    runtime::Entity<Repo> repo;
    // The text area's whole text.
    std::string message;
    std::shared_ptr<const MessageWriter> writer;
    runtime::Task<void> amend_task;
    runtime::Task<void> write_task;
    runtime::Task<void> commit_task;
    bool amend = false;
    bool writing = false;
    bool committing = false;
    runtime::Subscription repo_observation;
    // Where the message is kept as it is typed, so that a quit before the
    // commit loses nothing; unset, it is not kept.
    std::optional<store::TypedKeep> keeping;

    // Takes the place to keep the message in, and puts back what it holds
    // when the box is still blank (a message already there is never replaced).
    void keep_message_in(runtime::Context<CommitBox>& cx, store::TypedKeep keep);
    // What the user typed into the box.
    void set_message(runtime::Context<CommitBox>& cx, std::string text);

    void set_amend(runtime::Context<CommitBox>& cx, bool on);
    void write_message(runtime::Context<CommitBox>& cx);
    void commit(runtime::Context<CommitBox>& cx);
    void unstage(runtime::Context<CommitBox>& cx, std::string path);
    // A write already running keeps the writer it started with.
    void set_writer(std::shared_ptr<const MessageWriter> next) { writer = std::move(next); }

private:
    void keep_message() const;
};

}  // namespace repo
