#pragma once

// The video export dialog's tables and the texts worked out from the export
// plan at each draw: the summary with its size estimate and the sound line.
// The estimate is arithmetic on the plan; no encoder runs for it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "studio/video/edit.h"
#include "studio_video/probe.h"
#include "studio_video/writer.h"

namespace studio {

inline constexpr std::string_view video_format_descriptions[] = {
    "Plays everywhere", "About half the size; newer players", "No sound; for pull requests and chats", "For the web"};

// One button of a choice row; no value stands for the field's default.
struct ExportOption {
    std::string_view label;
    std::optional<std::uint32_t> value;
};
extern const std::array<ExportOption, 4> size_cap_options;
extern const std::array<ExportOption, 4> video_fps_options;
extern const std::array<ExportOption, 4> gif_fps_options;
extern const std::array<ExportOption, 4> gif_width_options;

inline bool option_matches(const ExportOption& option, std::optional<std::uint32_t> field) {
    return option.value == field;
}

// "MP4  ·  Plays everywhere".
std::string video_format_menu_label(VideoFormat format);
// MP4 and GIF are always written; HEVC needs ffmpeg or the in-process
// encoder, WebM needs ffmpeg.
bool video_format_offered(VideoFormat format, bool ffmpeg_found, bool hevc_encoder);

// The plan's bytes: its length at the video's bit rate and, when any sound
// is kept, 128 kbit/s more, with 2 % for the container.
std::uint64_t estimated_bytes(const VideoPlan& plan);
// "1280 × 720 · 30 fps · 0:15.000 · about 3.4 MB"; a GIF has no estimate.
std::string export_summary_text(const VideoPlan& plan, VideoFormat format);
// What becomes of the sound: none in a GIF or a muted or silent video, and
// none for the parts whose speed was changed.
std::string export_sound_text(const VideoProbe& probe, const VideoEdit& edit, const VideoPlan& plan,
                              VideoFormat format);

}  // namespace studio
