/*
 * Decodes whole files held in memory into eight-bit RGBA pictures. The readers share one order of
 * work: read the header, refuse a side of zero, ask the caller's size check, and only then reserve
 * the pixels and decode. The opening bytes that name a format are not examined, so the caller has
 * to pick the right reader. Numbers are put together byte by byte, which makes the result
 * independent of the host's byte order and of alignment.
 */
#include "studio_picture/raw_formats.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <sstream>

namespace studio {

namespace {

// Used once the header has been accepted and the pixel data turns out short or inconsistent. The
// outer text is the general message and the cause carries the detail.
base::Error broken(std::string_view what) {
    return base::Error("could not read the picture").with_cause(base::Error(std::string(what)));
}
// Used for headers that are cut short, make no sense or ask for a variant that is not handled.
base::Error unreadable_header(std::string_view what) {
    return base::Error("this picture's format cannot be edited").with_cause(base::Error(std::string(what)));
}

// The caller must have made sure that four bytes exist at `at`. The cast to unsigned char matters:
// a signed byte above 127 would fill the upper bits with ones.
std::uint32_t be32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}
std::uint8_t byte_at(std::string_view b, std::size_t at) { return static_cast<unsigned char>(b[at]); }

}  // namespace

// The last pixel, the table of 64 recent pixels and the open run carry over from one pixel to the
// next, so the data can only be decoded in order from the start.
base::Result<RawPicture> read_qoi(std::string_view bytes, const SizeCheck& check) {
    if (bytes.size() < 14) return base::fail(unreadable_header("the QOI header is cut short"));
    const std::uint32_t width = be32(bytes, 4), height = be32(bytes, 8);
    if (width == 0 || height == 0) return base::fail(unreadable_header("the QOI header gives a side of no pixels"));
    if (auto ok = check(width, height); !ok) return base::fail(std::move(ok).error());
    RawPicture out{Picture(width, height), false};
    std::uint8_t index[64][4] = {};
    // The format starts from opaque black, and the first code may be a difference from it.
    std::uint8_t px[4] = {0, 0, 0, 255};
    // Header bytes 12 and 13, the channel count and colour space, are passed over, because the
    // output has four channels whatever they say.
    std::size_t at = 14;
    const std::size_t count = std::size_t(width) * height;
    std::size_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (run > 0) {
            --run;
        } else {
            if (at >= bytes.size()) return base::fail(broken("the QOI data ends early"));
            const std::uint8_t b = byte_at(bytes, at++);
            // These two tags must be tested before the two-bit ones, or they would be taken for
            // runs of 63 and 64 pixels. The three-byte form leaves alpha as it was.
            if (b == 0xfe || b == 0xff) {
                const std::size_t n = b == 0xfe ? 3 : 4;
                if (at + n > bytes.size()) return base::fail(broken("the QOI data ends early"));
                for (std::size_t c = 0; c < n; ++c) px[c] = byte_at(bytes, at++);
            } else if ((b >> 6) == 0) {
                // The top two bits are zero here, so the byte itself is a table place from 0 to
                // 63.
                std::copy(index[b], index[b] + 4, px);
            } else if ((b >> 6) == 1) {
                // Each two-bit field holds a difference from -2 to 1, stored with 2 added. The
                // cast wraps as the format requires: 0 with a field of 1 becomes 255.
                px[0] = std::uint8_t(px[0] + ((b >> 4) & 3) - 2);
                px[1] = std::uint8_t(px[1] + ((b >> 2) & 3) - 2);
                px[2] = std::uint8_t(px[2] + (b & 3) - 2);
            } else if ((b >> 6) == 2) {
                if (at >= bytes.size()) return base::fail(broken("the QOI data ends early"));
                const std::uint8_t n = byte_at(bytes, at++);
                // Green's difference runs from -32 to 31, and red and blue are stored relative to
                // it. Bytes 0xa1 0x97 give green +1, red 1 - 8 + 9 = +2 and blue 1 - 8 + 7 = 0.
                const int dg = (b & 0x3f) - 32;
                px[0] = std::uint8_t(px[0] + dg - 8 + ((n >> 4) & 0x0f));
                px[1] = std::uint8_t(px[1] + dg);
                px[2] = std::uint8_t(px[2] + dg - 8 + (n & 0x0f));
            } else {
                // The field is one less than the run's length, and this turn already writes the
                // first pixel. A field of 5 therefore leaves five more turns and makes six pixels.
                run = b & 0x3f;
            }
            // The encoder computes the same slot, so the formula and its timing, after each code,
            // must stay exactly so for later table references to find the right pixel.
            const int slot = (px[0] * 3 + px[1] * 5 + px[2] * 7 + px[3] * 11) % 64;
            std::copy(px, px + 4, index[slot]);
        }
        std::copy(px, px + 4, out.picture.pixels.data() + i * 4);
    }
    return out;
}

base::Result<RawPicture> read_farbfeld(std::string_view bytes, const SizeCheck& check) {
    if (bytes.size() < 16) return base::fail(unreadable_header("the farbfeld header is cut short"));
    const std::uint32_t width = be32(bytes, 8), height = be32(bytes, 12);
    if (width == 0 || height == 0)
        return base::fail(unreadable_header("the farbfeld header gives a side of no pixels"));
    if (auto ok = check(width, height); !ok) return base::fail(std::move(ok).error());
    const std::size_t count = std::size_t(width) * height;
    // Four channels of two bytes each make eight bytes a pixel.
    if (bytes.size() < 16 + count * 8) return base::fail(broken("the farbfeld data ends early"));
    RawPicture out{Picture(width, height), true};
    // Samples are big-endian, so the first byte of each pair is the high one. The low byte is
    // dropped without rounding: 0x80ff becomes 0x80.
    for (std::size_t i = 0; i < count * 4; ++i) out.picture.pixels[i] = byte_at(bytes, 16 + i * 2);
    return out;
}

base::Result<RawPicture> read_pam(std::string_view bytes, const SizeCheck& check) {
    const std::size_t end = bytes.find("ENDHDR\n");
    if (end == std::string_view::npos) return base::fail(unreadable_header("the PAM header has no end"));
    // Skips the three bytes of the opening "P7" line and stops before the end mark.
    std::istringstream header{std::string(bytes.substr(3, end - 3))};
    std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
    std::string line;
    // Other keys and comments are passed over, the tuple type included. A field that is missing or
    // not a number stays 0 and is refused below.
    while (std::getline(header, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "WIDTH")
            words >> width;
        else if (key == "HEIGHT")
            words >> height;
        else if (key == "DEPTH")
            words >> depth;
        else if (key == "MAXVAL")
            words >> maxval;
    }
    if (width == 0 || height == 0 || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535)
        return base::fail(unreadable_header("the PAM header is not one this reads"));
    if (auto ok = check(width, height); !ok) return base::fail(std::move(ok).error());
    const std::size_t sample = maxval > 255 ? 2 : 1;
    const std::size_t count = std::size_t(width * height);
    // Seven is the length of the end mark with its line break.
    const std::size_t data = end + 7;
    if (bytes.size() < data + count * depth * sample) return base::fail(broken("the PAM data ends early"));
    RawPicture out{Picture(std::uint32_t(width), std::uint32_t(height)), sample == 2};
    // Scales a sample from 0..maxval to 0..255, rounding to nearest. With a maxval of 1023, 512
    // gives (130560 + 511) / 1023 = 128.
    auto value = [&](std::size_t i) {
        const std::size_t at = data + i * sample;
        const std::uint32_t v =
            sample == 2 ? (std::uint32_t(byte_at(bytes, at)) << 8) | byte_at(bytes, at + 1) : byte_at(bytes, at);
        return std::uint8_t((v * 255 + maxval / 2) / maxval);
    };
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* p = out.picture.pixels.data() + i * 4;
        const std::size_t s = i * depth;
        // Depth alone decides the meaning: 1 is grey, 2 grey with alpha, 3 RGB and 4 RGB with
        // alpha.
        if (depth <= 2) {
            p[0] = p[1] = p[2] = value(s);
            p[3] = depth == 2 ? value(s + 1) : 255;
        } else {
            p[0] = value(s);
            p[1] = value(s + 1);
            p[2] = value(s + 2);
            p[3] = depth == 4 ? value(s + 3) : 255;
        }
    }
    return out;
}

base::Result<RawPicture> read_radiance(std::string_view bytes, const SizeCheck& check) {
    // The header ends with an empty line, then the size line "-Y h +X w".
    const std::size_t blank = bytes.find("\n\n");
    if (blank == std::string_view::npos) return base::fail(unreadable_header("the Radiance header has no end"));
    const std::size_t size_end = bytes.find('\n', blank + 2);
    if (size_end == std::string_view::npos) return base::fail(unreadable_header("the Radiance size is missing"));
    std::istringstream size_line{std::string(bytes.substr(blank + 2, size_end - blank - 2))};
    std::string ya, xa;
    std::uint64_t height = 0, width = 0;
    size_line >> ya >> height >> xa >> width;
    // Only rows from top to bottom and pixels from left to right are taken; the format's other
    // orientations are refused.
    if (ya != "-Y" || xa != "+X" || width == 0 || height == 0)
        return base::fail(unreadable_header("the Radiance size line is not one this reads"));
    if (auto ok = check(width, height); !ok) return base::fail(std::move(ok).error());
    RawPicture out{Picture(std::uint32_t(width), std::uint32_t(height)), true};
    std::size_t at = size_end + 1;
    // One row of RGBE pixels, used again for each row.
    std::vector<std::uint8_t> scan(std::size_t(width) * 4);
    const auto ended = [] { return base::fail(broken("the Radiance data ends early")); };
    for (std::uint32_t y = 0; y < height; ++y) {
        // A row needs these four bytes in either form, as the run-length marker or as its first
        // flat pixel.
        if (at + 4 > bytes.size()) return ended();
        // A run-length row opens with 2, 2 and the width in two bytes, a form that exists only for
        // widths from 8 to 32767. Without that marker the row is read as flat pixels.
        const bool rle = width >= 8 && width < 32768 && byte_at(bytes, at) == 2 && byte_at(bytes, at + 1) == 2 &&
                         ((std::uint32_t(byte_at(bytes, at + 2)) << 8) | byte_at(bytes, at + 3)) == width;
        if (rle) {
            at += 4;
            // A packed row holds all its red bytes, then green, blue and exponent. Writing at
            // every fourth place weaves them back into pixels.
            for (int c = 0; c < 4; ++c) {
                std::size_t x = 0;
                while (x < width) {
                    if (at >= bytes.size()) return ended();
                    std::size_t n = byte_at(bytes, at++);
                    // A count above 128 repeats one byte, so 131 means three copies. A count up to
                    // 128 is followed by that many separate bytes. A run may not cross the end of
                    // the row, which keeps the writes inside the buffer.
                    if (n > 128) {
                        n -= 128;
                        if (at >= bytes.size() || x + n > width) return base::fail(broken("a Radiance run is wrong"));
                        const std::uint8_t v = byte_at(bytes, at++);
                        for (std::size_t k = 0; k < n; ++k) scan[(x++) * 4 + c] = v;
                    } else {
                        // A count of 0 would not move the row forward, so it is refused.
                        if (n == 0 || at + n > bytes.size() || x + n > width)
                            return base::fail(broken("a Radiance run is wrong"));
                        for (std::size_t k = 0; k < n; ++k) scan[(x++) * 4 + c] = byte_at(bytes, at++);
                    }
                }
            }
        } else {
            if (at + scan.size() > bytes.size()) return ended();
            for (std::size_t i = 0; i < scan.size(); ++i) scan[i] = byte_at(bytes, at++);
        }
        // RGBE to display values: clipped at 1, with the usual 2.2 gamma.
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* e = &scan[std::size_t(x) * 4];
            std::uint8_t* p = out.picture.at(x, y);
            // The exponent is stored with 128 added, and another 8 turns the mantissa into a
            // fraction of 256; exponent 0 means black. A mantissa of 128 with exponent 128 gives
            // 128.5 / 256 = 0.502, which becomes 186 after the gamma.
            const float f = e[3] ? std::ldexp(1.0f, int(e[3]) - 136) : 0.0f;
            for (int c = 0; c < 3; ++c) {
                const float linear = std::clamp((e[c] + 0.5f) * f, 0.0f, 1.0f);
                p[c] = std::uint8_t(std::lround(std::pow(linear, 1 / 2.2f) * 255));
            }
            p[3] = 255;
        }
    }
    return out;
}

namespace {

// Spreads five or six bits over the full byte so that both ends are exact: 0 stays 0 and 31
// becomes 255. Values between are rounded down, so 16 gives 131.
void colour565(std::uint16_t v, std::uint8_t* out) {
    out[0] = std::uint8_t(((v >> 11) & 31) * 255 / 31);
    out[1] = std::uint8_t(((v >> 5) & 63) * 255 / 63);
    out[2] = std::uint8_t((v & 31) * 255 / 31);
    out[3] = 255;
}

// One 4 × 4 block of colour as BC1 stores it; `opaque_only` for BC2 and
// BC3, whose colour block always has four colours.
void bc1_block(std::string_view b, std::size_t at, bool opaque_only, std::uint8_t texels[16][4]) {
    const std::uint16_t c0 = std::uint16_t(byte_at(b, at) | (byte_at(b, at + 1) << 8));
    const std::uint16_t c1 = std::uint16_t(byte_at(b, at + 2) | (byte_at(b, at + 3) << 8));
    std::uint8_t palette[4][4];
    colour565(c0, palette[0]);
    colour565(c1, palette[1]);
    // The order of the two end colours is itself the switch: a larger first one means four
    // colours, otherwise three and a transparent black.
    const bool four = opaque_only || c0 > c1;
    for (int c = 0; c < 3; ++c) {
        if (four) {
            // The two extra colours lie a third and two thirds of the way along: ends of 255 and 0
            // give 170 and 85.
            palette[2][c] = std::uint8_t((2 * palette[0][c] + palette[1][c]) / 3);
            palette[3][c] = std::uint8_t((palette[0][c] + 2 * palette[1][c]) / 3);
        } else {
            palette[2][c] = std::uint8_t((palette[0][c] + palette[1][c]) / 2);
            palette[3][c] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = four ? 255 : 0;
    // Two bits a texel, the lowest pair for the top left one, then row by row.
    const std::uint32_t bits = le32(b, at + 4);
    for (int i = 0; i < 16; ++i)
        std::copy(palette[(bits >> (2 * i)) & 3], palette[(bits >> (2 * i)) & 3] + 4, texels[i]);
}

}  // namespace

base::Result<RawPicture> read_dds(std::string_view bytes, const SizeCheck& check) {
    // The header is 124 bytes after a four-byte mark, which makes 128. The offsets below count
    // from the start of the file.
    if (bytes.size() < 128 || le32(bytes, 4) != 124)
        return base::fail(unreadable_header("the DDS header is cut short"));
    const std::uint32_t height = le32(bytes, 12), width = le32(bytes, 16);
    const std::uint32_t pf_flags = le32(bytes, 80);
    const std::string_view fourcc = bytes.substr(84, 4);
    if (width == 0 || height == 0) return base::fail(unreadable_header("the DDS header gives a side of no pixels"));
    if (auto ok = check(width, height); !ok) return base::fail(std::move(ok).error());
    RawPicture out{Picture(width, height), false};
    const std::size_t data = 128;
    if (pf_flags & 0x4) {  // compressed
        // The kind is the BC number: 1 has no alpha block, 2 stores four-bit alphas and 3
        // interpolates between two alphas.
        int kind = fourcc == "DXT1"                       ? 1
                   : fourcc == "DXT2" || fourcc == "DXT3" ? 2
                   : fourcc == "DXT4" || fourcc == "DXT5" ? 3
                                                          : 0;
        if (kind == 0) return base::fail(unreadable_header(fmt::format("DDS compression {} is not read here", fourcc)));
        const std::size_t block = kind == 1 ? 8 : 16;
        // Blocks at the edge may be partly filled but are stored whole: a width of 5 takes two.
        const std::size_t bw = (width + 3) / 4, bh = (height + 3) / 4;
        if (bytes.size() < data + bw * bh * block) return base::fail(broken("the DDS data ends early"));
        for (std::size_t by = 0; by < bh; ++by)
            for (std::size_t bx = 0; bx < bw; ++bx) {
                const std::size_t at = data + (by * bw + bx) * block;
                std::uint8_t texels[16][4];
                // In BC2 and BC3 the eight bytes of alpha come before the colour block.
                bc1_block(bytes, kind == 1 ? at : at + 8, kind != 1, texels);
                if (kind == 2) {
                    for (int i = 0; i < 16; ++i) {
                        // Each byte holds two texels, the low half first. Multiplying by 17 takes
                        // 0..15 exactly onto 0..255.
                        const std::uint8_t nibble = (byte_at(bytes, at + i / 2) >> ((i % 2) * 4)) & 0x0f;
                        texels[i][3] = std::uint8_t(nibble * 17);
                    }
                } else if (kind == 3) {
                    const int a0 = byte_at(bytes, at), a1 = byte_at(bytes, at + 1);
                    std::uint64_t bits = 0;
                    for (int i = 0; i < 6; ++i) bits |= std::uint64_t(byte_at(bytes, at + 2 + i)) << (8 * i);
                    int alphas[8] = {a0, a1};
                    // The order of the two ends again picks the table. A larger first end gives
                    // six steps between them: 210 and 0 give 180, 150 and so on. Otherwise there
                    // are four steps, then a plain 0 and 255.
                    for (int i = 2; i < 8; ++i)
                        alphas[i] = a0 > a1  ? ((8 - i) * a0 + (i - 1) * a1) / 7
                                    : i < 6  ? ((6 - i) * a0 + (i - 1) * a1) / 5
                                    : i == 6 ? 0
                                             : 255;
                    for (int i = 0; i < 16; ++i) texels[i][3] = std::uint8_t(alphas[(bits >> (3 * i)) & 7]);
                }
                for (int i = 0; i < 16; ++i) {
                    const std::size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                    // Drops the padding texels of edge blocks, which would fall outside the
                    // picture.
                    if (x < width && y < height)
                        std::copy(texels[i], texels[i] + 4, out.picture.at(std::uint32_t(x), std::uint32_t(y)));
                }
            }
        return out;
    }
    const std::uint32_t bits = le32(bytes, 88);
    // Past this point come uncompressed RGB pixels of three or four bytes, whose channels are
    // found through bit masks.
    if (!(pf_flags & 0x40) || (bits != 32 && bits != 24))
        return base::fail(unreadable_header("this DDS layout is not read here"));
    // The alpha mask counts only when the header flags alpha; a mask of 0 makes the pixels opaque
    // below.
    const std::uint32_t masks[4] = {le32(bytes, 92), le32(bytes, 96), le32(bytes, 100),
                                    (pf_flags & 0x1) ? le32(bytes, 104) : 0};
    const std::size_t step = bits / 8;
    // Rows are taken to follow one another without padding.
    if (bytes.size() < data + std::size_t(width) * height * step) return base::fail(broken("the DDS data ends early"));
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) {
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < step; ++k) v |= std::uint32_t(byte_at(bytes, data + i * step + k)) << (8 * k);
        std::uint8_t* p = out.picture.pixels.data() + i * 4;
        for (int c = 0; c < 4; ++c) {
            const std::uint32_t mask = masks[c];
            if (!mask) {
                p[c] = c == 3 ? 255 : 0;
                continue;
            }
            // Counting trailing zeros is undefined for 0, so empty masks are dealt with above.
            // Mask 0xf800 gives a shift of 11 and a top value of 31, which then maps to 255.
            const int shift = __builtin_ctz(mask);
            const std::uint32_t top = mask >> shift;
            p[c] = std::uint8_t(((v & mask) >> shift) * 255 / top);
        }
    }
    return out;
}

}  // namespace studio
