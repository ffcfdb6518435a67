/*
 * Moves the slow work on terminal agents to background jobs and applies the results when they come
 * back. The start functions collect the due entries and spawn one task for each; the task awaits a
 * job that works on copies, then applies its result by pane, because the registry may have changed
 * meanwhile. For answer checks, synced_at and sync_retries in the entry carry the state from tick
 * to tick. say_farewell works on entries already out of the registry, and terminal_agent_looked_at
 * only reads.
 */
#include "workspace/app/terminal_agent_sync.h"

#include <algorithm>

#include <fmt/format.h>

#include "agent/notes/record_watches.h"
#include "agent/terminal_agents/cli_chat_sync.h"
#include "agent/terminal_agents/session_discovery.h"
#include "gui/window.h"
#include "store/sessions.h"
#include "store/writer_lane.h"
#include "terminal/terminal_hub.h"
#include "workspace/app_state.h"
#include "workspace/operations/housekeeping.h"
#include "workspace/root/windows.h"

namespace workspace {

namespace {

// A copy of the entry's fields, so a check never reaches into the registry from the background.
struct AnswerJob {
    std::string pane;
    std::int64_t chat_id = 0;
    std::string agent_id;
    std::optional<std::string> session_id;
    std::optional<std::filesystem::path> transcript_path;
    std::int64_t event_at = 0;
};

// A check is due when the turn has ended and its last event was not checked yet. With
// last_event_at 900 and synced_at 900 nothing is due; an event at 950, or a synced_at of -1, makes
// it due.
bool answer_due(const agent::TerminalAgent& a) {
    return a.chat_id &&
           (a.state == agent::TerminalAgentState::Finished || a.state == agent::TerminalAgentState::Idle) &&
           a.synced_at != a.last_event_at;
}

// Only NotSaved can lead to another try; the other outcomes settle the event.
void apply_answer_check(runtime::App& app, const AnswerJob& job, const agent::AnswerCheck& outcome) {
    if (outcome.outcome == agent::AnswerOutcome::Saved) {
        agent::ReviewRounds::changed(outcome.review_id, app);
        return;
    }
    if (outcome.outcome != agent::AnswerOutcome::NotSaved) return;
    const auto* registry = app.try_global<agent::TerminalAgents>();
    const agent::TerminalAgent* entry = registry ? registry->for_pane(job.pane) : nullptr;
    // Allows 30 checks for an event: the first runs with a count of 0, each retry adds one, and
    // the check that finds 29 is the last. When synced_at no longer equals last_event_at, a newer
    // event came in during the check and will get its own.
    if (!entry || entry->sync_retries >= answer_check_retries - 1 || entry->synced_at != entry->last_event_at) return;
    // The program may not have written its last reply yet: the next tick asks again.
    app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& all) {
        for (auto& a : all.entries)
            if (a.pane == job.pane) {
                ++a.sync_retries;
                // No event is marked as checked by -1, so the entry is due again, and
                // start_answer_checks takes it as a sign to keep the count.
                a.synced_at = -1;
            }
    });
}

}  // namespace

void start_session_lookups(runtime::App& app, std::int64_t now_ms) {
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    // Taken only once the state is known to be there, so no lookup is taken that could not be
    // started.
    auto due = agent::take_due_lookups(app, now_ms);
    if (due.empty()) return;
    const store::StoreHandle store = state->store();
    for (auto& [pane, search] : due)
        app.spawn(
               [store, pane = std::move(pane), search = std::move(search)](runtime::App& app) -> runtime::Task<void> {
                   auto job =
                       app.background().spawn([store, search] { return agent::find_new_cli_session(store, search); });
                   auto found = co_await std::move(job);
                   // A search that found nothing changes nothing in the registry.
                   if (found) agent::apply_found_session(app, pane, *found);
               })
            .detach();
}

// Marks the entries as checked before any job starts, so that the next tick does not start a
// second check of the same event while the first still runs.
void start_answer_checks(runtime::App& app) {
    const auto* registry = app.try_global<agent::TerminalAgents>();
    const auto* state = app.try_global<AppState>();
    if (!registry || !state || std::ranges::none_of(registry->entries, answer_due)) return;
    std::vector<AnswerJob> jobs;
    app.update_global<agent::TerminalAgents>([&](agent::TerminalAgents& all) {
        for (auto& a : all.entries) {
            if (!answer_due(a)) continue;
            // A new event starts the count afresh; -1 means a retry of the same event, whose count
            // must go on or the retries would never end.
            if (a.synced_at != -1) a.sync_retries = 0;
            a.synced_at = a.last_event_at;
            jobs.push_back({.pane = a.pane,
                            .chat_id = *a.chat_id,
                            .agent_id = a.agent_id,
                            .session_id = a.session_id,
                            .transcript_path = a.transcript_path,
                            .event_at = a.last_event_at});
        }
    });
    const store::StoreHandle store = state->store();
    for (auto& job : jobs)
        app.spawn([store, job = std::move(job)](runtime::App& app) -> runtime::Task<void> {
               auto check = app.background().spawn([store, job] {
                   return agent::check_review_answer(store, job.chat_id, job.agent_id, job.session_id,
                                                     job.transcript_path);
               });
               auto outcome = co_await std::move(check);
               apply_answer_check(app, job, outcome);
           })
            .detach();
}

void say_farewell(runtime::App& app, const std::vector<agent::TerminalAgent>& removed) {
    const auto* state = app.try_global<AppState>();
    if (!state) return;
    const store::StoreHandle store = state->store();
    for (const auto& gone : removed) {
        // Without a chat there is no row to date and nothing to import into.
        if (!gone.chat_id) continue;
        // A chat whose agent is gone keeps the time of its last event.
        if (gone.last_event_at > gone.saved_at)
            store::write_in_background(app, store, fmt::format("keeping the time of chat {}", *gone.chat_id),
                                       [chat = *gone.chat_id, at = gone.last_event_at](const store::StoreHandle& s) {
                                           return store::touch_session(s, chat, at);
                                       });
        // Agents without a known transcript format end here, with their time kept but no import.
        if (!agent::transcript_format(gone.agent_id)) continue;
        auto row = store::get_session(store, *gone.chat_id);
        const std::optional<std::int64_t> workspace =
            row && *row ? std::optional<std::int64_t>((*row)->project_id) : std::nullopt;
        app.spawn([store, gone, workspace](runtime::App& app) -> runtime::Task<void> {
               auto sync = app.background().spawn([store, gone] {
                   return agent::sync_cli_chat(store, *gone.chat_id, gone.agent_id, gone.session_id,
                                               gone.transcript_path);
               });
               auto outcome = co_await std::move(sync);
               // When the chat's row could not be read, the import has still run and only its
               // outcome goes unannounced.
               if (!workspace || outcome.outcome == agent::AnswerOutcome::NothingToDo) co_return;
               if (outcome.outcome == agent::AnswerOutcome::Saved) agent::ReviewRounds::changed(outcome.review_id, app);
               post_agent_notice(app, *workspace);
           })
            .detach();
    }
}

// Compares entity ids, so the agent's terminal need not be opened. An active window of the program
// is enough; which workspace that window shows is not asked.
bool terminal_agent_looked_at(const agent::TerminalAgent& agent, const runtime::App& app) {
    auto windows = workspace_windows(app);
    if (std::ranges::none_of(windows, [](const gui::Window* w) { return w && w->is_active(); })) return false;
    if (agent.terminal.is_released()) return false;
    for (const auto& [workspace, list] : terminal::TerminalHub::all_terminals(app)) {
        // A list of the right workspace with another terminal in front does not end the search,
        // since a further list may match.
        if (workspace != agent.project_id) continue;
        auto front = list.read(app).active_terminal();
        if (front && front->entity_id() == agent.terminal.entity_id()) return true;
    }
    return false;
}

}  // namespace workspace
