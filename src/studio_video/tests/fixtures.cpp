/*
 * Makes a few short videos by running ffmpeg through the shell and hands the same set to each
 * caller. The first call to fixtures() does the work, with output paths passed through quoted(),
 * and later calls get the kept result. That result is empty when the tools are not found or a
 * command fails.
 */
#include "studio_video/tests/fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace studio::testing {

std::string quoted(const fs::path& path) {
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so each one closes the string, adds
    // \' and reopens it: it's becomes 'it'\''s'.
    for (char c : path.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string shell_output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe) return out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get())) out.append(buffer, n);
    return out;
}

std::optional<FfmpegTools> tools() { return find_ffmpeg_tools(); }

const std::optional<Fixtures>& fixtures() {
    // Static, so the folder object lives until the program exits and the paths kept below stay
    // usable.
    static qm_test::TempDir dir;
    static const std::optional<Fixtures> made = []() -> std::optional<Fixtures> {
        if (!tools()) return std::nullopt;
        Fixtures f;
        f.folder = dir.path();
        f.plain = f.folder / "plain.mp4";
        f.turned = f.folder / "turned.mp4";
        f.silent = f.folder / "silent.mp4";
        f.uneven = f.folder / "uneven.mp4";
        f.colon = f.folder / "take:2.mp4";
        f.dash = f.folder / "-clip.mp4";
        const std::string ffmpeg = "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30:duration=2 ";
        const std::string tone = "-f lavfi -i sine=frequency=440:duration=2 ";
        const std::string x264 = "-c:v libx264 -preset veryfast -pix_fmt yuv420p ";
        // The turned clip is copied from the plain one, so plain comes first. In the last command
        // frames 0 to 2 land at 0, 0.1 and 0.2 s, and frames 3 and 4 at 0.5 + N × 0.3, which is
        // 1.4 and 1.7 s.
        const bool ok = shell(ffmpeg + tone + x264 + "-c:a aac -shortest " + quoted(f.plain)) &&
                        // The muxer keeps the turn only when the stream is copied.
                        shell("ffmpeg -v error -y -i " + quoted(f.plain) + " -c copy -metadata:s:v:0 rotate=90 " +
                              quoted(f.turned)) &&
                        shell(ffmpeg + x264 + quoted(f.silent)) &&
                        shell(
                            "ffmpeg -v error -y -f lavfi -i testsrc2=size=320x180:rate=30 -frames:v 5 "
                            "-vf \"setpts='if(lt(N,3),N*0.1,0.5+N*0.3)/TB'\" -fps_mode vfr " +
                            x264 + quoted(f.uneven));
        if (!ok) return std::nullopt;
        fs::copy_file(f.plain, f.colon);
        fs::copy_file(f.plain, f.dash);
        return f;
    }();
    return made;
}

}  // namespace studio::testing
