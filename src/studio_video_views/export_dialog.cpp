#include "studio_video_views/export_dialog.h"

#include <cmath>

#include <fmt/format.h>

#include "studio/export_path.h"
#include "studio_video_views/layout.h"

namespace studio {

const std::array<ExportOption, 4> size_cap_options = {{{"10", 10}, {"25", 25}, {"50", 50}, {"100", 100}}};
const std::array<ExportOption, 4> video_fps_options = {
    {{"As recorded", std::nullopt}, {"60/s", 60}, {"30/s", 30}, {"24/s", 24}}};
// A GIF's default rate is 12 a second, which the plan gives a rate left unset.
const std::array<ExportOption, 4> gif_fps_options = {{{"12/s", std::nullopt}, {"8/s", 8}, {"15/s", 15}, {"24/s", 24}}};
const std::array<ExportOption, 4> gif_width_options = {{{"480", 480}, {"720", 720}, {"960", 960}, {"1280", 1280}}};

std::string video_format_menu_label(VideoFormat format) {
    const auto i = static_cast<std::size_t>(format);
    return fmt::format("{}  \u00b7  {}", video_format_names[i], video_format_descriptions[i]);
}

bool video_format_offered(VideoFormat format, bool ffmpeg_found, bool hevc_encoder) {
    switch (format) {
        case VideoFormat::Hevc:
            return ffmpeg_found || hevc_encoder;
        case VideoFormat::Webm:
            return ffmpeg_found;
        default:
            return true;
    }
}

std::uint64_t estimated_bytes(const VideoPlan& plan) {
    const double sound = plan.sound_parts.empty() ? 0 : 128'000;
    const double bytes = std::max(plan.duration, 0.0) * (double(plan.bit_rate) + sound) * 0.125 * 1.02;
    if (!(bytes > 0)) return 0;
    if (bytes >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(bytes);
}

std::string export_summary_text(const VideoPlan& plan, VideoFormat format) {
    const std::string head = fmt::format("{} \u00d7 {} \u00b7 {:.0f} fps \u00b7 {}", plan.width, plan.height, plan.fps,
                                         clock_text(plan.duration));
    if (format == VideoFormat::Gif) return head;
    return fmt::format("{} \u00b7 about {}", head, size_text(estimated_bytes(plan)));
}

std::string export_sound_text(const VideoProbe& probe, const VideoEdit& edit, const VideoPlan& plan,
                              VideoFormat format) {
    if (format == VideoFormat::Gif) return "No sound in a GIF.";
    if (!probe.has_sound || edit.mute) return "No sound.";
    const std::size_t parts = std::max<std::size_t>(edit.segments.size(), 1);
    if (plan.sound_parts.size() < parts) return "With sound, except the parts sped up or slowed down.";
    return "With sound.";
}

}  // namespace studio
