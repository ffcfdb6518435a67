/*
 * Runs one HTTP listener per served artifact on the loopback, and a second one on the network
 * while that artifact is shared. Each listener has its own accept thread, which admits connections
 * through a pool and hands each to a detached thread running serve_artifact_http. Servers keeps
 * the running ArtifactServer objects by artifact id under m_lock, while the details that change
 * during serving have locks of their own in each server. To stop a listener, its flag is set first
 * and its socket shut down second, so the accept thread wakes, sees the flag and ends.
 */
#include "artifact_server/server.h"

#include <cerrno>
#include <cstring>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include "artifact_server/connections.h"
#include "artifacts/library.h"
#include "base/errno_text.h"
#include "base/log.h"
#include "base/thread_name.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

constexpr const char* hub_target = "qm_artifacts::hub";
// 262,144 bytes for accept threads and request threads alike, so code reached from a request must
// keep large buffers off the stack.
constexpr std::size_t thread_stack = 256 * 1024;

// Stamps only grow, so the smaller of two marks the older use; start_serving compares them to
// choose which server to stop.
std::atomic<std::uint64_t> g_use_counter = 0;
// Counts connections of every server, loopback and network together. It is raised before the
// thread is made and lowered once, by that thread or by the accept loop if no thread started.
std::atomic<std::size_t> g_connections = 0;

// The four address bytes are already in network order and are copied as they stand; only the port
// needs swapping.
sockaddr_in address_of(std::array<std::uint8_t, 4> address, std::uint16_t port) {
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    std::memcpy(&in.sin_addr.s_addr, address.data(), 4);
    return in;
}

// Wakes a listener blocked in accept: a wake-up connection would fail with
// a full backlog, while shutting the socket down returns accept at once.
void wake_listener(int listener) { ::shutdown(listener, SHUT_RDWR); }

// A detached thread with a small stack: one runs per open connection.
bool spawn_small_thread(std::string name, std::function<void()> body) {
    struct Start {
        std::string name;
        std::function<void()> body;
    };
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_attr_setstacksize(&attr, thread_stack);
    // Nothing joins these threads, so whatever the body uses must be kept alive by its own
    // captures.
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    // pthread_create passes a single pointer, so name and body travel in one heap object. The new
    // thread owns it from its first line; if no thread was made, it is deleted below.
    auto* start = new Start{std::move(name), std::move(body)};
    pthread_t thread;
    const int made = pthread_create(
        &thread, &attr,
        [](void* raw) -> void* {
            std::unique_ptr<Start> start(static_cast<Start*>(raw));
            base::set_current_thread_name(start->name);
            // sendfile has no MSG_NOSIGNAL: a client gone in the middle of a
            // file raises SIGPIPE, which ends a process that does not ignore
            // it. Blocked here, it stays pending on this thread and goes
            // with it.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            start->body();
            return nullptr;
        },
        start);
    pthread_attr_destroy(&attr);
    if (made != 0) delete start;
    return made == 0;
}

// The handles an accept thread keeps for itself, so the server outlives its removal from Servers
// until the loop ends. The flag belongs to one listener: the server's own for the loopback, a
// fresh one for each sharing.
struct Listening {
    std::shared_ptr<ArtifactServer> server;
    std::shared_ptr<std::atomic<bool>> stop;
    std::shared_ptr<Fd> listener;
};

void accept_loop(Listening listening, bool network) {
    ArtifactServer& server = *listening.server;
    // The raw number stays valid for the whole loop because `listening` holds a share of the Fd.
    const int listener = listening.listener->get();
    ConnectionPool& pool = network ? network_connections() : local_connections();
    for (;;) {
        sockaddr_in peer{};
        socklen_t peer_size = sizeof peer;
        const int accepted = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &peer_size, SOCK_CLOEXEC);
        // Checked after accept, since that is where the loop sleeps. A connection that slipped in
        // as the listener was stopped is closed here without being served.
        if (listening.stop->load()) {
            if (accepted >= 0) ::close(accepted);
            return;
        }
        // A failure such as running out of descriptors may last a while: the pause keeps the loop
        // from spinning, and the listener survives it.
        if (accepted < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        Fd connection(accepted);
        // On the loopback every client has the one address: only the
        // network's guests are counted by theirs.
        auto slot =
            pool.admit(accepted, peer.sin_addr.s_addr, server.settings.connections, network ? connections_per_peer : 0);
        // Not admitted: `connection` goes out of scope and closes the socket.
        if (!slot) continue;
        // A std::function must be copyable, so the lambda holds the socket through a shared_ptr
        // and copying it leaves the Fd alone.
        auto shared = std::make_shared<Fd>(std::move(connection));
        ++g_connections;
        const bool started =
            spawn_small_thread("artifact-" + std::to_string(server.port) + "-request",
                               [shared, slot, pool = &pool, server = listening.server, stop = listening.stop, network] {
                                   serve_artifact_http(*shared, *slot, server, stop, network);
                                   // The pool was given the raw descriptor number, so the slot
                                   // goes back before the socket closes; after that the system may
                                   // give the same number to another connection.
                                   pool->release(slot);
                                   *shared = Fd();
                                   --g_connections;
                               });
        // The lambda never ran, so its clean-up is done here; the socket closes with the last
        // handle to it.
        if (!started) {
            pool.release(slot);
            --g_connections;
        }
    }
}

}  // namespace

std::uint64_t next_use_stamp() { return g_use_counter.fetch_add(1); }
std::size_t open_connections() { return g_connections.load(); }
std::size_t held_connections(bool network) { return (network ? network_connections() : local_connections()).size(); }

// Returns a copy, so a request can go on using the path while start_serving puts in another.
fs::path ArtifactServer::folder_now() const {
    std::shared_lock lock(folder_lock);
    return folder;
}

std::string ArtifactServer::entry_now() const {
    std::shared_lock lock(entry_lock);
    return entry;
}

std::string ArtifactServer::kind_now() const {
    std::shared_lock lock(kind_lock);
    return kind;
}

std::uint32_t ArtifactServer::version_now() const {
    std::lock_guard lock(version_lock);
    return version;
}

// The result is dropped on purpose: a signal that cannot be sent must not fail the change it
// reports.
void ArtifactServer::notify_change() { (void)changes.try_send(ChangeSignal{}); }

// Gives a socket already listening, or an empty Fd if any step fails. The loopback probe below
// calls this function once more and closes its socket before the real bind.
Fd bind_listener(std::array<std::uint8_t, 4> address, std::uint16_t port) {
    // A network port must be free on the loopback address too, where
    // another artifact's own listener could hold it.
    if (address == std::array<std::uint8_t, 4>{0, 0, 0, 0} && port != 0 && !bind_listener({127, 0, 0, 1}, port))
        return {};
    Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return {};
    // Lets a restarted server take its port again while old connections still linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in in = address_of(address, port);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&in), sizeof in) != 0) return {};
    if (::listen(fd.get(), SOMAXCONN) != 0) return {};
    return fd;
}

namespace {

// Port 0 takes one the system picks, which is what tests ask for.
std::uint16_t bound_port(const Fd& fd) {
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&in), &length) != 0) return 0;
    return ntohs(in.sin_port);
}

}  // namespace

// Tries the wanted port first, even outside the range, then the range in order with both ends
// included. With 8005 wanted, a range of 8000 to 8002 and 8000 taken, it tries 8005, 8001, 8002.
// The listener is returned open, so nothing can grab the port between the choice and its use.
base::Result<std::pair<Fd, std::uint16_t>> pick_port(const ServerSettings& settings, std::uint16_t wanted,
                                                     const std::set<std::uint16_t>& taken,
                                                     std::optional<std::array<std::uint8_t, 4>> address) {
    const std::array<std::uint8_t, 4> at = address.value_or(settings.loopback);
    if (wanted != 0 && !taken.contains(wanted))
        if (Fd fd = bind_listener(at, wanted)) return std::pair{std::move(fd), wanted};
    // Counted in 32 bits: a 16-bit counter would wrap from 65535 to 0 and never pass a range
    // ending there.
    for (std::uint32_t port = settings.ports.first; port <= settings.ports.second; ++port) {
        // The wanted port was either tried above or is taken. Port 0 is exempt, as a wanted 0
        // means no preference and must not hide a range that starts at 0.
        if ((port != 0 && port == wanted) || taken.contains(std::uint16_t(port))) continue;
        if (Fd fd = bind_listener(at, std::uint16_t(port))) {
            const std::uint16_t bound = port == 0 ? bound_port(fd) : std::uint16_t(port);
            return std::pair{std::move(fd), bound};
        }
    }
    return base::fail(fmt::format("no port between {} and {} is free to serve the artifact on", settings.ports.first,
                                  settings.ports.second));
}

Servers::~Servers() { stop_all(); }

// Reaches only servers started afterwards, because each copies both values when it is created.
void Servers::attach(const std::shared_ptr<KindRegistry>& kinds, const runtime::Sender<ChangeSignal>& changes) {
    std::lock_guard lock(m_lock);
    m_kinds = kinds;
    m_changes = changes;
}

// Refreshes the server if the id already runs, otherwise starts one. A running server keeps its
// port, whatever `taken` or the manifest says. m_lock is held throughout, so two calls cannot
// start the same artifact twice.
base::Result<std::uint16_t> Servers::start_serving(const Artifact& artifact, const std::set<std::uint16_t>& taken) {
    const Manifest& manifest = artifact.manifest;
    std::lock_guard lock(m_lock);
    if (auto found = m_servers.find(manifest.id); found != m_servers.end()) {
        ArtifactServer& server = *found->second;
        {
            std::unique_lock w(server.folder_lock);
            server.folder = artifact.folder;
        }
        {
            std::unique_lock w(server.entry_lock);
            server.entry = manifest.entry;
        }
        {
            std::unique_lock w(server.kind_lock);
            server.kind = manifest.kind;
        }
        // Carries the result out of version_lock, so the broadcast runs without it. A repeated
        // call with the same version tells the pages nothing.
        bool changed = false;
        {
            std::lock_guard v(server.version_lock);
            if (server.version != manifest.version) {
                server.version = manifest.version;
                changed = true;
            }
        }
        if (changed) room_broadcast(server.room, "version", base::Json(manifest.version));
        server.use_stamp = next_use_stamp();
        return server.port;
    }
    // Makes room by stopping the unshared server used longest ago: with stamps 4 (shared), 7 and
    // 9, the one with 7 goes. If all are shared none is stopped, and the map grows past the limit.
    if (m_servers.size() >= unshared_server_limit) {
        auto oldest = m_servers.end();
        for (auto it = m_servers.begin(); it != m_servers.end(); ++it) {
            if (it->second->share_now()) continue;
            if (oldest == m_servers.end() || it->second->use_stamp < oldest->second->use_stamp) oldest = it;
        }
        if (oldest != m_servers.end()) {
            oldest->second->stop_serving();
            m_servers.erase(oldest);
        }
    }
    auto picked = pick_port(m_settings, manifest.port, taken);
    if (!picked) return base::fail(picked.error());
    auto server = std::make_shared<ArtifactServer>();
    server->id = manifest.id;
    // Without an earlier attach the server gets an empty registry, so `kinds` is never null.
    server->kinds = m_kinds ? m_kinds : std::make_shared<KindRegistry>();
    server->changes = m_changes;
    server->folder = artifact.folder;
    server->entry = manifest.entry;
    server->kind = manifest.kind;
    server->version = manifest.version;
    server->use_stamp = next_use_stamp();
    server->port = picked->second;
    server->settings = m_settings;
    Listening listening{server, server->stop, std::make_shared<Fd>(std::move(picked->first))};
    // Copied now, because `server` is moved into the map before the return.
    const std::uint16_t port = server->port;
    {
        std::lock_guard held(server->listener_lock);
        server->listener = listening.listener;
    }
    const bool started =
        spawn_small_thread("artifact-" + std::to_string(port), [listening] { accept_loop(listening, false); });
    if (!started) {
        std::lock_guard held(server->listener_lock);
        server->listener.reset();
        return base::fail(base::errno_error("could not start the artifact's server", errno));
    }
    m_servers.emplace(manifest.id, std::move(server));
    return port;
}

std::optional<ShareState> ArtifactServer::share_now() const {
    std::shared_lock lock(share_lock);
    return share;
}

// Returns false when nothing is shared, so it can be called at any time. The listener is taken out
// under share_lock but woken after it is released; the loopback listener goes on serving.
bool ArtifactServer::stop_sharing() {
    std::shared_ptr<Fd> held;
    {
        std::unique_lock lock(share_lock);
        if (!share) return false;
        share.reset();
        if (network_stop) network_stop->store(true);
        held = std::move(network_listener);
    }
    if (held) wake_listener(held->get());
    close_guest_pages(room);
    return true;
}

// The flag goes up before the wake-up, or the accept loop would take the shutdown for a passing
// error and retry. The network loop watches another flag, which stop_sharing sets.
void ArtifactServer::stop_serving() {
    stop->store(true);
    stop_sharing();
    close_every_page(room);
    std::shared_ptr<Fd> held;
    {
        std::lock_guard lock(listener_lock);
        held = std::move(listener);
    }
    // The accept loop holds the other handle and closes the port as it ends.
    if (held) wake_listener(held->get());
}

// The caller shares ownership, so the server stays usable even if it is removed from the map
// meanwhile.
std::shared_ptr<ArtifactServer> Servers::find_room(const std::string& id) const {
    std::lock_guard lock(m_lock);
    auto it = m_servers.find(id);
    return it == m_servers.end() ? nullptr : it->second;
}

// share_lock is taken here inside m_lock, as in start_serving; code holding a share_lock must
// therefore not ask for m_lock.
bool Servers::any_shared() const {
    std::lock_guard lock(m_lock);
    return std::ranges::any_of(m_servers, [](const auto& entry) { return entry.second->share_now().has_value(); });
}

std::vector<std::string> Servers::served_ids() const {
    std::lock_guard lock(m_lock);
    std::vector<std::string> ids;
    for (const auto& [id, server] : m_servers) ids.push_back(id);
    return ids;
}

// Serves the first `count` artifacts of the library, those named in `ids` and those already
// running, then stops servers whose artifact is no longer listed. The returned list carries the
// ports in use now.
std::vector<Artifact> Servers::serve_listed(const fs::path& library, const std::vector<std::string>& ids,
                                            std::size_t count) {
    std::vector<Artifact> listed = list_artifacts(library);
    std::set<std::uint16_t> taken;
    for (const Artifact& a : listed) {
        if (a.manifest.port) taken.insert(a.manifest.port);
        if (a.manifest.share_port) taken.insert(a.manifest.share_port);
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        Artifact& artifact = listed[i];
        const bool wanted =
            i < count || std::ranges::find(ids, artifact.manifest.id) != ids.end() || find_room(artifact.manifest.id);
        if (!wanted) continue;
        // An artifact may have its own port back but nobody else's. With ports 8001 and 8003 and a
        // share port 8002 noted, the artifact on 8001 gets {8002, 8003} as taken.
        std::set<std::uint16_t> others = taken;
        others.erase(artifact.manifest.port);
        auto port = start_serving(artifact, others);
        if (!port) {
            QM_LOG_TO(hub_target, ::base::log::Level::Warn, "could not serve {}: {}", artifact.manifest.title,
                      port.error().with_causes());
            continue;
        }
        // Noted in the manifest so the next start asks for the same port first. If writing fails,
        // the server still runs.
        if (*port != artifact.manifest.port) {
            artifact.manifest.port = *port;
            if (auto noted = write_manifest(artifact); !noted)
                QM_LOG_TO(hub_target, ::base::log::Level::Warn, "could not note an artifact's port: {}",
                          noted.error().with_causes());
            taken.insert(*port);
        }
    }
    // served_ids returns a copy, so stop_serving can erase from the map during the loop.
    for (const std::string& id : served_ids())
        if (std::ranges::none_of(listed, [&](const Artifact& a) { return a.manifest.id == id; })) stop_serving(id);
    return listed;
}

std::optional<std::uint16_t> Servers::served_port(const std::string& id) const {
    if (auto server = find_room(id)) return server->port;
    return std::nullopt;
}

// Taken out of the map under m_lock but stopped after it, so closing pages does not hold up other
// calls.
void Servers::stop_serving(const std::string& id) {
    std::shared_ptr<ArtifactServer> server;
    {
        std::lock_guard lock(m_lock);
        auto it = m_servers.find(id);
        if (it == m_servers.end()) return;
        server = std::move(it->second);
        m_servers.erase(it);
    }
    server->stop_serving();
    server->notify_change();
}

void Servers::stop_all() {
    std::unordered_map<std::string, std::shared_ptr<ArtifactServer>> all;
    {
        std::lock_guard lock(m_lock);
        all.swap(m_servers);
    }
    for (auto& [id, server] : all) server->stop_serving();
}

// Walks the whole key wherever the first difference lies, so the time taken does not tell how much
// matched. For "abc" against "abcd" the lengths give 3 ^ 4 = 7, already a mismatch. An empty key
// matches nothing, not even an empty offer.
bool same_key(std::string_view offered, std::string_view key) {
    unsigned difference = unsigned(offered.size() ^ key.size());
    for (std::size_t i = 0; i < key.size(); ++i) {
        const unsigned char given = i < offered.size() ? static_cast<unsigned char>(offered[i]) : 0;
        difference |= given ^ static_cast<unsigned char>(key[i]);
    }
    return difference == 0 && !key.empty();
}

// Opens an artifact that is already served to the network, or changes the key and rights of a
// sharing in progress, which keeps its port.
base::Result<std::uint16_t> Servers::share_on_network(const std::vector<Artifact>& list, const Artifact& artifact,
                                                      const std::string& key, bool may_change) {
    auto server = find_room(artifact.manifest.id);
    if (!server) return base::fail("the artifact is not served");
    std::set<std::uint16_t> taken;
    // The artifact's own share port is left out so it can be reused, unless it equals its loopback
    // port: with port 8001 and share port 8005, only 8001 counts as taken.
    for (const Artifact& a : list) {
        if (a.manifest.port) taken.insert(a.manifest.port);
        if (a.manifest.share_port &&
            !(a.manifest.id == artifact.manifest.id && a.manifest.share_port != a.manifest.port))
            taken.insert(a.manifest.share_port);
    }
    // Held while the listener opens, so two calls cannot both open one.
    std::unique_lock lock(server->share_lock);
    if (!server->share) {
        auto picked = pick_port(m_settings, artifact.manifest.share_port, taken, m_settings.network);
        if (!picked)
            return base::fail(base::Error("could not open the artifact to the network").with_cause(picked.error()));
        auto flag = std::make_shared<std::atomic<bool>>(false);
        Listening listening{server, flag, std::make_shared<Fd>(std::move(picked->first))};
        const bool started = spawn_small_thread("artifact-" + std::to_string(picked->second) + "-shared",
                                                [listening] { accept_loop(listening, true); });
        if (!started) return base::fail(base::errno_error("could not open the artifact to the network", errno));
        // The accept loop may already be running, but share_now waits on share_lock until the
        // state is complete.
        server->share = ShareState{key, may_change};
        server->network_stop = flag;
        server->network_port = picked->second;
        server->network_listener = listening.listener;
        lock.unlock();
        server->notify_change();
        return picked->second;
    }
    // Both are compared before the old state is overwritten below.
    const bool key_changed = server->share->key != key;
    const bool access_changed = server->share->guests_may_change != may_change;
    server->share = ShareState{key, may_change};
    const std::uint16_t port = server->network_port;
    lock.unlock();
    // A new key closes the pages guests opened with the old one. A change of rights alone leaves
    // them open and sends the guests, not the owner's pages, an "access" frame.
    if (key_changed) {
        close_guest_pages(server->room);
    } else if (access_changed) {
        base::Json data = base::Json::object();
        data["change"] = may_change;
        // One string shared by every guest's outbox.
        const Frame frame = std::make_shared<const std::string>(room_frame("access", data));
        std::lock_guard room(server->room.lock);
        for (auto& [number, member] : server->room.contents.members)
            if (member.guest) queue_room_frame(*member.outbox, frame);
    }
    server->notify_change();
    return port;
}

// False both when the artifact is not served and when it is served but not shared.
bool Servers::stop_share(const std::string& id) {
    auto server = find_room(id);
    return server && server->stop_sharing();
}

}  // namespace artifacts
