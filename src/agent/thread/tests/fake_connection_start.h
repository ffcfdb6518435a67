#pragma once

// Starts a workspace connection on the scripted fake agent, from a source
// file of its own (the connection's records and the chat's entries do not
// share one).

#include <memory>

#include "agent/thread/live_connection.h"
#include "fake_agent/fake_agent.h"

namespace agent::test_support {

std::shared_ptr<LiveConnection> connect_fake_agent(runtime::App& app, const SupportedAgent& agent,
                                                   const FakeAgent& fake);

// Starts the agent row as it is in the folder, with the program's own
// environment (for a real agent).
std::shared_ptr<LiveConnection> connect_agent_in(runtime::App& app, const SupportedAgent& agent,
                                                 const std::filesystem::path& folder);

}  // namespace agent::test_support
