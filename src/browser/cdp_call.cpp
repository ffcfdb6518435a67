#include "browser/cdp_call.h"

#include <fmt/format.h>

#include "browser/error.h"

namespace browser {

namespace {

// Removes the slot whatever ends the call: the reply, the timeout, or the
// caller dropping the task.
struct ForgetOnExit {
    const CdpConnection& connection;
    std::uint64_t id;
    ~ForgetOnExit() { connection.forget(id); }
};

runtime::Task<void> expire(runtime::App& app, CdpConnection connection, std::uint64_t id, std::string method) {
    co_await app.timer(cdp_reply_limit);
    connection.complete(
        id, base::fail(BrowserErrorKind::NoAnswer, fmt::format("the browser did not answer {} within {} seconds",
                                                               method, cdp_reply_limit.count())));
}

}  // namespace

runtime::Task<base::Result<base::Json>> cdp_call(runtime::App& app, CdpConnection connection, std::string method,
                                                 base::Json params) {
    base::Result<CdpConnection::Sent> sent = connection.send_command(method, std::move(params));
    if (!sent) co_return base::fail(std::move(sent.error()));
    ForgetOnExit forget{connection, sent->id};
    runtime::Task<void> timeout = app.spawn(expire(app, connection, sent->id, method));
    std::optional<CdpReply> reply = co_await sent->reply.recv();
    if (!reply) co_return base::fail(BrowserErrorKind::Closed, browser_closed_message);
    co_return std::move(*reply);
}

}  // namespace browser
