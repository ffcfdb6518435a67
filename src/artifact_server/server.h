#pragma once

// The servers of the artifacts: one loopback listener per served artifact,
// one detached thread per connection (see connections.h), and the registry that keeps them in
// step with the library. Lock order: the registry, a server's share, its
// room, a page's outbox; page kinds are called with no server lock held.

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "artifact_server/http.h"
#include "artifact_server/room.h"
#include "artifacts/serving.h"

namespace artifacts {

inline constexpr std::uint16_t first_port = 23100;
inline constexpr std::uint16_t last_port = 23999;
inline constexpr std::size_t unshared_server_limit = 32;
inline constexpr std::size_t connection_limit = 512;

// The times of a page's stream, shortened by tests.
struct StreamTimes {
    std::chrono::milliseconds idle_check{2000};
    // Idle checks before the keep-alive comment.
    int checks_per_keep_alive = 10;
};

struct ServerSettings {
    StreamTimes stream;
    // Where listeners bind; tests serve on other loopback addresses.
    std::array<std::uint8_t, 4> loopback{127, 0, 0, 1};
    // The shared listener's address: every interface, or a stand-in in tests.
    std::array<std::uint8_t, 4> network{0, 0, 0, 0};
    std::pair<std::uint16_t, std::uint16_t> ports{first_port, last_port};
    // Places in each pool of connections: the owner's and the guests'.
    std::size_t connections = connection_limit;
    // From the wait for a request to the end of its head.
    std::chrono::milliseconds head_time{5000};
    // How long an answer waits for a client that takes none of it.
    std::chrono::milliseconds write_time{15000};
    // Places of each pool that may carry page streams, below `connections`
    // so that open pages always leave room for a request.
    std::size_t streams = connection_limit / 2;
};

// An artifact's share on the local network.
struct ShareState {
    std::string key;
    bool guests_may_change = true;
};

struct ArtifactServer {
    std::string id;
    std::shared_ptr<KindRegistry> kinds;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
    runtime::Sender<ChangeSignal> changes;

    mutable std::shared_mutex folder_lock;
    std::filesystem::path folder;
    mutable std::shared_mutex entry_lock;
    std::string entry;
    mutable std::shared_mutex kind_lock;
    std::string kind;
    mutable std::mutex version_lock;
    std::uint32_t version = 0;

    Room room;
    std::atomic<std::uint64_t> use_stamp = 0;
    std::uint16_t port = 0;
    std::mutex storage_lock;
    ServerSettings settings;
    std::mutex listener_lock;
    std::shared_ptr<Fd> listener;

    mutable std::shared_mutex share_lock;
    std::optional<ShareState> share;
    std::shared_ptr<std::atomic<bool>> network_stop;
    std::uint16_t network_port = 0;
    std::shared_ptr<Fd> network_listener;

    std::optional<ShareState> share_now() const;
    // Whether it was shared; the guests' pages are sent away.
    bool stop_sharing();

    std::filesystem::path folder_now() const;
    std::string entry_now() const;
    std::string kind_now() const;
    std::uint32_t version_now() const;
    void notify_change();
    // Sets the flag, closes every page and wakes the listener.
    void stop_serving();
};

// Takes a use stamp from the program-wide counter.
std::uint64_t next_use_stamp();
// Connection threads alive over every artifact server.
std::size_t open_connections();
// Places taken in the owner's pool or the guests'.
std::size_t held_connections(bool network);

class ConnectionSlot;
// Runs one connection to its end on the calling thread; the socket may be
// closed on the way.
void serve_artifact_http(Fd& socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server,
                         const std::shared_ptr<std::atomic<bool>>& stop, bool network);

// A listener bound with SO_REUSEADDR, so a restart keeps its port while old
// connections linger in TIME_WAIT.
Fd bind_listener(std::array<std::uint8_t, 4> address, std::uint16_t port);
[[nodiscard]] base::Result<std::pair<Fd, std::uint16_t>> pick_port(
    const ServerSettings& settings, std::uint16_t wanted, const std::set<std::uint16_t>& taken,
    std::optional<std::array<std::uint8_t, 4>> address = {});
// Over the whole key, whatever the offered value: an empty key admits nobody.
bool same_key(std::string_view offered, std::string_view key);

class Servers final : public ServerRegistry {
public:
    explicit Servers(ServerSettings settings = {}) : m_settings(settings) {}
    ~Servers() override;

    std::vector<Artifact> serve_listed(const std::filesystem::path& library, const std::vector<std::string>& ids,
                                       std::size_t count) override;
    std::optional<std::uint16_t> served_port(const std::string& id) const override;
    void stop_serving(const std::string& id) override;
    base::Result<std::uint16_t> share_on_network(const std::vector<Artifact>& list, const Artifact& artifact,
                                                 const std::string& key, bool may_change) override;
    bool stop_share(const std::string& id) override;

    void attach(const std::shared_ptr<KindRegistry>& kinds, const runtime::Sender<ChangeSignal>& changes) override;
    [[nodiscard]] base::Result<std::uint16_t> start_serving(const Artifact& artifact,
                                                            const std::set<std::uint16_t>& taken);
    std::shared_ptr<ArtifactServer> find_room(const std::string& id) const;
    std::vector<std::string> served_ids() const;
    // Under the registry's lock, then each share's.
    bool any_shared() const;
    void stop_all();

private:
    ServerSettings m_settings;
    mutable std::mutex m_lock;
    std::unordered_map<std::string, std::shared_ptr<ArtifactServer>> m_servers;
    std::shared_ptr<KindRegistry> m_kinds;
    runtime::Sender<ChangeSignal> m_changes;
};

}  // namespace artifacts
