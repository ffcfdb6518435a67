#pragma once

#include <chrono>
#include <string>

#include "base/error.h"
#include "base/json.h"
#include "browser/cdp_connection.h"
#include "runtime/app.h"

namespace browser {

inline constexpr std::chrono::seconds cdp_reply_limit{60};

// Sends one command (to the connection's session, when it has one) and waits
// for its reply: the reply's `result`, or the browser's error text, or "the
// browser closed" when the channel goes away, or "the browser did not answer
// <method> within 60 seconds" on the application's clock. Dropping the task
// forgets the command; a late reply is then ignored.
runtime::Task<base::Result<base::Json>> cdp_call(runtime::App& app, CdpConnection connection, std::string method,
                                                 base::Json params);

}  // namespace browser
