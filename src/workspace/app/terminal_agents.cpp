/*
 * Finds the transcript of a terminal's agent in two steps. transcript_locator copies what the
 * registry knows into a plain value; resolve_transcript needs only that value and no app, so its
 * blocking search can run away from the UI thread. The hook events registered here feed that
 * registry.
 */
#include "workspace/app/terminal_agents.h"

#include <algorithm>

#include "agent/cli_sessions/cli_sessions.h"
#include "agent/terminal_agents/hook_events.h"
#include "agent/terminal_agents/registry.h"
#include "control/registry.h"
#include "workspace/app/screen_requests.h"

namespace workspace {

bool terminal_offers_transcript(runtime::EntityId terminal, const runtime::App& app) {
    auto agent = agent::terminal_agent_of(terminal, app);
    return agent && transcript_kind(agent->agent_id).has_value();
}

std::optional<TranscriptLocator> transcript_locator(runtime::EntityId terminal, const runtime::App& app) {
    auto agent = agent::terminal_agent_of(terminal, app);
    if (!agent) return std::nullopt;
    // A path the hooks named wins, and works even after the terminal is gone.
    if (agent->transcript_path) return KnownTranscript{*agent->transcript_path};
    auto t = agent->terminal.upgrade();
    // The search needs the terminal's current folder, so a closed terminal gives no locator.
    if (!t) return std::nullopt;
    return TranscriptSearch{.agent_id = agent->agent_id,
                            .folder = t.read(app).cwd,
                            .session_id = agent->session_id,
                            .started_at = agent->created_at};
}

std::optional<std::filesystem::path> resolve_transcript(const TranscriptLocator& locator) {
    if (const auto* known = std::get_if<KnownTranscript>(&locator)) return known->file;
    const auto& search = std::get<TranscriptSearch>(locator);
    std::vector<SavedCliSession> saved;
    // Sessions without a file are passed on too; the pick decides by session id and start time.
    for (auto& session : agent::list_cli_sessions(search.agent_id, search.folder, {})) {
        saved.push_back({.id = session.id,
                         .changed_at = session.modified_ms,
                         .path = session.path ? std::optional<std::string>(session.path->string()) : std::nullopt});
    }
    auto picked = pick_transcript_session(saved, search.session_id, search.started_at);
    if (!picked) return std::nullopt;
    return std::filesystem::path(*picked);
}

void register_agent_event(runtime::App& app) {
    control::ControlRegistry::register_method(app, "agent.event", control::MethodKind::Immediate,
                                              control::immediate_handler(agent::handle_agent_event));
}

}  // namespace workspace
