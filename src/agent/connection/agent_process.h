#pragma once

// Starting one agent program with its three standard streams as pipes, each
// served by a thread of its own ("acp-write", "acp-read", "acp-stderr"), and
// the process-wide list from which every agent can be stopped at once.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "agent/connection/incoming.h"
#include "agent/connection/reader.h"
#include "agent/connection/rpc.h"
#include "base/error.h"
#include "platform/environment.h"
#include "platform/pipe.h"
#include "platform/root.h"

namespace agent {

struct SpawnedAgent {
    std::shared_ptr<Rpc> rpc;
    IncomingReceiver incoming;
};

// The workspace's folder an agent is to work in, reached from the root the
// workspace holds: a folder no open workspace holds is refused rather than
// entered by its path. Blocks (on a worker). Errors: "the folder it works in,
// {folder}, no longer exists"; the held root's refusal.
[[nodiscard]] base::Result<platform::Root> workspace_folder_for_agent(const std::filesystem::path& folder);

// Starts the program exactly as named, with the arguments in order, in the
// working folder (entered from its opened root, so a folder renamed away and
// replaced by a link is refused) and with exactly the environment map. Blocks
// until the child and its three threads run. Errors: the root's refusal of a
// replaced folder; "starting {program}" with the system's error as cause;
// "agent stdin" / "agent stdout" / "agent stderr".
[[nodiscard]] base::Result<SpawnedAgent> spawn_agent_process(const std::filesystem::path& program,
                                                             const std::vector<std::string>& arguments,
                                                             const platform::Root& working_folder,
                                                             const platform::EnvironmentMap& environment);

// Stops every agent process started so far that still exists, at once.
void stop_all_agents();
// How many entries the list of running agents holds (for tests).
std::size_t running_agents_listed();

// The bodies of the two stream threads other than the reader.
void write_agent_input(WriterReceiver queue, platform::PipeWriter input);
void drain_agent_stderr(ByteSource& errors, StderrTail& tail);

}  // namespace agent
