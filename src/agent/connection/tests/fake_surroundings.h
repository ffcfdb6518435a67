#pragma once

// The launch surroundings for an agent started in a test: the given
// environment (the fake agent's by default, whose PATH holds its bin folder),
// a program lookup over that environment's PATH that searches again each time
// (tests install programs as they go), and a home folder (the fake agent's
// folder by default).

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>

#include "agent/connection/launch.h"
#include "env/program_lookup.h"
#include "fake_agent/fake_agent.h"
#include "platform/environment.h"

namespace agent::test_support {

// The surroundings over a given environment and home folder, for agents that
// are not the fake agent (a real one, or the fake one started by command).
inline LaunchEnvironment surroundings_with(platform::EnvironmentMap environment, std::filesystem::path home,
                                           std::optional<std::filesystem::path> own_executable = std::nullopt) {
    LaunchEnvironment out;
    auto shared = std::make_shared<platform::EnvironmentMap>(std::move(environment));
    out.current_env = [shared] { return *shared; };
    auto lookup = std::make_shared<env::ProgramLookup>([shared](std::string_view name) -> std::optional<std::string> {
        auto it = shared->find(std::string(name));
        if (it == shared->end()) return std::nullopt;
        return it->second;
    });
    out.commands.find_program = [lookup](std::string_view name) {
        lookup->clear_cache();
        return lookup->find_program(name);
    };
    out.commands.own_executable = [own_executable](std::string_view) -> base::Result<std::filesystem::path> {
        if (own_executable) return *own_executable;
        return base::fail("not in tests");
    };
    out.home_folder = [home = std::move(home)] { return home; };
    return out;
}

inline LaunchEnvironment surroundings_for(const FakeAgent& fake, platform::EnvironmentMap environment,
                                          std::optional<std::filesystem::path> own_executable = std::nullopt) {
    return surroundings_with(std::move(environment), fake.folder(), std::move(own_executable));
}

inline LaunchEnvironment surroundings_for(const FakeAgent& fake) { return surroundings_for(fake, fake.environment()); }

}  // namespace agent::test_support
