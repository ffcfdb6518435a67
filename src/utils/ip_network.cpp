/*
 * Parses IPv4 and IPv6 networks and reports their range, size and kind. Text is split into an
 * address and an optional mask, and either mask form becomes a prefix length. Both address
 * families are held as a 128-bit integer in host order, so the same mask arithmetic serves the
 * range, the size and the membership test. The network keeps the address as typed, host bits
 * included; they are masked off only where a range or a comparison is worked out.
 */
#include "utils/ip_network.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"

namespace utils {

namespace {

using u128 = unsigned __int128;

int max_prefix(const IpAddress& a) { return a.v6 ? 128 : 32; }

// Sets the top prefix bits of a width-bit number: prefix 24 of width 32 clears the low 8 bits and
// gives 0xffffff00. The early returns and the special case for 128 also avoid shifting a 128-bit
// value by 128, which is undefined.
u128 mask_of(int prefix, int width) {
    if (prefix <= 0) return 0;
    const u128 all = width == 128 ? ~u128(0) : ((u128(1) << width) - 1);
    if (prefix >= width) return all;
    return all & ~((u128(1) << (width - prefix)) - 1);
}

std::string u128_text(u128 value) {
    // The loop below writes nothing for zero, so it is answered first.
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        // The remainders come out lowest digit first, so each goes in at the front.
        out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    }
    return out;
}

std::optional<IpAddress> read_v4(const std::string& text) {
    in_addr raw{};
    if (inet_pton(AF_INET, text.c_str(), &raw) != 1) return std::nullopt;
    // inet_pton writes network byte order; ntohl makes it a number whose top byte is the first
    // octet, as the masks and kind_v4 expect.
    return IpAddress{false, ntohl(raw.s_addr)};
}

std::optional<IpAddress> read_v6(const std::string& text) {
    in6_addr raw{};
    if (inet_pton(AF_INET6, text.c_str(), &raw) != 1) return std::nullopt;
    u128 bits = 0;
    // The first byte is shifted up furthest, so ::1 becomes the number 1.
    for (unsigned char byte : raw.s6_addr) bits = (bits << 8) | byte;
    return IpAddress{true, bits};
}

std::string_view trimmed(std::string_view text) { return base::trim_unicode_space(text); }

// Where the mask part starts when no "/" splits the text: the first blank.
std::size_t first_space(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const base::Utf8Char c = base::decode_utf8(text, at);
        if (base::is_unicode_space(c.code_point)) return at;
        // Steps at least one byte, so a decoded length of 0 cannot stall the loop.
        at += std::max<std::size_t>(c.length, 1);
    }
    return std::string_view::npos;
}

std::string_view kind_v4(std::uint32_t v) {
    const unsigned a = v >> 24, b = (v >> 16) & 0xff, c = (v >> 8) & 0xff;
    if (a == 10) return "private (a home or office network)";
    if (a == 100 && b >= 64 && b <= 127) return "shared (carrier-grade NAT)";
    if (a == 127) return "loopback (this computer)";
    if (a == 169 && b == 254) return "link-local (no DHCP server answered)";
    if (a == 172 && b >= 16 && b <= 31) return "private (a home or office network)";
    if (a == 192 && b == 168) return "private (a home or office network)";
    if (a == 192 && b == 0 && c == 2) return "for documentation";
    if (a >= 224 && a <= 239) return "multicast";
    if (a == 203 && b == 0 && c == 113) return "for documentation";
    if (a == 198 && b == 51 && c == 100) return "for documentation";
    if (v == 0xffffffffu) return "broadcast";
    if (v == 0) return "unspecified (any address)";
    return "public";
}

}  // namespace

// Nothing is trimmed here, so callers strip blanks first. The copy supplies the terminating zero
// that inet_pton needs.
base::Result<IpAddress> parse_address(std::string_view text) {
    const std::string owned(text);
    if (auto v4 = read_v4(owned)) return *v4;
    if (auto v6 = read_v6(owned)) return *v6;
    return base::fail(base::Error(fmt::format("`{}` is not an IP address", text))
                          .with_cause(base::Error("invalid IP address syntax")));
}

std::string address_text(const IpAddress& address) {
    char out[INET6_ADDRSTRLEN] = {};
    if (!address.v6) {
        in_addr raw{htonl(static_cast<std::uint32_t>(address.bits))};
        inet_ntop(AF_INET, &raw, out, sizeof out);
    } else {
        in6_addr raw{};
        // Byte 15 takes the lowest 8 bits and byte 0 the highest, the reverse of the loop in
        // read_v6.
        for (int i = 15; i >= 0; --i) raw.s6_addr[i] = static_cast<unsigned char>(address.bits >> ((15 - i) * 8));
        inet_ntop(AF_INET6, &raw, out, sizeof out);
    }
    return out;
}

base::Result<IpNetwork> parse_network(std::string_view text) {
    text = trimmed(text);
    std::string_view address_part = text;
    std::optional<std::string_view> mask_part;
    if (const std::size_t slash = text.find('/'); slash != std::string_view::npos) {
        address_part = text.substr(0, slash);
        mask_part = text.substr(slash + 1);
    } else if (const std::size_t space = first_space(text); space != std::string_view::npos) {
        address_part = text.substr(0, space);
        mask_part = text.substr(space);
    }
    address_part = trimmed(address_part);
    IpNetwork network{QM_TRY(parse_address(address_part)), 0};
    const int largest = max_prefix(network.address);
    // A lone address is a network of one: /32 or /128. A slash with nothing after it is different:
    // its empty mask is refused further down.
    if (!mask_part) {
        network.prefix = static_cast<std::uint8_t>(largest);
        return network;
    }
    const std::string_view mask = trimmed(*mask_part);
    std::string_view digits = mask;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    const bool all_digits = !digits.empty() && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; });
    if (all_digits) {
        unsigned value = 0;
        bool small = true;
        for (char c : digits) {
            value = value * 10 + static_cast<unsigned>(c - '0');
            // Stopping past 255 keeps a long run of digits from overflowing value.
            if (value > 255) {
                small = false;
                break;
            }
        }
        // A number up to 255 is taken as a prefix and checked against the family, so "33" after an
        // IPv4 address gets the "at most /32" error. "300" leaves the loop early, is tried as a
        // dotted mask and fails there.
        if (small || digits.size() <= 2) {
            if (static_cast<int>(value) > largest)
                return base::fail(fmt::format("An IPv{} prefix is at most /{}", network.address.v6 ? 6 : 4, largest));
            network.prefix = static_cast<std::uint8_t>(value);
            return network;
        }
    }
    std::optional<IpAddress> dotted;
    if (mask.size() <= 15) dotted = read_v4(std::string(mask));
    if (!dotted)
        return base::fail(base::Error(fmt::format("`{}` is not a prefix length or a mask", mask))
                              .with_cause(base::Error("invalid IPv4 address syntax")));
    const auto bits = static_cast<std::uint32_t>(dotted->bits);
    const auto inverted = ~bits;
    if ((inverted & (inverted + 1)) != 0)
        return base::fail(fmt::format("{} is not a mask: its ones are not all at the start", address_text(*dotted)));
    int ones = 0;
    // The ones are known to be contiguous from the top, so counting until the first zero gives the
    // prefix.
    for (std::uint32_t b = bits; b & 0x80000000u; b <<= 1) ++ones;
    network.prefix = static_cast<std::uint8_t>(ones);
    return network;
}

// Judges the address as typed, not the first address of its network; the prefix plays no part.
std::string_view address_kind(const IpNetwork& network) {
    const IpAddress& a = network.address;
    if (!a.v6) return kind_v4(static_cast<std::uint32_t>(a.bits));
    const u128 bits = a.bits;
    // The top n bits as a number, to compare with a prefix shifted to the same width. 0xfc >> 1 is
    // 0x7e, which both fc and fd addresses share, so fd00::1 is unique local.
    auto top = [&](int n) { return bits >> (128 - n); };
    if (bits == 0) return "unspecified (any address)";
    if (bits == 1) return "loopback (this computer)";
    if (top(7) == (0xfc >> 1)) return "unique local (private)";
    if (top(10) == (0xfe80 >> 6)) return "link-local";
    if (top(8) == 0xff) return "multicast";
    if (top(32) == 0x20010db8) return "for documentation";
    if ((bits >> 32) == 0xffff) return "an IPv4 address written as IPv6";
    return "public";
}

bool network_contains(const IpNetwork& network, const IpAddress& address) {
    if (network.address.v6 != address.v6) return false;
    const u128 mask = mask_of(network.prefix, max_prefix(address));
    return (network.address.bits & mask) == (address.bits & mask);
}

std::string group_digits(std::string_view digits) {
    std::string out;
    out.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes in wherever a multiple of three digits remains: in "1234567" before index
        // 1, with 6 left, and index 4, with 3 left.
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

std::string address_count(const IpNetwork& network) {
    const int host_bits = max_prefix(network.address) - network.prefix;
    // An IPv6 /64 has 64 host bits and gives "2^64"; a /65 is still written out in digits, and an
    // IPv4 /24 gives 256.
    if (host_bits > 63) return fmt::format("2^{}", host_bits);
    return group_digits(u128_text(u128(1) << host_bits));
}

std::vector<NetworkRow> describe_network(const IpNetwork& network) {
    const int width = max_prefix(network.address);
    const u128 mask = mask_of(network.prefix, width);
    const u128 all = width == 128 ? ~u128(0) : ((u128(1) << width) - 1);
    const IpAddress first{network.address.v6, network.address.bits & mask};
    const IpAddress last{network.address.v6, first.bits | (all & ~mask)};
    std::vector<NetworkRow> rows;
    rows.push_back({"Network", fmt::format("{}/{}", address_text(first), network.prefix)});
    if (!network.address.v6) rows.push_back({"Mask", address_text({false, mask})});
    rows.push_back({"First", address_text(first)});
    rows.push_back({"Last", address_text(last)});
    rows.push_back({"Addresses", address_count(network)});
    if (!network.address.v6) {
        rows.push_back({"Wildcard", address_text({false, all & ~mask})});
        // The hosts leave out the first and last address. A /30 keeps 4 - 2 = 2, whereas a /31 or
        // /32 has nothing in between, and for a /32 the unsigned count - 2 would wrap.
        if (network.prefix <= 30) {
            const u128 count = u128(1) << (width - network.prefix);
            rows.push_back(
                {"Hosts", fmt::format("{} to {} ({} usable)", address_text({false, first.bits + 1}),
                                      address_text({false, last.bits - 1}), group_digits(u128_text(count - 2)))});
        }
    }
    rows.push_back({"Kind", std::string(address_kind(network))});
    return rows;
}

base::Result<std::string> run_ip(const UtilityRequest& request) {
    const IpNetwork network = QM_TRY(parse_network(request.text));
    std::string out;
    for (const NetworkRow& row : describe_network(network)) {
        if (!out.empty()) out += '\n';
        out += fmt::format("{}: {}", row.label, row.value);
    }
    const std::string_view second = trimmed(request.second);
    if (!second.empty()) {
        // A second address that does not parse fails the whole request, and the rows already
        // written are dropped with it.
        const IpAddress address = QM_TRY(parse_address(second));
        out += fmt::format("\n{} is {}in it.", address_text(address), network_contains(network, address) ? "" : "not ");
    }
    return out;
}

}  // namespace utils
