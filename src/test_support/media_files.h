#pragma once

// Tiny media files written in memory, for tests of the players: a sound any
// engine reads and a video of uncompressed frames.

#include <cmath>
#include <cstdint>
#include <string>

namespace qm_test {

// Half a second of a 440 Hz tone fading out: 16-bit mono PCM at 8 kHz.
inline std::string tiny_wav() {
    constexpr std::uint32_t rate = 8000;
    constexpr std::uint32_t samples = rate / 2;
    std::string out;
    auto put = [&](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
    };
    out += "RIFF";
    put(36 + samples * 2, 4);
    out += "WAVEfmt ";
    put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
    out += "data";
    put(samples * 2, 4);
    for (std::uint32_t i = 0; i < samples; ++i)
        put(static_cast<std::uint16_t>(
                static_cast<std::int16_t>((16000.0 - 3.5 * i) * std::sin(i * 2 * 3.14159265 * 440 / rate))),
            2);
    return out;
}

// A second of 8 × 6 uncompressed frames, half red and half blue, as a
// video any engine reads.
inline std::string tiny_avi() {
    constexpr std::uint32_t width = 8, height = 6, frames = 10, fps = 10;
    constexpr std::uint32_t frame_bytes = width * 4 * height;
    auto u32 = [](std::uint32_t v) {
        std::string out;
        for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
        return out;
    };
    auto u16 = [](std::uint32_t v) { return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)}; };
    auto chunk = [&](const std::string& id, const std::string& body) { return id + u32(body.size()) + body; };
    auto list = [&](const std::string& type, const std::string& body) { return chunk("LIST", type + body); };
    const std::string avih = u32(1'000'000 / fps) + u32(frame_bytes * fps) + u32(0) + u32(0x10) + u32(frames) + u32(0) +
                             u32(1) + u32(frame_bytes) + u32(width) + u32(height) + std::string(16, '\0');
    const std::string strh = std::string("vidsDIB ") + u32(0) + u16(0) + u16(0) + u32(0) + u32(1) + u32(fps) + u32(0) +
                             u32(frames) + u32(frame_bytes) + u32(0xffffffff) + u32(0) + u16(0) + u16(0) + u16(width) +
                             u16(height);
    const std::string strf =
        u32(40) + u32(width) + u32(height) + u16(1) + u16(32) + u32(0) + u32(frame_bytes) + std::string(16, '\0');
    std::string picture;
    // Rows bottom up, blue, green, red.
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            picture += x < width / 2 ? std::string("\0\0\xff\xff", 4) : std::string("\xff\0\0\xff", 4);
    std::string movi;
    std::string index;
    for (std::uint32_t i = 0; i < frames; ++i) {
        index += std::string("00db") + u32(0x10) + u32(4 + movi.size()) + u32(frame_bytes);
        movi += chunk("00db", picture);
    }
    const std::string body =
        list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf))) +
        list("movi", movi) + chunk("idx1", index);
    return chunk("RIFF", "AVI " + body);
}

}  // namespace qm_test
