/*
 * Reduces an RGBA picture to a palette of `colours` entries by training a one-dimensional
 * self-organising network on sampled pixels; alpha is ignored. The constructor does all the work,
 * and its order matters: `learn` pulls the entries towards the picture in fixed point, `unbias`
 * brings them back to bytes and numbers them, and `build_index` sorts them by green for searching.
 * After that `palette`, `index_of` and `map` only read, and the number kept in each entry's fourth
 * slot ties a sorted position to its palette place.
 */
#include "media/neuquant.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

namespace media {

namespace {

constexpr int netsize = NeuQuant::colours;
constexpr int maxnetpos = netsize - 1;
constexpr int prime1 = 499, prime2 = 491, prime3 = 487, prime4 = 503;
constexpr int min_picture_pixels = prime4;
// Colours are trained with 4 extra fraction bits: a channel of 200 is held as 3200.
constexpr int netbiasshift = 4;
constexpr int ncycles = 100;
constexpr int intbiasshift = 16;
constexpr int intbias = 1 << intbiasshift;
constexpr int gammashift = 10;
constexpr int betashift = 10;
constexpr int beta = intbias >> betashift;
constexpr int betagamma = intbias << (gammashift - betashift);
constexpr int initrad = netsize >> 3;
constexpr int radiusbiasshift = 6;
constexpr int radiusbias = 1 << radiusbiasshift;
constexpr int initradius = initrad * radiusbias;
constexpr int radiusdec = 30;
constexpr int alphabiasshift = 10;
constexpr int initalpha = 1 << alphabiasshift;
constexpr int radbiasshift = 8;
constexpr int radbias = 1 << radbiasshift;
constexpr int alpharadbshift = alphabiasshift + radbiasshift;
constexpr int alpharadbias = 1 << alpharadbshift;

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor) {
    for (int i = 0; i < netsize; ++i) {
        // Starts as an even grey ramp: the middle entry gets 2048, which is grey 128 in fixed
        // point. Each entry also starts with an equal share of the win frequency.
        const int v = (i << (netbiasshift + 8)) / netsize;
        m_net[std::size_t(i)] = {v, v, v, 0};
        m_freq[std::size_t(i)] = intbias / netsize;
        m_bias[std::size_t(i)] = 0;
    }
    learn(rgba, std::clamp(sample_factor, 1, 30));
    unbias();
    build_index();
}

// Finds the entry nearest to the colour, and the nearest after bias, which is the one returned for
// training. Bias grows for entries that seldom win and so draws them into use.
int NeuQuant::contest(int r, int g, int b) {
    int bestd = std::numeric_limits<int>::max(), bestbiasd = bestd, bestpos = -1, bestbiaspos = -1;
    for (int i = 0; i < netsize; ++i) {
        const auto& n = m_net[std::size_t(i)];
        const int dist = std::abs(n[0] - r) + std::abs(n[1] - g) + std::abs(n[2] - b);
        if (dist < bestd) {
            bestd = dist;
            bestpos = i;
        }
        const int biasdist = dist - (m_bias[std::size_t(i)] >> (intbiasshift - netbiasshift));
        if (biasdist < bestbiasd) {
            bestbiasd = biasdist;
            bestbiaspos = i;
        }
        const int betafreq = m_freq[std::size_t(i)] >> betashift;
        m_freq[std::size_t(i)] -= betafreq;
        m_bias[std::size_t(i)] += betafreq << gammashift;
    }
    // The reward goes to the truly nearest entry, not the returned one. A win takes 65536 from its
    // bias, which the shift by 12 turns into 16 more distance, one colour level, next time.
    m_freq[std::size_t(bestpos)] += beta;
    m_bias[std::size_t(bestpos)] -= betagamma;
    return bestbiaspos;
}

// Moves the entry alpha/1024 of the way: at alpha 512, a channel of 1600 goes to 1200 for a target
// of 800.
void NeuQuant::alter_single(int alpha, int i, int r, int g, int b) {
    auto& n = m_net[std::size_t(i)];
    n[0] -= (alpha * (n[0] - r)) / initalpha;
    n[1] -= (alpha * (n[1] - g)) / initalpha;
    n[2] -= (alpha * (n[2] - b)) / initalpha;
}

void NeuQuant::alter_neighbours(int rad, int i, int r, int g, int b) {
    // Both bounds are exclusive and stop at the ends of the network, so at most `rad - 1` entries
    // move on each side.
    const int lo = std::max(i - rad, -1), hi = std::min(i + rad, netsize);
    int j = i + 1, k = i - 1, m = 1;
    while (j < hi || k > lo) {
        // Starts at power 1, as power 0 belongs to the winner that `alter_single` has moved. The
        // product below stays under 2^30 and fits an `int`.
        const int a = m_radpower[std::size_t(m++)];
        auto pull = [&](std::array<int, 4>& p) {
            p[0] -= (a * (p[0] - r)) / alpharadbias;
            p[1] -= (a * (p[1] - g)) / alpharadbias;
            p[2] -= (a * (p[2] - b)) / alpharadbias;
        };
        if (j < hi) pull(m_net[std::size_t(j++)]);
        if (k > lo) pull(m_net[std::size_t(k--)]);
    }
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor) {
    // The cap keeps the count, and a position plus one step, within `int`. An empty picture leaves
    // the grey ramp untrained.
    const int pixels = int(std::min<std::size_t>(rgba.size() / 4, 1u << 30));
    if (pixels == 0) return;
    if (pixels < min_picture_pixels) sample_factor = 1;
    const int alphadec = 30 + ((sample_factor - 1) / 3);
    const int samplepixels = pixels / sample_factor;
    int delta = samplepixels / ncycles;
    // Fewer than 100 samples would give 0, and the remainder test in the loop would divide by it.
    if (delta == 0) delta = 1;
    int alpha = initalpha, radius = initradius;
    int rad = radius >> radiusbiasshift;
    if (rad <= 1) rad = 0;
    // The pull falls off with the square of the distance: at radius 4 a neighbour 2 away gets
    // 192/256, three quarters of alpha. A radius of 0 skips the loop and its division.
    auto powers = [&] {
        for (int i = 0; i < rad; ++i)
            m_radpower[std::size_t(i)] = alpha * (((rad * rad - i * i) * radbias) / (rad * rad));
    };
    powers();
    int step;
    // A prime that does not divide the count visits every pixel before repeating one. The last
    // choice needs no test: a multiple of all four primes would exceed the 2^30 cap.
    if (pixels % prime1 != 0) {
        step = prime1;
    } else if (pixels % prime2 != 0) {
        step = prime2;
    } else if (pixels % prime3 != 0) {
        step = prime3;
    } else {
        step = prime4;
    }
    int pix = 0;
    for (int i = 0; i < samplepixels;) {
        const std::uint8_t* p = rgba.data() + std::size_t(pix) * 4;
        const int r = p[0] << netbiasshift, g = p[1] << netbiasshift, b = p[2] << netbiasshift;
        const int j = contest(r, g, b);
        alter_single(alpha, j, r, g, b);
        if (rad) alter_neighbours(rad, j, r, g, b);
        pix += step;
        // A remainder, not one subtraction, because a step can pass a small picture several times:
        // 499 in 100 pixels lands on 99.
        if (pix >= pixels) pix %= pixels;
        ++i;
        if (i % delta == 0) {
            // Rate and radius shrink about 100 times in a run, so early samples shape the whole
            // network and late ones only refine it.
            alpha -= alpha / alphadec;
            radius -= radius / radiusdec;
            rad = radius >> radiusbiasshift;
            if (rad <= 1) rad = 0;
            powers();
        }
    }
}

void NeuQuant::unbias() {
    for (int i = 0; i < netsize; ++i) {
        auto& n = m_net[std::size_t(i)];
        for (int c = 0; c < 3; ++c) n[std::size_t(c)] = std::clamp(n[std::size_t(c)] >> netbiasshift, 0, 255);
        // Records the palette number before sorting moves the entry.
        n[3] = i;
    }
}

// Sorts the network by green and indexes where each green value starts,
// so that a lookup searches outwards from there.
void NeuQuant::build_index() {
    int previouscol = 0, startpos = 0;
    for (int i = 0; i < netsize; ++i) {
        int smallpos = i, smallval = m_net[std::size_t(i)][1];
        for (int j = i + 1; j < netsize; ++j)
            if (m_net[std::size_t(j)][1] < smallval) {
                smallpos = j;
                smallval = m_net[std::size_t(j)][1];
            }
        if (i != smallpos) std::swap(m_net[std::size_t(i)], m_net[std::size_t(smallpos)]);
        if (smallval != previouscol) {
            // A green value points to the middle of its run, and absent values to the next greater
            // entry. With greens 5, 5, 5, 9, value 5 gets position 1 and 6 to 8 get 3.
            m_netindex[std::size_t(previouscol)] = (startpos + i) >> 1;
            for (int j = previouscol + 1; j < smallval; ++j) m_netindex[std::size_t(j)] = i;
            previouscol = smallval;
            startpos = i;
        }
    }
    m_netindex[std::size_t(previouscol)] = (startpos + maxnetpos) >> 1;
    for (int j = previouscol + 1; j < 256; ++j) m_netindex[std::size_t(j)] = maxnetpos;
}

std::uint8_t NeuQuant::index_of(int r, int g, int b) const {
    // 1000 exceeds the largest distance between two byte colours, 765, so the first entry looked
    // at is accepted.
    int bestd = 1000, best = 0;
    int i = m_netindex[std::size_t(std::clamp(g, 0, 255))], j = i - 1;
    while (i < netsize || j >= 0) {
        if (i < netsize) {
            const auto& p = m_net[std::size_t(i)];
            int dist = p[1] - g;
            // Entries are sorted by green, so once green alone is as far off as the best match,
            // nothing further on this side can win.
            if (dist >= bestd) {
                i = netsize;
            } else {
                ++i;
                dist = std::abs(dist) + std::abs(p[0] - r);
                if (dist < bestd) {
                    dist += std::abs(p[2] - b);
                    if (dist < bestd) {
                        bestd = dist;
                        best = p[3];
                    }
                }
            }
        }
        if (j >= 0) {
            const auto& p = m_net[std::size_t(j)];
            int dist = g - p[1];
            if (dist >= bestd) {
                j = -1;
            } else {
                --j;
                dist = std::abs(dist) + std::abs(p[0] - r);
                if (dist < bestd) {
                    dist += std::abs(p[2] - b);
                    if (dist < bestd) {
                        bestd = dist;
                        best = p[3];
                    }
                }
            }
        }
    }
    return std::uint8_t(best);
}

std::array<std::uint8_t, NeuQuant::colours * 3> NeuQuant::palette() const {
    std::array<std::uint8_t, colours * 3> out{};
    for (const auto& n : m_net) {
        // Written by number, not by sorted position, so that the values from `index_of` pick the
        // right colours.
        const auto at = std::size_t(n[3]) * 3;
        out[at] = std::uint8_t(n[0]);
        out[at + 1] = std::uint8_t(n[1]);
        out[at + 2] = std::uint8_t(n[2]);
    }
    return out;
}

std::vector<std::uint8_t> NeuQuant::map(std::span<const std::uint8_t> rgba) const {
    std::vector<std::uint8_t> out(rgba.size() / 4);
    // Neighbouring pixels often repeat a colour.
    std::uint32_t last = 0xffffffffu;
    std::uint8_t last_index = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        const std::uint8_t* p = rgba.data() + i * 4;
        // The top byte stays 0, so the starting value of `last` equals no colour and the first
        // pixel is looked up.
        const std::uint32_t colour = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16;
        if (colour != last) {
            last = colour;
            last_index = index_of(p[0], p[1], p[2]);
        }
        out[i] = last_index;
    }
    return out;
}

}  // namespace media
