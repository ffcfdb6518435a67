/*
 * Decides what the connect dialog accepts and shows, using plain values and no shared state, so
 * the functions here can be called in any order. Typed text is checked or completed as an address,
 * and lines of adb's mDNS listing become services. The device list is split into cable phones and
 * network identities by one test on the serial. Those identities then filter the services, and
 * saved phones lend their names to the titles.
 */
#include "devices/connect_rules.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace devices {

bool is_valid_address(std::string_view text) {
    // The last colon splits host from port, so "[::1]:5555" gives the host "[::1]" and the port
    // "5555".
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    const std::string_view host = text.substr(0, colon);
    const bool host_ok = std::ranges::all_of(host, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == '[' || c == ']' || c == ':';
    });
    if (!host_ok) return false;
    std::string_view port = text.substr(colon + 1);
    // from_chars takes no plus sign, so one is dropped here; a second one fails the digit test
    // below.
    if (port.starts_with('+')) port.remove_prefix(1);
    if (port.empty() || !std::ranges::all_of(port, [](char c) { return c >= '0' && c <= '9'; })) return false;
    // Leading zeros may run long; only the value counts.
    while (port.size() > 1 && port.front() == '0') port.remove_prefix(1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // "65536" parses but exceeds the range, while "99999999999" overflows and is refused through
    // ec.
    return ec == std::errc() && end == port.data() + port.size() && value <= 65535;
}

std::string with_default_port(std::string_view text) {
    const std::string port = ":" + std::to_string(default_adb_port);
    if (text.empty()) return port;
    // A bracketed host holds colons of its own, so "]:" marks its port: "[::1]" becomes
    // "[::1]:5555". Without brackets a single colon counts as a port, and "fe80::1" is left
    // unchanged.
    const bool has_port =
        text.starts_with('[') ? text.find("]:", 1) != std::string_view::npos : text.find(':') != std::string_view::npos;
    return has_port ? std::string(text) : std::string(text) + port;
}

bool is_network_serial(std::string_view serial) {
    // A TLS service name need not hold a colon, so it is recognised before the colon test.
    if (serial.find("._adb-tls-connect.") != std::string_view::npos) return true;
    return serial.find(':') != std::string_view::npos && !serial.starts_with("emulator-");
}

bool is_saved_device_connected(const std::vector<Device>& devices, const SavedDevice& saved) {
    return std::ranges::any_of(devices, [&](const Device& device) {
        if (!device.online()) return false;
        if (device.serial == saved.address) return true;
        // From here on the match is by hardware identity, which needs a saved one and a network
        // device. The same phone on a cable therefore does not count as connected.
        if (saved.hardware.empty() || device.emulator || device.serial.starts_with("emulator-") ||
            !is_network_serial(device.serial))
            return false;
        // Until details have been read, the serial stands in for the identity.
        const bool has_identity = device.details && !device.details->hardware.empty();
        return (has_identity ? device.details->hardware : device.serial) == saved.hardware;
    });
}

std::optional<NearbyService> parse_mdns_line(std::string_view line) {
    const std::vector<std::string_view> words = base::split_unicode_space(line);
    // Both known types are 16 characters long. The length test keeps substr within the word, and
    // whatever follows the type, such as "._tcp", is ignored.
    if (words.size() < 3 || words[1].size() < 16) return std::nullopt;
    const std::string_view type = words[1].substr(0, 16);
    NearbyKind kind{};
    if (type == "_adb-tls-pairing")
        kind = NearbyKind::Pairing;
    else if (type == "_adb-tls-connect")
        kind = NearbyKind::Connect;
    else
        return std::nullopt;
    return NearbyService{.name = std::string(words[0]), .address = std::string(words[2]), .kind = kind};
}

std::vector<NearbyService> parse_nearby_services(std::string_view text) {
    std::vector<NearbyService> found;
    for (std::string_view line : base::split_lines(text))
        if (auto service = parse_mdns_line(line)) found.push_back(std::move(*service));
    return found;
}

namespace {

bool takes_part(const Device& device) { return device.online() && !device.emulator; }

}  // namespace

std::vector<UsbPhone> usb_phones(const std::vector<Device>& devices) {
    std::vector<UsbPhone> phones;
    for (const Device& device : devices) {
        if (!takes_part(device) || is_network_serial(device.serial)) continue;
        std::string model = device.name;
        // "Pixel_7" is shown as "Pixel 7".
        std::ranges::replace(model, '_', ' ');
        phones.push_back({.serial = device.serial, .model = std::move(model)});
    }
    return phones;
}

std::vector<std::string> network_serials(const std::vector<Device>& devices) {
    std::vector<std::string> serials;
    for (const Device& device : devices) {
        if (!takes_part(device) || !is_network_serial(device.serial)) continue;
        serials.push_back(device.serial);
        // Each phone adds two entries, its serial and its hardware identity. With no identity the
        // serial is added twice, which does not affect a plain membership search.
        const bool has_alias = device.details && !device.details->hardware.empty();
        serials.push_back(has_alias ? device.details->hardware : device.serial);
    }
    return serials;
}

// "adb-R5CT-x7Yz" gives "R5CT". With no further dash, find returns npos and substr keeps the whole
// rest.
std::string nearby_key(std::string_view name) {
    if (name.starts_with("adb-")) name.remove_prefix(4);
    return std::string(name.substr(0, name.find('-')));
}

std::vector<NearbyService> visible_nearby(const std::vector<NearbyService>& nearby,
                                          const std::vector<std::string>& serials) {
    auto known = [&](std::string_view text) { return std::ranges::find(serials, text) != serials.end(); };
    std::vector<NearbyService> shown;
    for (const NearbyService& service : nearby) {
        if (known(service.address) || known(nearby_key(service.name))) continue;
        // While a pairing service of the same name is announced, the connect service is held back,
        // so the phone appears once, for pairing.
        const bool waits_for_pairing =
            service.kind == NearbyKind::Connect && std::ranges::any_of(nearby, [&](const NearbyService& other) {
                return other.kind == NearbyKind::Pairing && other.name == service.name;
            });
        if (!waits_for_pairing) shown.push_back(service);
    }
    return shown;
}

std::string nearby_title(const NearbyService& service, const std::vector<SavedDevice>& saved) {
    const std::string key = nearby_key(service.name);
    // The first saved phone with this identity names the service, its label going before its name.
    auto it = std::ranges::find(saved, key, &SavedDevice::hardware);
    if (it == saved.end()) return "Phone " + key;
    return it->label ? *it->label : it->name;
}

std::string saved_title(const SavedDevice& saved) { return saved.label ? *saved.label : saved.name; }

// With a label as the title, the phone's own name moves into the subtitle so that it stays
// visible.
std::string saved_subtitle(const SavedDevice& saved) {
    return saved.label ? saved.name + " \u00b7 " + saved.address : saved.address;
}

}  // namespace devices
