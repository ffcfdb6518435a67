#pragma once

// The program's end of the extension link: the "chrome-bridge" socket, whose
// name the data folder publishes for the native host, a thread that accepts
// the hosts' connections and a thread per connection that reads its lines.
// Everything they read reaches the UI thread through one bounded channel.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>

#include "base/error.h"
#include "base/json.h"
#include "control/endpoint.h"
#include "control/pipe.h"
#include "runtime/channel.h"

namespace browser {

// The longest line the program reads from a host: the host's own limit for
// one of Chrome's frames.
inline constexpr std::size_t bridge_line_limit = 67'108'864;
inline constexpr std::size_t bridge_channel_capacity = 256;
// Items the UI thread takes in one update.
inline constexpr std::size_t bridge_batch_limit = 64;

// One connection's writing half, shared by everything that sends to that
// extension: a line is written whole under the lock, so lines of different
// senders never interleave.
class BridgeWriter {
public:
    BridgeWriter(control::PipeWriter writer, control::PipeReader reader)
        : m_writer(std::move(writer)), m_reader(std::move(reader)) {}

    // Ends the connection for both sides; the host sees the end of its input.
    void close() const { m_reader.shutdown(); }

private:
    friend base::Result<void> send_bridge_line(BridgeWriter& cell, std::string text);

    std::mutex m_lock;
    control::PipeWriter m_writer;
    control::PipeReader m_reader;
    // A line that failed half-way leaves the stream unusable for the rest.
    bool m_poisoned = false;
};

// Writes `text` and a line feed. Fails with the write's error, or with
// "chrome bridge writer poisoned" after an earlier line failed half-way.
[[nodiscard]] base::Result<void> send_bridge_line(BridgeWriter& cell, std::string text);

struct BridgeConnected {
    std::uint64_t id = 0;
    std::shared_ptr<BridgeWriter> writer;
};
struct BridgeMessage {
    std::uint64_t id = 0;
    base::Json object;
};
struct BridgeDisconnected {
    std::uint64_t id = 0;
};
using BridgeItem = std::variant<BridgeConnected, BridgeMessage, BridgeDisconnected>;

// The listening socket and its threads. Dropping it stops accepting, ends
// every connection and joins the threads.
class BridgeEndpoint {
public:
    // Publishes the socket in `name_file` and starts accepting; items go to
    // `items`. `socket_folder` empty: the private runtime folder.
    [[nodiscard]] static base::Result<std::unique_ptr<BridgeEndpoint>> open(
        const std::filesystem::path& name_file, runtime::Sender<BridgeItem> items,
        const std::filesystem::path& socket_folder = {});
    ~BridgeEndpoint();
    BridgeEndpoint(const BridgeEndpoint&) = delete;
    BridgeEndpoint& operator=(const BridgeEndpoint&) = delete;

private:
    struct Reading {
        control::PipeReader reader;
        std::jthread thread;
    };

    explicit BridgeEndpoint(control::PipeEndpoint endpoint) : m_endpoint(std::move(endpoint)) {}
    void accept_bridge_connections(runtime::Sender<BridgeItem> items);

    control::PipeEndpoint m_endpoint;
    std::atomic<bool> m_stopping = false;
    std::mutex m_lock;
    std::map<std::uint64_t, Reading> m_readers;
    std::jthread m_accepting;
};

// A reader thread's body: lines of the connection as message items until
// its end, then one disconnected item.
void read_bridge_connection(control::PipeReader reader, std::uint64_t id, runtime::Sender<BridgeItem>& items);

// Sends from a pipe thread, waiting while the channel is full; false once
// the receiver is gone.
bool send_bridge_item(runtime::Sender<BridgeItem>& items, BridgeItem item);

}  // namespace browser
