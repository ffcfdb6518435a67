/*
 * Runs command-line tools as child processes and turns what they print into an answer or a short
 * cause of failure. run_tool spawns the child, reads both of its outputs against one deadline and
 * then waits for the exit; on a failed exit told_cause picks the telling line and plain_file_names
 * tidies it for the user. ffmpeg_encoders keeps one such answer in a process-wide string, in the
 * form pick_encoder searches for whole encoder names. Apart from that string the functions share
 * no state.
 */
#include "studio_video/tools.h"

#include <fmt/format.h>

#include <algorithm>
#include <mutex>
#include <span>

#include "env/login_env.h"
#include "platform/folders.h"
#include "platform/pipe.h"
#include "platform/process.h"

namespace fs = std::filesystem;

namespace studio {

// Normalizing is purely textual and does not resolve links: "/a/b/../c.mp4" becomes
// "file:/a/c.mp4". If no absolute path can be formed, the path is used as given.
std::string tool_file_argument(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) absolute = path;
    return "file:" + absolute.lexically_normal().string();
}

std::string plain_file_names(std::string text) {
    for (std::size_t at = text.find("file:/"); at != std::string::npos; at = text.find("file:/", at + 1)) {
        const char before = at == 0 ? ' ' : text[at - 1];
        // The prefix goes only where a name can start, so "'file:/a.mp4'" becomes "'/a.mp4'" while
        // "profile:/x" stays whole.
        if (before == ' ' || before == '\'' || before == '"' || before == '\t') text.erase(at, 5);
    }
    return text;
}

namespace {

// The views point into `text`, which must outlive them. Blank lines are dropped, so the last entry
// is the last line that says something.
std::vector<std::string_view> error_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        // Without the npos check, npos + 1 would wrap to 0 and the last line would be read again
        // without end.
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.remove_suffix(1);
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

bool is_write_failure(std::string_view line) {
    return line.find("Error writing") != std::string_view::npos || line.find("Error closing") != std::string_view::npos;
}

}  // namespace

bool tells_write_failure(std::string_view errors) { return std::ranges::any_of(error_lines(errors), is_write_failure); }

std::optional<std::string> told_cause(std::string_view errors) {
    const std::vector<std::string_view> lines = error_lines(errors);
    if (lines.empty()) return std::nullopt;
    for (std::string_view line : lines)
        if (is_write_failure(line)) return std::string(line);
    std::string_view last = lines.back();
    // error_lines has already cut trailing spaces, so "out.mp4: -- " arrives here as "out.mp4:
    // --".
    const bool cut = last.ends_with("--") || last.ends_with(':') || last.ends_with(" -");
    if (!cut || lines.size() < 2) return std::string(last);
    while (!last.empty() && (last.back() == '-' || last.back() == ':' || last.back() == ' ')) last.remove_suffix(1);
    // With "No such file" on the line before, "out.mp4: --" is trimmed to "out.mp4" and told as
    // "out.mp4: No such file".
    return fmt::format("{}: {}", last, lines[lines.size() - 2]);
}

namespace {

// Whole seconds are cut, not rounded: 2500 ms reads "2 seconds", and 800 ms stays "800 ms".
std::string seconds_text(std::chrono::milliseconds limit) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
    if (seconds >= 1) return fmt::format("{} seconds", seconds);
    return fmt::format("{} ms", limit.count());
}

}  // namespace

Outcome<std::string> run_tool(const fs::path& program, const std::vector<std::string>& arguments,
                              std::chrono::milliseconds limit) {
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
    // The clock runs over the reading and the exit together.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The whole process group is killed, so helpers the tool started go with it. The kill's own
    // result is ignored because the timeout is what gets reported.
    const auto too_long = [&] {
        (void)child->kill_group();
        return base::fail(
            fmt::format("{} did not finish within {}, so it was stopped; the file may be damaged or "
                        "on a drive that does not answer",
                        program.filename().string(), seconds_text(limit)));
    };
    // Both pipes are drained together: a child blocked on a full error pipe would never finish the
    // output being read.
    auto read = platform::read_both_to_end(*out, *err, deadline);
    if (!read && read.error().is(platform::PlatformErrorKind::Timeout)) return too_long();
    if (!read) return base::fail(std::move(read).error());
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Reading may have used up the time, so a negative rest is raised to zero.
    auto status = child->wait_for(std::max(left, std::chrono::milliseconds(0)));
    if (!status) return base::fail(std::move(status).error());
    // An empty status means the tool closed its outputs but is still running.
    if (!*status) return too_long();
    if (!(*status)->success()) return base::fail(plain_file_names(told_cause(read->second).value_or("ffmpeg failed")));
    return std::move(read->first);
}

// Callers arriving during the first run wait for it. The path matters only in the call that runs
// ffmpeg.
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

// The order is the preference, as pick_encoder takes the first name it finds.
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

// Unlike std::isspace this accepts negative char values, which non-UTF-8 bytes can give, and
// ignores the locale.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Compares whole words, so "libvpx" is not found inside "libvpx-vp9".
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
    // codec_tags is indexed by the enum value, so its order must follow VideoCodec.
    return base::fail(fmt::format("this ffmpeg has no encoder for {}", codec_tags[std::size_t(codec)]));
}

// The point does not depend on the locale: fixed(2.5, 3) gives "2.500".
std::string fixed(double value, int digits) { return fmt::format("{:.{}f}", value, digits); }

}  // namespace studio
