#pragma once

// Small videos made by the real ffmpeg once per test run, in a folder that
// lives as long as the tests.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "studio/document.h"

namespace studio::testing {

struct Fixtures {
    std::filesystem::path folder;
    // 320 × 180, 30 fps, 2 s with a sine tone.
    std::filesystem::path plain;
    // The same, stored on its side: ffmpeg's "rotate=90" asks for three
    // clockwise quarter turns.
    std::filesystem::path turned;
    std::filesystem::path silent;
    // Five frames at uneven times.
    std::filesystem::path uneven;
    std::filesystem::path colon;
    std::filesystem::path dash;
};

// None when ffmpeg is not installed; the caller skips with the reason.
const std::optional<Fixtures>& fixtures();
std::optional<FfmpegTools> tools();
// Runs a shell command line; whether it exited 0.
bool shell(const std::string& command);
// The standard output of a shell command line.
std::string shell_output(const std::string& command);
std::string quoted(const std::filesystem::path& path);

}  // namespace studio::testing

#define QM_NEED_FIXTURES()                                                         \
    if (!::studio::testing::fixtures()) GTEST_SKIP() << "ffmpeg is not installed"; \
    const auto& fx = *::studio::testing::fixtures()
