/*
 * Drains a server's command queue on a thread of its own, handing each item to the transport, and
 * ends the process once the queue closes. A future set after the loop's return lets the destructor
 * tell a finished loop from a stuck one.
 */
#include "lsp/command_loop.h"

namespace lsp {

void command_loop(std::shared_ptr<Transport> transport, CommandReceiver commands) {
    while (auto next = commands.recv_blocking()) {
        if (auto* request = std::get_if<ServerCommand::Request>(&next->command)) {
            transport->send_request_to(request->method, std::move(request->params), std::move(request->reply));
        } else {
            auto& notification = std::get<ServerCommand::Notification>(next->command);
            (void)transport->send_notification(notification.method, std::move(notification.params));
        }
    }
    // No shutdown request first: the server is ended right after it is told.
    (void)transport->send_notification("exit", nullptr);
    transport->kill();
}

CommandLoop::CommandLoop(std::shared_ptr<Transport> transport, CommandReceiver commands) : m_transport(transport) {
    std::promise<void> finished;
    m_finished = finished.get_future();
    m_thread = std::jthread(
        [transport = std::move(transport), commands = std::move(commands), finished = std::move(finished)]() mutable {
            command_loop(std::move(transport), std::move(commands));
            finished.set_value();
        });
}

CommandLoop::~CommandLoop() {
    // A timeout means that the thread has not left command_loop yet; killing the transport frees a
    // blocked write, without which the join below could wait forever.
    if (m_finished.valid() && m_finished.wait_for(end_wait) != std::future_status::ready) m_transport->kill();
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace lsp
