#include "studio_video/tools.h"

#include <fmt/format.h>

#include <mutex>
#include <span>

#include "env/login_env.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace studio {

std::string tool_file_argument(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return "file:" + absolute.lexically_normal().string();
}

std::optional<std::string> last_line(std::string_view text) {
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    const std::size_t newline = text.rfind('\n');
    std::string_view line = newline == std::string_view::npos ? text : text.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    return std::string(line);
}

Outcome<std::string> run_tool(const fs::path& program, const std::vector<std::string>& arguments) {
    platform::ProcessSpec spec{.program = program,
                               .arguments = arguments,
                               .environment = env::login_env(),
                               .stdin_mode = platform::Stdio::Null,
                               .stdout_mode = platform::Stdio::Piped,
                               .stderr_mode = platform::Stdio::Piped};
    auto child = platform::ChildProcess::spawn(spec);
    if (!child)
        return base::fail(
            base::Error(StudioVideoErrorKind::Start, "could not run " + program.string()).with_cause(child.error()));
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    auto read = platform::read_both_to_end(*out, *err);
    auto status = child->wait();
    if (!read) return base::fail(std::move(read).error());
    if (!status) return base::fail(std::move(status).error());
    if (!status->success()) return base::fail(last_line(read->second).value_or("ffmpeg failed"));
    return std::move(read->first);
}

const std::string& ffmpeg_encoders(const fs::path& ffmpeg) {
    static std::once_flag once;
    static std::string list;
    std::call_once(once, [&] {
        auto printed = run_tool(ffmpeg, {"-hide_banner", "-encoders"});
        // Bytes that are not UTF-8 are only ever compared against ASCII
        // encoder names, so they are kept as they came.
        if (printed) list = std::move(*printed);
    });
    return list;
}

namespace {

constexpr std::string_view h264_encoders[] = {"libx264",    "h264_videotoolbox", "h264_mf",
                                              "h264_nvenc", "h264_qsv",          "libopenh264"};
constexpr std::string_view hevc_encoders[] = {"libx265", "hevc_videotoolbox", "hevc_mf", "hevc_nvenc", "hevc_qsv"};
constexpr std::string_view vp9_encoders[] = {"libvpx-vp9", "libvpx"};

std::span<const std::string_view> candidates(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::H264:
            return h264_encoders;
        case VideoCodec::Hevc:
            return hevc_encoders;
        case VideoCodec::WebM:
            return vp9_encoders;
    }
    return {};
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool has_word(std::string_view text, std::string_view word) {
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && is_space(text[at])) ++at;
        std::size_t end = at;
        while (end < text.size() && !is_space(text[end])) ++end;
        if (text.substr(at, end - at) == word) return true;
        at = end;
    }
    return false;
}

}  // namespace

Outcome<std::string> pick_encoder(std::string_view encoders, VideoCodec codec) {
    for (std::string_view candidate : candidates(codec))
        if (has_word(encoders, candidate)) return std::string(candidate);
    return base::fail(fmt::format("this ffmpeg has no encoder for {}", codec_tags[std::size_t(codec)]));
}

std::string fixed(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

}  // namespace studio
