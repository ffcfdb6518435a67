#pragma once

// One-shot agent jobs: an installed agent's command-line program is run once,
// non-interactively, in a working folder; it gets the prompt and its final
// answer comes back as plain text. No session, transcript or store rows.

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/environment.h"
#include "runtime/app.h"
#include "store/handle.h"

namespace agent {

// What a job needs of an agent's row in the table of supported agents.
struct OneShotAgent {
    std::string id;
    std::string name;
    // The agent's usual command-line program.
    std::string command;
    std::vector<std::pair<std::string, std::string>> environment;
};

// What a job reaches outside itself; the program's own surroundings by
// default (see default_one_shot_surroundings).
struct OneShotSurroundings {
    std::function<std::optional<std::filesystem::path>(std::string_view program)> find_program;
    // Whether the agent can be started as a protocol agent at all.
    std::function<bool(const OneShotAgent&)> launchable;
    // Where Codex writes its answer ("oneshot" in the data folder).
    std::filesystem::path answer_folder;
    platform::EnvironmentMap environment;
    std::chrono::milliseconds time_limit = std::chrono::seconds(180);
    // How long a stream's reader may still take once the program ended.
    std::chrono::milliseconds drain_limit = std::chrono::seconds(5);
};
OneShotSurroundings default_one_shot_surroundings(const store::StoreHandle& store);

// The agent under "agent.default": the stored value must be a JSON string
// (white space may follow it); anything else gives the empty text.
std::string saved_default_agent(const store::StoreHandle& store);

// The saved default agent when its program is found, else the first agent
// of the table whose program is found.
std::optional<OneShotAgent> choose_one_shot_agent(std::string_view saved_default, std::span<const OneShotAgent> agents,
                                                  const OneShotSurroundings& surroundings);

// Runs one job and blocks for up to the time limit; only on the job's own
// thread. A stop asked for kills the program and ends the job.
[[nodiscard]] base::Result<std::string> run_one_shot(const OneShotAgent& agent, const std::string& prompt,
                                                     const std::filesystem::path& folder,
                                                     const OneShotSurroundings& surroundings,
                                                     std::stop_token stop = {});

// Cline's answer from its JSON lines, or the message that says why not.
base::Result<std::string> cline_answer(std::string_view output);

// Chooses the agent and runs the job on a thread named "one-off-agent"; the
// task completes on the foreground with the answer or the error. It holds
// what it needs by value, so it may start later than it was made.
runtime::Task<base::Result<std::string>> start_one_shot(runtime::App& app, store::StoreHandle store, std::string prompt,
                                                        std::filesystem::path folder, std::vector<OneShotAgent> agents,
                                                        OneShotSurroundings surroundings);

// The job runner handed to views that write texts with an agent.
using OneShotRunner = std::function<runtime::Task<base::Result<std::string>>(
    std::string prompt, std::filesystem::path folder, runtime::App&)>;
OneShotRunner one_shot_runner(store::StoreHandle store, std::vector<OneShotAgent> agents);
// The same with fixed surroundings, for tests that install fake agent programs.
OneShotRunner one_shot_runner(store::StoreHandle store, std::vector<OneShotAgent> agents,
                              OneShotSurroundings surroundings);

// The rows of the supported-agents table as jobs see them, in table order.
std::vector<OneShotAgent> supported_one_shot_agents();

}  // namespace agent
