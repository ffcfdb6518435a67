/*
 * Starts live agent connections for tests by filling in a workspace plan and handing it to
 * LiveConnection. One way runs in the surroundings of a fake agent, the other in the real
 * environment of the test process with a folder the caller names.
 */
#include "fake_connection_start.h"

#include "fake_surroundings.h"

#include "agent/connection/connection.h"
#include "env/program_lookup.h"
#include "platform/environment.h"
#include "platform/root.h"

namespace agent::test_support {

namespace fs = std::filesystem;

std::shared_ptr<LiveConnection> connect_fake_agent(runtime::App& app, const SupportedAgent& agent,
                                                   const FakeAgent& fake) {
    WorkspaceStart plan;
    plan.folder = fake.work();
    // Data goes under the fake's own folder, apart from the work folder.
    plan.data_dir = fake.folder() / "data";
    plan.surroundings = surroundings_for(fake);
    return LiveConnection::start_for_workspace(app, agent, plan);
}

std::shared_ptr<LiveConnection> connect_agent_in(runtime::App& app, const SupportedAgent& agent,
                                                 const fs::path& folder) {
    // Without HOME the path is empty, because a path must not be built from a null pointer.
    LaunchEnvironment surroundings = test_support::surroundings_with(
        platform::current_environment(), fs::path(std::getenv("HOME") ? std::getenv("HOME") : ""));
    // Held as the workspace model holds a workspace's folder: an agent
    // starts only in a held one.
    (void)platform::Root::hold(platform::NamedFolder::user_named(folder));
    WorkspaceStart plan;
    plan.folder = folder;
    plan.data_dir = folder / ".data";
    plan.surroundings = std::move(surroundings);
    return LiveConnection::start_for_workspace(app, agent, plan);
}

}  // namespace agent::test_support
