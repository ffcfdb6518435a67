#include "utils/secrets.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "base/base64.h"

namespace utils {

namespace {

base::Result<std::string> random_bytes(std::size_t count) {
    std::string out(count, '\0');
    std::size_t filled = 0;
    while (filled < count) {
        const ssize_t got = getrandom(out.data() + filled, count - filled, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return base::fail(fmt::format("The system's random source failed: {}.", std::strerror(errno)));
        }
        filled += static_cast<std::size_t>(got);
    }
    return out;
}

// A uniform index below `bound`, by rejecting the bytes past the last whole
// multiple of it.
base::Result<std::size_t> random_below(std::size_t bound) {
    const unsigned limit = 256 - 256 % static_cast<unsigned>(bound);
    while (true) {
        const std::string byte = QM_TRY(random_bytes(1));
        const auto value = static_cast<unsigned char>(byte[0]);
        if (value < limit) return value % bound;
    }
}

std::string kept(std::string_view set, bool no_look_alikes) {
    std::string out;
    for (char c : set)
        if (!no_look_alikes || std::string_view("lI1O0o").find(c) == std::string_view::npos) out += c;
    return out;
}

}  // namespace

base::Result<std::string> random_password(std::size_t length, const PasswordKinds& kinds) {
    length = std::clamp<std::size_t>(length, 4, 256);
    std::vector<std::string> sets;
    if (kinds.lower) sets.push_back(kept("abcdefghijklmnopqrstuvwxyz", kinds.no_look_alikes));
    if (kinds.upper) sets.push_back(kept("ABCDEFGHIJKLMNOPQRSTUVWXYZ", kinds.no_look_alikes));
    if (kinds.digits) sets.push_back(kept("0123456789", kinds.no_look_alikes));
    if (kinds.symbols) sets.emplace_back(password_symbols);
    if (sets.empty()) return base::fail("Choose at least one kind of character.");
    std::string all;
    for (const std::string& set : sets) all += set;
    // Drawing again until every kind is in stays uniform over the passwords
    // that have them all.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string password;
        for (std::size_t i = 0; i < length; ++i) password += all[QM_TRY(random_below(all.size()))];
        const bool every_kind = std::ranges::all_of(
            sets, [&](const std::string& set) { return password.find_first_of(set) != std::string::npos; });
        if (every_kind) return password;
    }
    return base::fail("Could not make a password with every kind of character; make it longer.");
}

base::Result<std::string> random_key(std::size_t bytes, bool base64) {
    const std::string key = QM_TRY(random_bytes(std::clamp<std::size_t>(bytes, 1, 1024)));
    if (base64) return base::base64_encode(key);
    std::string hex;
    for (char c : key) hex += fmt::format("{:02x}", static_cast<unsigned char>(c));
    return hex;
}

}  // namespace utils
