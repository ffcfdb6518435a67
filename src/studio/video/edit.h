#pragma once

// A video's whole non-destructive edit and its export settings: the kept
// parts with their speeds, the crop and output size, the timed marks, the
// sound switch; their JSON forms and the operations on the kept parts.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "studio/edit/marks.h"
#include "studio/edit/values.h"

namespace studio {

struct Segment {
    double start = 0;
    double end = 0;
    float speed = 1;
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct Overlay {
    std::uint32_t id = 0;
    double start = 0;
    double end = 0;
    float fade = 0;
    MarkKind kind;
    friend bool operator==(const Overlay&, const Overlay&) = default;

    Json to_json() const;
    static Read<Overlay> from_json(const Json& value);
};

enum class VideoFormat : std::uint8_t { Mp4, Hevc, Gif, Webm };
inline constexpr std::string_view video_format_tags[] = {"mp4", "hevc", "gif", "webm"};
inline constexpr std::string_view video_format_names[] = {"MP4", "MP4 (HEVC)", "GIF", "WebM"};
inline constexpr std::string_view video_format_extensions[] = {"mp4", "mp4", "gif", "webm"};
// mp4, m4v and mov name MP4; no extension names HEVC.
std::optional<VideoFormat> video_format_for_extension(std::string_view extension);

struct VideoExport {
    VideoFormat format = VideoFormat::Mp4;
    std::optional<std::uint32_t> max_mb;
    std::optional<std::uint32_t> fps;
    std::uint32_t gif_width = 720;
    friend bool operator==(const VideoExport&, const VideoExport&) = default;

    Json to_json() const;
    static Read<VideoExport> from_json(const Json& value);
    // No cap for 0 and at most 100000 MB, a given rate in 1..120, a GIF
    // 64..2048 pixels wide.
    void normalize();
};

inline constexpr std::size_t video_most_marks = 300;
inline constexpr std::size_t video_most_parts = 500;
// Parts shorter than this are dropped.
inline constexpr double shortest_part = 0.04;

struct VideoEdit {
    std::vector<Segment> segments;
    std::optional<Rect> crop;
    std::optional<Size> resize;
    std::vector<Overlay> overlays;
    bool mute = false;
    friend bool operator==(const VideoEdit&, const VideoEdit&) = default;

    bool is_empty() const { return *this == VideoEdit{}; }

    Json to_json() const;
    static Read<VideoEdit> from_json(const Json& value);

    // The stored parts, or the whole video at speed 1.
    std::vector<Segment> kept_parts(double length) const;
    // The length of the result: each part's length over its speed.
    double result_length(double length) const;
    // The kept part a result time falls in and the source time it shows.
    std::pair<std::size_t, double> source_time(double length, double time) const;
    // The time of the result at which a source time plays, or none in a
    // cut; the video's very end maps to the result's end.
    std::optional<double> output_time(double length, double source) const;
    // The same, except that a time in a cut counts as the start of the part
    // that follows it in the result.
    double output_position(double length, double source) const;
    // Where kept part `index` begins in the result.
    double part_begins(double length, std::size_t index) const;
    // The part of a width × height frame that the crop leaves.
    Rect cropped_frame(std::uint32_t width, std::uint32_t height) const;

    // Stores a list of parts sorted, merged and without short parts; a list
    // that keeps everything at speed 1 is stored as none.
    void store_parts(std::vector<Segment> parts, double length);
    void cut_range(double length, double from, double to);
    void set_range_speed(double length, double from, double to, float speed);
    void split_at(double length, double time);
    void delete_part(double length, std::size_t index);
    void set_part_speed(double length, std::size_t index, float speed);
    // Moves one edge of a part to a source time, keeping the part at least
    // `shortest_part` long and off its neighbours; an edge that touches the
    // next part's moves that part's edge with it.
    void set_part_edge(double length, std::size_t index, bool end_edge, double time);

    Read<std::uint32_t> add_overlay(Overlay overlay, std::uint32_t width, std::uint32_t height);
    // Brings the edit into range against the video's length and frame size.
    Read<void> normalize(double length, std::uint32_t width, std::uint32_t height);
};

Read<std::vector<std::string>> apply_video_changes(VideoEdit& edit, const Json& changes, double length,
                                                   std::uint32_t width, std::uint32_t height);

}  // namespace studio
