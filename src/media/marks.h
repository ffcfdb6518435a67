#pragma once

// The marks a user draws over a captured picture, in its pixels: (0, 0) at
// the top-left corner, y downwards, a pixel standing at its own
// coordinates.

#include <array>
#include <cstdint>
#include <string_view>
#include <variant>
#include <vector>

#include <QString>

namespace media {

struct PicturePoint {
    float x = 0;
    float y = 0;
    friend bool operator==(const PicturePoint&, const PicturePoint&) = default;
};

enum class LiveMarkKind : std::uint8_t { Box = 0, Arrow = 1, Freehand = 2, NumberedPin = 3 };

inline constexpr std::array<LiveMarkKind, 4> live_mark_kinds{LiveMarkKind::Box, LiveMarkKind::Arrow,
                                                             LiveMarkKind::Freehand, LiveMarkKind::NumberedPin};
inline constexpr std::array<std::string_view, 4> live_mark_names{"Box", "Arrow", "Freehand", "Numbered pin"};
inline constexpr std::array<std::string_view, 4> live_mark_icons{"icons/square.svg", "icons/move-up-right.svg",
                                                                 "icons/pencil.svg", "icons/map-pin.svg"};
inline std::string_view mark_name(LiveMarkKind kind) { return live_mark_names[std::size_t(kind)]; }
inline QString mark_icon(LiveMarkKind kind) { return QString::fromUtf8(live_mark_icons[std::size_t(kind)]); }

namespace mark {
// `a` where the press was, `b` where the pointer is or was released.
struct Box {
    PicturePoint a, b;
    friend bool operator==(const Box&, const Box&) = default;
};
struct Arrow {
    PicturePoint from, to;
    friend bool operator==(const Arrow&, const Arrow&) = default;
};
struct Freehand {
    std::vector<PicturePoint> points;
    friend bool operator==(const Freehand&, const Freehand&) = default;
};
// Numbered from 1 among the stored marks.
struct NumberedPin {
    PicturePoint at;
    std::uint32_t number = 1;
    friend bool operator==(const NumberedPin&, const NumberedPin&) = default;
};
}  // namespace mark

using LiveMark = std::variant<mark::Box, mark::Arrow, mark::Freehand, mark::NumberedPin>;

inline LiveMarkKind kind_of(const LiveMark& m) { return LiveMarkKind(m.index()); }

// The tool a surface has active. Stored as the mark kind's value 0 to 3
// for `Mark`, 4 for `None`, 6 for `Pick`.
struct SurfaceTool {
    enum class Class : std::uint8_t { None, Mark, Pick };
    Class cls = Class::None;
    LiveMarkKind kind = LiveMarkKind::Box;

    static SurfaceTool none() { return {}; }
    static SurfaceTool pick() { return {Class::Pick, LiveMarkKind::Box}; }
    static SurfaceTool marking(LiveMarkKind k) { return {Class::Mark, k}; }
    bool is_none() const { return cls == Class::None; }
    bool is_mark() const { return cls == Class::Mark; }
    bool is_pick() const { return cls == Class::Pick; }
    std::uint8_t stored() const { return cls == Class::Mark ? std::uint8_t(kind) : cls == Class::None ? 4 : 6; }
    friend bool operator==(const SurfaceTool& a, const SurfaceTool& b) { return a.stored() == b.stored(); }
};

}  // namespace media
