#pragma once

#include <optional>
#include <utility>

#include "agent/thread/chat_connection.h"
#include "runtime/channel.h"
#include "runtime/task.h"

namespace agent::test_support {

// The answer a fake agent gives to one request; a sender dropped without an
// answer stands for an agent that has gone.
inline runtime::Task<CallResult> fake_reply(runtime::OneshotReceiver<CallResult> rx) {
    std::optional<CallResult> value = co_await rx.recv();
    if (!value) co_return std::unexpected(CallError::exited());
    co_return std::move(*value);
}

}  // namespace agent::test_support
