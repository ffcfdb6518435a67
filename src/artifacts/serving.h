#pragma once

// What the hub shares with the artifact server: the registry of running
// servers and of the page kinds, and the change signal that any thread may
// raise. Until the server is built, `unserved_registry` stands in for it:
// the library is read and nothing is served.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "artifacts/manifest.h"
#include "runtime/channel.h"

namespace artifacts {

class KindRegistry;

// Any thread: the running servers of the artifacts.
class ServerRegistry {
public:
    virtual ~ServerRegistry() = default;
    // Reads the library afresh and keeps a server running for the first
    // `count` artifacts, for those named in `ids` and for those served
    // already; stops those no longer listed. The fresh list.
    virtual std::vector<Artifact> serve_listed(const std::filesystem::path& library,
                                               const std::vector<std::string>& ids, std::size_t count) = 0;
    virtual std::optional<std::uint16_t> served_port(const std::string& id) const = 0;
    virtual void stop_serving(const std::string& id) = 0;
    // Opens the served artifact to the local network; its share's port.
    [[nodiscard]] virtual base::Result<std::uint16_t> share_on_network(const std::vector<Artifact>& list,
                                                                       const Artifact& artifact, const std::string& key,
                                                                       bool may_change) = 0;
    // Whether a share was open.
    virtual bool stop_share(const std::string& id) = 0;
    // The hub's page kinds and change signal, handed over once they exist.
    virtual void attach(const std::shared_ptr<KindRegistry>&, const runtime::Sender<std::monostate>&) {}
};

std::shared_ptr<ServerRegistry> unserved_registry();

// A page kind the server hosts under its name; it forgets what it holds
// in memory for an artifact.
class ArtifactKind {
public:
    virtual ~ArtifactKind() = default;
    virtual void forget(const std::string& id) = 0;
    // Any thread: the artifact's site folder was put in place anew (a
    // publish, a version restored), so a watch on the old one sees nothing.
    virtual void site_replaced(const std::string&, const std::filesystem::path& /*artifact_folder*/) {}
};

class KindRegistry {
public:
    void register_kind(const std::string& name, std::shared_ptr<ArtifactKind> kind);
    std::shared_ptr<ArtifactKind> find(const std::string& name) const;
    void forget_everywhere(const std::string& id) const;

private:
    mutable std::shared_mutex m_lock;
    std::map<std::string, std::shared_ptr<ArtifactKind>> m_kinds;
};

using ChangeSignal = std::monostate;

struct ServeHandles {
    std::shared_ptr<ServerRegistry> servers;
    std::shared_ptr<KindRegistry> kinds;
    // Room for one signal: those raised while one waits merge into it.
    runtime::Sender<ChangeSignal> changed;
};

// This computer's IPv4 address on a local network (never loopback or
// link-local), and whether a VPN's interface is up.
struct LanAddress {
    std::optional<std::array<std::uint8_t, 4>> address;
    bool vpn_on = false;
    friend bool operator==(const LanAddress&, const LanAddress&) = default;
};

// One address of one network interface, in the system's order.
struct InterfaceAddress {
    std::string name;
    // IPv4 only; other families are listed without one.
    std::optional<std::array<std::uint8_t, 4>> address;
    bool up = false;
    bool point_to_point = false;
};

// Smaller is better, compared member by member.
struct AddressRank {
    bool point_to_point = false;
    bool virtual_name = false;
    bool outside_private = false;
    auto operator<=>(const AddressRank&) const = default;
};

// Interface names that are bridges, containers, tunnels or virtual machines'
// links rather than the network people are on, lower-cased.
bool is_virtual_interface(std::string_view name);
AddressRank rank_address(const InterfaceAddress& entry);
LanAddress choose_lan_address(const std::vector<InterfaceAddress>& entries);
// Blocking: from the network interfaces; the system's error when they
// cannot be listed.
[[nodiscard]] base::Result<LanAddress> lan_address();

}  // namespace artifacts
