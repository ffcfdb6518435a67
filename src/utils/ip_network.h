#pragma once

// IP networks as the IP tool reads them: an address as typed with a prefix
// (10.0.0.0/24, 192.168.1.0 255.255.255.0, fd00::/8, or one address), what
// kind of address it is, its range, and whether another address lies in it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "utils/catalogue.h"

namespace utils {

struct IpAddress {
    bool v6 = false;
    // The address's bits, the highest first; IPv4 uses the low 32.
    unsigned __int128 bits = 0;
    friend bool operator==(const IpAddress&, const IpAddress&) = default;
};

struct IpNetwork {
    IpAddress address;
    std::uint8_t prefix = 0;
    friend bool operator==(const IpNetwork&, const IpNetwork&) = default;
};

[[nodiscard]] base::Result<IpAddress> parse_address(std::string_view text);
// Written in the standard form (IPv6 as RFC 5952 writes it).
std::string address_text(const IpAddress& address);

[[nodiscard]] base::Result<IpNetwork> parse_network(std::string_view text);
std::string_view address_kind(const IpNetwork& network);
bool network_contains(const IpNetwork& network, const IpAddress& address);

struct NetworkRow {
    std::string_view label;
    std::string value;
    friend bool operator==(const NetworkRow&, const NetworkRow&) = default;
};
std::vector<NetworkRow> describe_network(const IpNetwork& network);

// "1234567" as "1,234,567".
std::string group_digits(std::string_view digits);
// The number of addresses: grouped digits, or "2^n" past 63 host bits.
std::string address_count(const IpNetwork& network);

[[nodiscard]] base::Result<std::string> run_ip(const UtilityRequest& request);

}  // namespace utils
