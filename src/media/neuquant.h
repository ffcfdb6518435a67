#pragma once

// Colour quantisation by a self-organising network (Dekker's NeuQuant,
// 1994, a published public-domain algorithm): 256 colours learnt from a
// sample of the picture, every `sample_factor`-th pixel in a prime stride.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace media {

class NeuQuant {
public:
    static constexpr int colours = 256;

    // `rgba`: 4 bytes a pixel in the order R, G, B, A (alpha is ignored).
    // `sample_factor` from 1 (every pixel) to 30.
    NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor);

    // The palette as R, G, B triples, index by index.
    std::array<std::uint8_t, colours * 3> palette() const;
    // The palette index for a colour.
    std::uint8_t index_of(int r, int g, int b) const;
    // Every pixel's index.
    std::vector<std::uint8_t> map(std::span<const std::uint8_t> rgba) const;

private:
    void learn(std::span<const std::uint8_t> rgba, int sample_factor);
    int contest(int r, int g, int b);
    void alter_single(int alpha, int i, int r, int g, int b);
    void alter_neighbours(int rad, int i, int r, int g, int b);
    void unbias();
    void build_index();

    std::array<std::array<int, 4>, colours> m_net{};
    std::array<int, colours> m_bias{};
    std::array<int, colours> m_freq{};
    std::array<int, 32> m_radpower{};
    std::array<int, 256> m_netindex{};
};

}  // namespace media
