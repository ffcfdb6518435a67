#pragma once
// What the views show of a share: its key, rights and guests as the running
// server holds them, and the link a guest is given. They read the servers
// under their own locks and take none of the UI's.

#include <cstdint>
#include <optional>
#include <string>

#include "artifacts/hub.h"
#include "artifacts/serving.h"

namespace artifacts {

struct ShareStatus {
    std::string key;
    bool guests_may_change = true;
    // The people in the room who are not the owner's own pages.
    std::size_t guests = 0;
    std::uint16_t network_port = 0;
    friend bool operator==(const ShareStatus&, const ShareStatus&) = default;
};

struct Invitation {
    // Absent while no address on the local network is known.
    std::optional<std::string> link;
    bool guests_may_change = true;
    std::size_t guests = 0;
    friend bool operator==(const Invitation&, const Invitation&) = default;
};

// Nothing when the artifact is not served or not shared.
std::optional<ShareStatus> share_status(const ServerRegistry& servers, const std::string& id);
std::optional<Invitation> invitation(const Artifacts& artifacts, const std::string& id);
// Whether any served artifact is shared now.
bool any_shared(const ServerRegistry& servers);

std::string invitation_link(const std::array<std::uint8_t, 4>& address, std::uint16_t port, const std::string& key);

}  // namespace artifacts
