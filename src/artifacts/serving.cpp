#include "artifacts/serving.h"

#include <cstring>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include "artifacts/library.h"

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

bool is_vpn_name(std::string_view name) {
    return name.starts_with("tun") || name.starts_with("tap") || name.starts_with("wg") || name.starts_with("ppp");
}

}  // namespace

std::shared_ptr<ServerRegistry> unserved_registry() { return std::make_shared<Unserved>(); }

void KindRegistry::register_kind(const std::string& name, std::shared_ptr<ArtifactKind> kind) {
    std::unique_lock lock(m_lock);
    m_kinds[name] = std::move(kind);
}

std::shared_ptr<ArtifactKind> KindRegistry::find(const std::string& name) const {
    std::shared_lock lock(m_lock);
    auto it = m_kinds.find(name);
    return it == m_kinds.end() ? nullptr : it->second;
}

void KindRegistry::forget_everywhere(const std::string& id) const {
    std::vector<std::shared_ptr<ArtifactKind>> kinds;
    {
        std::shared_lock lock(m_lock);
        for (const auto& [name, kind] : m_kinds) kinds.push_back(kind);
    }
    for (const auto& kind : kinds) kind->forget(id);
}

LanAddress lan_address() {
    LanAddress found;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return found;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
        if (is_vpn_name(i->ifa_name)) found.vpn_on = true;
        if (i->ifa_addr->sa_family != AF_INET || (i->ifa_flags & IFF_LOOPBACK) || is_vpn_name(i->ifa_name)) continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
        std::array<std::uint8_t, 4> octets{};
        std::memcpy(octets.data(), &in->sin_addr.s_addr, 4);
        if (octets[0] == 127 || (octets[0] == 169 && octets[1] == 254)) continue;
        if (!found.address) found.address = octets;
    }
    ::freeifaddrs(list);
    return found;
}

}  // namespace artifacts
