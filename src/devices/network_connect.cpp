/*
 * Drives adb to pair with a phone, find the address it announces and move a phone from its cable
 * to Wi-Fi. The parsers of adb's text are kept apart from the calls that run it, and they return
 * nothing when the text does not fit. The move to Wi-Fi depends on order: the phone's address is
 * read first, then its adb is restarted in TCP mode, and then connecting is tried until it works
 * or the tries run out.
 */
#include "devices/network_connect.h"

#include <charconv>
#include <thread>

#include <fmt/format.h>

#include "base/text.h"
#include "devices/commands.h"

namespace devices {

using namespace std::chrono_literals;

base::Result<std::string> adb_pair(const std::filesystem::path& adb, std::string_view address, std::string_view code) {
    std::string output = QM_TRY(adb_text(adb, std::nullopt, {"pair", std::string(address), std::string(code)}));
    std::string answer(base::trim_unicode_space(output));
    // A run that adb_text accepts can still be a refused pairing, so only this phrase counts as
    // success.
    if (output.find("Successfully paired") == std::string::npos) return base::fail(answer);
    return answer;
}

std::vector<NearbyService> mdns_services(const std::filesystem::path& adb) {
    auto output = adb_text(adb, std::nullopt, {"mdns", "services"});
    if (!output) return {};
    return parse_nearby_services(*output);
}

std::optional<std::string> find_connect_service(const std::filesystem::path& adb, std::string_view host) {
    // The first round asks at once and the other five wait 500 ms each, so a phone that never
    // announces itself costs about 2.5 s plus adb's own time.
    for (int round = 0; round < 6; ++round) {
        if (round > 0) std::this_thread::sleep_for(500ms);
        for (const NearbyService& service : mdns_services(adb)) {
            if (service.kind != NearbyKind::Connect) continue;
            // The last colon splits off the port, so "host:37123" is compared as "host"; without a
            // colon the whole address is compared.
            const std::size_t colon = service.address.rfind(':');
            const std::string_view service_host = colon == std::string::npos
                                                      ? std::string_view(service.address)
                                                      : std::string_view(service.address).substr(0, colon);
            if (service_host == host) return service.address;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ipv4_text(std::string_view text) {
    std::string written;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (!text.starts_with('.')) return std::nullopt;
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
        // Three digits keep the value at 999 or less, so from_chars cannot overflow and its result
        // needs no check.
        if (digits == 0 || digits > 3) return std::nullopt;
        unsigned value = 0;
        std::from_chars(text.data(), text.data() + digits, value);
        if (value > 255) return std::nullopt;
        // Writing the number anew drops leading zeros: a part given as 007 comes out as 7.
        written += (part > 0 ? "." : "") + std::to_string(value);
        text.remove_prefix(digits);
    }
    // Anything after the fourth part is refused, so callers cut off a port or prefix length first.
    if (!text.empty()) return std::nullopt;
    return written;
}

namespace {

// The first non-empty word after the first word equal to `key`.
std::optional<std::string_view> word_after(std::string_view line, std::string_view key) {
    const std::vector<std::string_view> words = base::split_unicode_space(line);
    auto it = std::ranges::find(words, key);
    if (it == words.end()) return std::nullopt;
    for (++it; it != words.end(); ++it)
        if (!it->empty()) return *it;
    return std::nullopt;
}

}  // namespace

std::optional<std::string> wifi_address_from_ip_addr(std::string_view output) {
    auto word = word_after(output, "inet");
    if (!word) return std::nullopt;
    // Cuts a prefix length such as "/24"; without a slash, find gives npos and the whole word
    // stays.
    return ipv4_text(word->substr(0, word->find('/')));
}

std::optional<std::string> wifi_address_from_routes(std::string_view output) {
    for (std::string_view line : base::split_lines(output)) {
        if (line.find("wlan") == std::string_view::npos) continue;
        auto word = word_after(line, "src");
        // Fifteen characters is the longest dotted form: four parts of three digits and three
        // dots.
        if (!word || word->size() > 15) continue;
        if (auto address = ipv4_text(*word)) return address;
    }
    return std::nullopt;
}

std::optional<std::string> wifi_address(const std::filesystem::path& adb, const DeviceSerial& serial) {
    if (auto shown = adb_shell(adb, serial, "ip -f inet addr show wlan0"))
        if (auto address = wifi_address_from_ip_addr(*shown)) return address;
    auto routes = adb_shell(adb, serial, "ip route");
    if (!routes) return std::nullopt;
    return wifi_address_from_routes(*routes);
}

base::Result<std::string> switch_to_wifi(const std::filesystem::path& adb, const DeviceSerial& serial,
                                         std::uint16_t port) {
    // Asked before the restart below, while the phone still answers under the serial given.
    auto host = wifi_address(adb, serial);
    if (!host) return base::fail("The phone is not on Wi-Fi (no address on its wireless network)");
    (void)QM_TRY(adb_text(adb, serial, {"tcpip", std::to_string(port)}));
    const std::string address = fmt::format("{}:{}", *host, port);
    // The phone's adb restarts in TCP mode; it takes a moment to listen.
    base::Error last(fmt::format("could not connect to {}", address));
    // Each of the ten tries waits first, so giving up takes at least 5 s; the error returned is
    // the last one.
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::this_thread::sleep_for(500ms);
        auto connected = adb_connect(adb, address);
        if (connected) return address;
        last = connected.error();
    }
    return std::unexpected(last);
}

}  // namespace devices
