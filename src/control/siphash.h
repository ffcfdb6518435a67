#pragma once

#include <cstdint>
#include <span>

namespace control {

// SipHash with `C` compression and `D` finalisation rounds over a byte
// string, keyed by two 64-bit words; SipHash-1-3 names the endpoints.
template <int C, int D>
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data);

inline std::uint64_t siphash13(std::uint64_t k0, std::uint64_t k1, std::span<const std::uint8_t> data) {
    return siphash<1, 3>(k0, k1, data);
}

extern template std::uint64_t siphash<1, 3>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);
extern template std::uint64_t siphash<2, 4>(std::uint64_t, std::uint64_t, std::span<const std::uint8_t>);

}  // namespace control
