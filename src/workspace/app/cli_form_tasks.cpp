/*
 * Types a prompt into an agent's terminal program and carries steps between that program's own
 * record and a chat. Counting and importing share one reader, so a count taken earlier can serve
 * as the import's mark. The typing coroutine looks the terminal up again after each wait, because
 * it may close in between.
 */
#include "workspace/app/cli_form_tasks.h"

#include <fmt/format.h>

#include "agent/cli_sessions/cli_transcript.h"
#include "agent/records/entries.h"

namespace workspace {

namespace {

// Empty when the request names neither a transcript nor a session, without trying to read;
// otherwise the reader's own answer is passed on.
std::optional<std::vector<agent::CliTurn>> read_steps(const StepRequest& request) {
    if (!request.transcript && !request.session_id) return std::nullopt;
    return agent::read_cli_conversation({.path = request.transcript,
                                         .agent_id = request.agent_id,
                                         .session_id = request.session_id.value_or(std::string()),
                                         .folder = request.folder.string(),
                                         .env_overrides = request.env});
}

}  // namespace

runtime::Task<void> type_into_cli(runtime::App& app, runtime::WeakEntity<terminal::Terminal> terminal,
                                  std::string text) {
    // The look numbered 240 leaves the loop without waiting, so there are at most 239 waits of 250
    // ms, just under a minute.
    for (int look = 1;; ++look) {
        auto t = terminal.upgrade();
        if (!t || t.read(app).exited) co_return;
        if (t.read(app).bracketed_paste() || look >= cli_ready_polls) break;
        co_await app.timer(cli_ready_poll);
    }
    co_await app.timer(3 * cli_ready_poll);
    if (auto t = terminal.upgrade())
        t.read(app).paste(text);
    else
        co_return;
    co_await app.timer(2 * cli_ready_poll);
    // Enter submits the prompt; a program that ended meanwhile drops it.
    if (auto t = terminal.upgrade()) t.read(app).write("\r");
}

std::size_t count_cli_steps(const StepRequest& request) {
    auto steps = read_steps(request);
    return steps ? steps->size() : 0;
}

StepImport import_cli_steps(const StepRequest& request, const store::StoreHandle& store, std::int64_t chat_id,
                            std::uint64_t mark) {
    // Having nothing to read from counts as a success with no steps; past this check, the same
    // empty answer from read_steps means Unreadable.
    if (!request.session_id && !request.transcript) return {.kind = StepImport::Kind::Added, .added = 0, .error = {}};
    auto steps = read_steps(request);
    if (!steps) return {.kind = StepImport::Kind::Unreadable, .added = 0, .error = {}};
    // With a mark of 12 and a record of 9 steps nothing is appended. A record of exactly 12 passes
    // on to the append.
    if (steps->size() < mark)
        return {.kind = StepImport::Kind::Failed,
                .added = 0,
                .error = fmt::format("the agent's record holds {} steps, fewer than the {} the chat knew",
                                     steps->size(), mark)};
    auto added = agent::append_cli_steps(store, chat_id, *steps, static_cast<std::size_t>(mark));
    if (!added) return {.kind = StepImport::Kind::Failed, .added = 0, .error = added.error().with_causes()};
    return {.kind = StepImport::Kind::Added, .added = *added, .error = {}};
}

}  // namespace workspace
