#include "chrome_link/bridge.h"

#include <chrono>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"
#include "chrome_link/chrome_host.h"
#include "platform/make_folders.h"

namespace browser {

namespace {

// A host writes faster than the UI thread takes only in bursts; a short
// pause keeps the thread waiting without a wake-up from the receiver.
constexpr auto full_channel_pause = std::chrono::milliseconds(1);
constexpr auto accept_failure_pause = std::chrono::milliseconds(200);

}  // namespace

base::Result<void> send_bridge_line(BridgeWriter& cell, std::string text) {
    std::lock_guard lock(cell.m_lock);
    if (cell.m_poisoned) return base::fail("chrome bridge writer poisoned");
    text.push_back('\n');
    auto written = cell.m_writer.write_all(text);
    if (!written) {
        cell.m_poisoned = true;
        return written;
    }
    return cell.m_writer.flush();
}

bool send_bridge_item(runtime::Sender<BridgeItem>& items, BridgeItem item) {
    while (true) {
        // try_send drops what it does not take, so each attempt sends a copy
        // only while the channel is full.
        switch (items.try_send(item)) {
            case runtime::SendStatus::Sent:
                return true;
            case runtime::SendStatus::Closed:
                return false;
            case runtime::SendStatus::Full:
                std::this_thread::sleep_for(full_channel_pause);
                break;
        }
    }
}

void read_bridge_connection(control::PipeReader reader, std::uint64_t id, runtime::Sender<BridgeItem>& items) {
    control::LineReader lines(std::move(reader));
    lines.set_line_limit(bridge_line_limit);
    std::string line;
    while (true) {
        line.clear();
        auto read = lines.read_line(line);
        if (!read || *read == 0) break;
        // Only objects are messages; the full parse keeps the link's nesting limit.
        if (!is_json_object(line)) continue;
        auto object = base::parse_json(line, {.max_depth = link_max_depth});
        if (!object) continue;
        if (!send_bridge_item(items, BridgeMessage{id, std::move(*object)})) return;
    }
    (void)send_bridge_item(items, BridgeDisconnected{id});
}

base::Result<std::unique_ptr<BridgeEndpoint>> BridgeEndpoint::open(const std::filesystem::path& name_file,
                                                                   runtime::Sender<BridgeItem> items,
                                                                   const std::filesystem::path& socket_folder) {
    // A folder that cannot be made fails the endpoint's own writes, which word it.
    if (name_file.has_parent_path()) (void)platform::make_folders(name_file.parent_path());
    auto endpoint = socket_folder.empty() ? control::create_endpoint(name_file)
                                          : control::create_endpoint(name_file, socket_folder);
    if (!endpoint) return base::fail(std::move(endpoint).error());
    std::unique_ptr<BridgeEndpoint> bridge(new BridgeEndpoint(std::move(*endpoint)));
    try {
        bridge->m_accepting = base::spawn_named_thread(
            "chrome-bridge", [raw = bridge.get(), items = std::move(items)](std::stop_token) mutable {
                raw->accept_bridge_connections(std::move(items));
            });
    } catch (const std::system_error& e) {
        return base::fail(fmt::format("starting the thread chrome-bridge: {}", base::errno_text(e.code().value())));
    }
    return bridge;
}

void BridgeEndpoint::accept_bridge_connections(runtime::Sender<BridgeItem> items) {
    std::uint64_t next_id = 0;
    while (!m_stopping) {
        auto connection = m_endpoint.accept();
        if (m_stopping) return;
        if (!connection) {
            QM_WARN("chrome bridge: accept failed: {}", connection.error().with_causes());
            std::this_thread::sleep_for(accept_failure_pause);
            continue;
        }
        std::uint64_t id = ++next_id;
        auto writer = std::make_shared<BridgeWriter>(connection->writer, connection->reader);
        if (!send_bridge_item(items, BridgeConnected{id, writer})) return;
        std::lock_guard lock(m_lock);
        // Each run of the host is one connection: few in a run of the
        // program, so their threads are joined only when the endpoint goes.
        m_readers.emplace(id, Reading{connection->reader,
                                      base::spawn_named_thread("chrome-bridge-conn", [reader = connection->reader, id,
                                                                                      items](std::stop_token) mutable {
                                          read_bridge_connection(std::move(reader), id, items);
                                      })});
    }
}

BridgeEndpoint::~BridgeEndpoint() {
    m_stopping = true;
    m_endpoint.shutdown();
    if (m_accepting.joinable()) m_accepting.join();
    std::lock_guard lock(m_lock);
    for (auto& [id, reading] : m_readers) reading.reader.shutdown();
    for (auto& [id, reading] : m_readers)
        if (reading.thread.joinable()) reading.thread.join();
}

}  // namespace browser
