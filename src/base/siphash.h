#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace base {

// SipHash with `C` compression and `D` finalisation rounds over a byte
// string, keyed by two 64-bit words; keyed, so that outside input cannot aim at one
// bucket or forge a name.
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data);

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) {
    return siphash<1, 3>(k0, k1, data);
}

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::string_view data) {
    return siphash<1, 3>(k0, k1, {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

extern template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);
extern template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);

}  // namespace base
