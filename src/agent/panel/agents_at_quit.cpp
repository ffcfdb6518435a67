/*
 * Registers a quit callback that defers `stop`, with stop_all_agents standing in when the caller
 * passes an empty function.
 */
#include "agent/panel/agents_at_quit.h"

#include "agent/connection/agent_process.h"

namespace agent {

runtime::Subscription stop_agents_at_quit(runtime::App& app, std::function<void()> stop) {
    if (!stop) stop = [] { stop_all_agents(); };
    return app.on_quit([stop = std::move(stop)](runtime::App& a) { a.defer([stop] { stop(); }); });
}

}  // namespace agent
