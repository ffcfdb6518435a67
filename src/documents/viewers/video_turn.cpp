#include "documents/viewers/video_turn.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/read_file.h"
namespace documents {
namespace {

// The movie box of a sound or a short clip is small; a larger one is not read.
constexpr std::uint64_t movie_box_limit = 16 << 20;

std::uint64_t big_endian(std::string_view bytes, std::size_t at, std::size_t count) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < count; ++i) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

// Walks the boxes of `data` from `at` to `end`, and into the containers
// that lead to a track's header; the turn of the first video track found.
std::optional<int> turn_in(std::string_view data, std::size_t at, std::size_t end) {
    while (at + 8 <= end) {
        std::uint64_t size = big_endian(data, at, 4);
        const std::string_view type = data.substr(at + 4, 4);
        std::size_t header = 8;
        if (size == 1 && at + 16 <= end) {
            size = big_endian(data, at + 8, 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || at + size > end) return std::nullopt;
        if (type == "trak" || type == "moov") {
            if (auto turn = turn_in(data, at + header, at + size)) return turn;
        } else if (type == "tkhd") {
            const std::size_t body = at + header;
            const bool wide = body < end && data[body] == 1;
            const std::size_t matrix = body + (wide ? 52 : 40);
            if (matrix + 44 > at + size) return std::nullopt;
            const auto fixed = [&](std::size_t offset) {
                return double(std::int32_t(std::uint32_t(big_endian(data, matrix + offset, 4)))) / 65536.0;
            };
            // A track without a picture size carries sound.
            if (big_endian(data, matrix + 36, 4) == 0) return std::nullopt;
            const double degrees = std::atan2(fixed(4), fixed(0)) * 180.0 / 3.14159265358979;
            const int turn = (int(std::lround(degrees / 90.0)) * 90 % 360 + 360) % 360;
            return turn;
        }
        at += size;
    }
    return std::nullopt;
}

}  // namespace

int video_turn(const std::filesystem::path& path) {
    auto file = platform::NamedFile::open(path);
    if (!file) return 0;
    std::uint64_t at = 0;
    while (true) {
        auto head = file->read_at(at, 16);
        if (!head || head->size() != 16) return 0;
        const std::string_view box(*head);
        std::uint64_t size = big_endian(box, 0, 4);
        if (size == 1) size = big_endian(box, 8, 8);
        if (size < 8) return 0;
        if (box.substr(4, 4) == "moov") {
            if (size > movie_box_limit) return 0;
            auto moov = file->read_at(at, static_cast<std::size_t>(size));
            if (!moov || moov->size() != size) return 0;
            return turn_in(*moov, 0, moov->size()).value_or(0);
        }
        at += size;
    }
}

}  // namespace documents
