#pragma once

// The 1280 × 720 clip the video benchmarks read: 30 fps, 10 s with a tone,
// made once by the real ffmpeg in the temporary folder under `name`. A
// machine without ffmpeg gets a path that does not exist.

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::filesystem::path bench_clip_720p(const std::string& name) {
    const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
    if (!std::filesystem::exists(p))
        (void)std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -f lavfi "
                           "-i sine=duration=10 -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest " +
                           p.string())
                              .c_str());
    return p;
}
