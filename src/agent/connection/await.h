#pragma once

// Awaiting the connection's one-shot events inside runtime tasks: a call's
// reply, the next entry of the incoming queue, one turn of the loop.

#include "agent/connection/incoming.h"
#include "agent/connection/reply.h"
#include "runtime/executor.h"
#include "runtime/task.h"

namespace agent {

// The call's outcome. Dropping the task abandons the call: a late reply is
// then discarded by the call layer.
runtime::Task<CallResult> await_reply(PendingReply reply);

// Completes once the queue has an entry or has ended.
runtime::Task<void> await_incoming(IncomingReceiver& receiver);

// Completes on a later turn of the foreground loop.
runtime::Task<void> yield_once(runtime::ForegroundExecutor foreground);

}  // namespace agent
