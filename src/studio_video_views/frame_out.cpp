#include "studio_video_views/frame_out.h"

#include <fmt/format.h>

namespace studio {

namespace {

// Where the extension starts, or npos when the name has none.
std::size_t extension_dot(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..") return std::string::npos;
    return dot;
}

}  // namespace

std::string video_file_stem(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = extension_dot(name);
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string frame_file_name(const std::filesystem::path& video, double playhead) {
    return fmt::format("{}-{:.2f}s.png", video_file_stem(video), playhead);
}

std::string export_file_name(const std::filesystem::path& video, VideoFormat format) {
    std::string stem = video_file_stem(video);
    if (stem.empty()) stem = "video";
    return fmt::format("{}-edited.{}", stem, video_format_extensions[static_cast<std::size_t>(format)]);
}

std::filesystem::path with_export_extension(const std::filesystem::path& chosen, VideoFormat format) {
    if (extension_dot(chosen.filename().string()) != std::string::npos) return chosen;
    std::filesystem::path out = chosen;
    out += std::string(".") + std::string(video_format_extensions[static_cast<std::size_t>(format)]);
    return out;
}

}  // namespace studio
