/*
 * Provides a registry that lists artifacts but serves none, a lock-guarded table of page kinds by
 * name, and the choice of the IPv4 address at which the local network can reach this computer. The
 * address is found in two steps: lan_address copies what the system reports into plain entries,
 * and choose_lan_address picks among them without touching the system, so the choice can be tested
 * with made-up lists. The ranking rests on the member order of AddressRank, where false sorts
 * before true.
 */
#include "artifacts/serving.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <QString>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "artifacts/library.h"
#include "base/errno_text.h"

namespace artifacts {

namespace {

class Unserved final : public ServerRegistry {
public:
    std::vector<Artifact> serve_listed(const std::filesystem::path& library, const std::vector<std::string>&,
                                       std::size_t) override {
        return list_artifacts(library);
    }
    std::optional<std::uint16_t> served_port(const std::string&) const override { return std::nullopt; }
    void stop_serving(const std::string&) override {}
    base::Result<std::uint16_t> share_on_network(const std::vector<Artifact>&, const Artifact&, const std::string&,
                                                 bool) override {
        return base::fail("the artifact is not served");
    }
    bool stop_share(const std::string&) override { return false; }
};

}  // namespace

std::shared_ptr<ServerRegistry> unserved_registry() { return std::make_shared<Unserved>(); }

void KindRegistry::register_kind(const std::string& name, std::shared_ptr<ArtifactKind> kind) {
    std::unique_lock lock(m_lock);
    // Registering a name again replaces the earlier kind; a caller that got the old one from find
    // keeps it alive through its own pointer.
    m_kinds[name] = std::move(kind);
}

std::shared_ptr<ArtifactKind> KindRegistry::find(const std::string& name) const {
    std::shared_lock lock(m_lock);
    auto it = m_kinds.find(name);
    return it == m_kinds.end() ? nullptr : it->second;
}

void KindRegistry::forget_everywhere(const std::string& id) const {
    // The pointers are copied under the shared lock and called after it is released, so a slow
    // forget does not hold up register_kind, and one that calls back into this registry cannot
    // deadlock on m_lock.
    std::vector<std::shared_ptr<ArtifactKind>> kinds;
    {
        std::shared_lock lock(m_lock);
        for (const auto& [name, kind] : m_kinds) kinds.push_back(kind);
    }
    for (const auto& kind : kinds) kind->forget(id);
}

namespace {

bool in_block(const std::array<std::uint8_t, 4>& a, std::uint8_t first, std::uint8_t second_from,
              std::uint8_t second_to) {
    return a[0] == first && a[1] >= second_from && a[1] <= second_to;
}

bool link_local(const std::array<std::uint8_t, 4>& a) { return in_block(a, 169, 254, 254); }

}  // namespace

bool is_virtual_interface(std::string_view name) {
    // The first words name the virtual links of the desktop systems; the
    // rest are Linux's own bridges, containers and test links.
    static constexpr std::string_view words[] = {
        "docker",  "veth",      "br-",   "virbr", "vmnet", "vboxnet", "bridge", "utun", "tun",       "tap",
        "wg",      "tailscale", "zt",    "ipsec", "ppp",   "awdl",    "llw",    "anpi", "vethernet", "wsl",
        "hyper-v", "ifb",       "dummy", "lxc",   "lxd",   "incus",   "podman", "cni",  "flannel",
    };
    // Words match anywhere in the lower-cased name, so "vEthernet (Default Switch)" is caught by
    // "vethernet" and "lxcbr0" by "lxc".
    const std::string lower = QString::fromUtf8(name.data(), qsizetype(name.size())).toLower().toStdString();
    return std::ranges::any_of(words, [&](std::string_view w) { return lower.find(w) != std::string::npos; });
}

AddressRank rank_address(const InterfaceAddress& entry) {
    const auto& a = entry.address.value_or(std::array<std::uint8_t, 4>{});
    const bool is_private = a[0] == 10 || in_block(a, 172, 16, 31) || in_block(a, 192, 168, 168);
    return {.point_to_point = entry.point_to_point,
            .virtual_name = is_virtual_interface(entry.name),
            .outside_private = !is_private};
}

LanAddress choose_lan_address(const std::vector<InterfaceAddress>& entries) {
    LanAddress found;
    std::optional<AddressRank> best;
    for (const InterfaceAddress& e : entries) {
        // What is skipped here also leaves vpn_on alone: a tunnel that is down or has just a
        // link-local address does not count as a VPN.
        if (!e.up || !e.address || (*e.address)[0] == 127 || link_local(*e.address)) continue;
        if (e.point_to_point) found.vpn_on = true;
        const AddressRank rank = rank_address(e);
        if (!best || rank < *best) {
            best = rank;
            found.address = e.address;
        }
    }
    return found;
}

base::Result<LanAddress> lan_address() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return base::fail(base::errno_text(errno));
    std::vector<InterfaceAddress> entries;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        InterfaceAddress entry;
        entry.name = i->ifa_name ? i->ifa_name : "";
        entry.up = (i->ifa_flags & IFF_UP) && (i->ifa_flags & IFF_RUNNING);
        entry.point_to_point = (i->ifa_flags & IFF_POINTOPOINT) != 0;
        // An interface without an address has a null ifa_addr.
        if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            std::array<std::uint8_t, 4> octets{};
            std::memcpy(octets.data(), &in->sin_addr.s_addr, 4);
            entry.address = octets;
        }
        entries.push_back(std::move(entry));
    }
    ::freeifaddrs(list);
    return choose_lan_address(entries);
}

}  // namespace artifacts
