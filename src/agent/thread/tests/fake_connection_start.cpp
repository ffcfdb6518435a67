#include "fake_connection_start.h"

#include "fake_surroundings.h"

#include "agent/connection/connection.h"
#include "env/program_lookup.h"
#include "platform/environment.h"

namespace agent::test_support {

namespace fs = std::filesystem;

std::shared_ptr<LiveConnection> connect_fake_agent(runtime::App& app, const SupportedAgent& agent,
                                                   const FakeAgent& fake) {
    WorkspaceStart plan;
    plan.folder = fake.work();
    plan.data_dir = fake.folder() / "data";
    plan.surroundings = surroundings_for(fake);
    return LiveConnection::start_for_workspace(app, agent, plan);
}

std::shared_ptr<LiveConnection> connect_agent_in(runtime::App& app, const SupportedAgent& agent,
                                                 const fs::path& folder) {
    LaunchEnvironment surroundings;
    auto environment = std::make_shared<platform::EnvironmentMap>(platform::current_environment());
    surroundings.current_env = [environment] { return *environment; };
    auto lookup = std::make_shared<env::ProgramLookup>(
        [environment](std::string_view name) -> std::optional<std::string> {
            auto it = environment->find(std::string(name));
            if (it == environment->end()) return std::nullopt;
            return it->second;
        });
    surroundings.commands.find_program = [lookup](std::string_view name) { return lookup->find_program(name); };
    surroundings.commands.own_executable = [](std::string_view) -> std::expected<fs::path, std::string> {
        return std::unexpected("not used");
    };
    surroundings.home_folder = [] { return fs::path(std::getenv("HOME") ? std::getenv("HOME") : ""); };
    WorkspaceStart plan;
    plan.folder = folder;
    plan.data_dir = folder / ".data";
    plan.surroundings = std::move(surroundings);
    return LiveConnection::start_for_workspace(app, agent, plan);
}

}  // namespace agent::test_support
