/*
 * Turns a running server's share into what can be shown of it and into the link for a guest. The
 * invitation is built from one status snapshot, so its link, rights and guest count agree. A
 * registry that is not a Servers yields no status and counts as unshared.
 */
#include "artifact_server/share_status.h"

#include <fmt/format.h>

#include "artifact_server/server.h"

namespace artifacts {

std::optional<ShareStatus> share_status(const ServerRegistry& servers, const std::string& id) {
    const auto* own = dynamic_cast<const Servers*>(&servers);
    if (!own) return std::nullopt;
    const auto server = own->find_room(id);
    if (!server) return std::nullopt;
    // Held until the return, with the room's lock taken inside it: key, rights, port and guests
    // describe one moment, and share before room keeps the lock order that prevents a deadlock.
    std::shared_lock share(server->share_lock);
    if (!server->share) return std::nullopt;
    ShareStatus status{.key = server->share->key,
                       .guests_may_change = server->share->guests_may_change,
                       .guests = 0,
                       .network_port = server->network_port};
    std::lock_guard room(server->room.lock);
    for (const Person& person : people_of(server->room.contents))
        if (!person.host) ++status.guests;
    return status;
}

std::string invitation_link(const std::array<std::uint8_t, 4>& address, std::uint16_t port, const std::string& key) {
    return fmt::format("http://{}.{}.{}.{}:{}/?{}={}", address[0], address[1], address[2], address[3], port, "invite",
                       key);
}

std::optional<Invitation> invitation(const Artifacts& artifacts, const std::string& id) {
    if (!artifacts.handles().servers) return std::nullopt;
    const auto status = share_status(*artifacts.handles().servers, id);
    if (!status) return std::nullopt;
    Invitation out{.link = std::nullopt, .guests_may_change = status->guests_may_change, .guests = status->guests};
    // Without an address the invitation still carries rights and guests.
    if (artifacts.lan() && artifacts.lan()->address)
        out.link = invitation_link(*artifacts.lan()->address, status->network_port, status->key);
    return out;
}

bool any_shared(const ServerRegistry& servers) {
    const auto* own = dynamic_cast<const Servers*>(&servers);
    return own && own->any_shared();
}

}  // namespace artifacts
