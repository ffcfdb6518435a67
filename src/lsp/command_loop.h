#pragma once

// A server's outgoing queue and the thread that writes it: the editor's
// requests and notifications in queue order, then, once the queue closes,
// "exit" and the end of the process.

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "base/json.h"
#include "lsp/transport.h"
#include "runtime/channel.h"

namespace lsp {

struct ServerCommand {
    struct Request {
        std::string method;
        base::Json params;
        // Gets the server's reply, the stop message, or the write error. The
        // requester made the channel, so that it waits for one hand-over only.
        ReplySender reply;
    };
    struct Notification {
        std::string method;
        base::Json params;
    };
    std::variant<Request, Notification> command;
};

using CommandSender = runtime::Sender<ServerCommand>;
using CommandReceiver = runtime::Receiver<ServerCommand>;

// Runs until the queue closes; the caller's thread blocks meanwhile.
void command_loop(std::shared_ptr<Transport> transport, CommandReceiver commands);

// The thread that runs command_loop. Destroying it waits for the loop, so
// the queue's senders must be gone first; a loop stuck writing to a server
// that stopped reading is freed by ending the server after a short wait.
class CommandLoop {
public:
    CommandLoop(std::shared_ptr<Transport> transport, CommandReceiver commands);
    ~CommandLoop();
    CommandLoop(const CommandLoop&) = delete;
    CommandLoop& operator=(const CommandLoop&) = delete;

    static constexpr auto end_wait = std::chrono::milliseconds(500);

private:
    std::shared_ptr<Transport> m_transport;
    std::future<void> m_finished;
    std::jthread m_thread;
};

}  // namespace lsp
