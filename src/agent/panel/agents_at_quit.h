#pragma once

#include <functional>

#include "runtime/app.h"

namespace agent {

// At quit, every agent process is stopped once the quit steps of the
// workspaces' chats have saved what the chats hold: the stop is deferred to
// the end of the quit update, so it runs after every quit callback whatever
// the order they were registered in. The program keeps the subscription for
// its whole run. `stop` defaults to stopping every agent process started.
[[nodiscard]] runtime::Subscription stop_agents_at_quit(runtime::App& app, std::function<void()> stop = {});

}  // namespace agent
