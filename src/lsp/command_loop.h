#pragma once

// A server's outgoing queue and the thread that writes it: the editor's
// requests and notifications in queue order, then, once the queue closes,
// "exit" and the end of the process.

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
        // Gets the reply's receiver once written, or the write error.
        runtime::OneshotSender<base::Result<ReplyReceiver>> reply;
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
// the queue's senders must be gone first.
class CommandLoop {
public:
    CommandLoop(std::shared_ptr<Transport> transport, CommandReceiver commands);
    ~CommandLoop();
    CommandLoop(const CommandLoop&) = delete;
    CommandLoop& operator=(const CommandLoop&) = delete;

private:
    std::thread m_thread;
};

}  // namespace lsp
