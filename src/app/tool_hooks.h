#pragma once

// The hooks through which the work tools reach the services built above
// them: a commit's checks and a branch's pull request read from GitHub, the code symbols that chat
// mentions offer, and the agents running in terminals counted with each
// workspace's work; and the deletion and renaming of a chat through the
// chats that may be running it.

#include "runtime/app.h"

namespace app {

void install_tool_hooks(runtime::App& app);

}  // namespace app
