/*
 * Saves a frame as a PNG file whose final name appears only once the bytes are complete.
 * save_capture supplies the folder and the clock; save_capture_in makes the folder, encodes,
 * writes and syncs a hidden temporary, then links it to the first free name. A failure after the
 * temporary exists removes it again.
 */
#include "media/captures.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "base/errno_text.h"
#include "platform/fd_io.h"
#include "platform/make_folders.h"
#include "platform/path_facts.h"
#include "platform/unique_fd.h"
#include "runtime/queue.h"
#include "store/paths.h"
#include "store/waits.h"

namespace media {

namespace {

// Puts the system's reason underneath as the cause, so the message on top stays readable by
// itself.
base::Error os_error(std::string what, int code) {
    return base::Error(std::move(what)).with_cause(base::Error(base::errno_text(code) + "."));
}

base::Result<void> write_all(int fd, std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (const int code = platform::write_all(fd, text); code != 0)
        return std::unexpected(os_error("The picture could not be written.", code));
    // Synced before the file gets its final name, so a disk error that shows up only on flushing
    // still fails the save.
    if (::fsync(fd) != 0) return std::unexpected(os_error("The picture could not be written.", errno));
    return {};
}

}  // namespace

std::filesystem::path captures_dir() { return store::data_dir() / "captures"; }

std::filesystem::path recordings_dir() { return store::data_dir() / "recordings"; }

std::int64_t wall_clock_ms() {
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return ms < 0 ? 0 : std::int64_t(ms);
}

base::Result<std::filesystem::path> save_capture(const SurfaceFrame& frame, std::string_view prefix) {
    return save_capture_in(captures_dir(), frame, prefix, wall_clock_ms());
}

base::Result<std::filesystem::path> save_capture_in(const std::filesystem::path& folder, const SurfaceFrame& frame,
                                                    std::string_view prefix, std::int64_t now_ms) {
    // Encoding and writing a full-size picture, on a disk that may be full or
    // slow, is no work for the window's thread: it takes the picture only.
    if (runtime::detail::on_foreground_thread())
        store::ui_thread_waits("a picture written on the UI thread; it is taken there and written on a worker");
    if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    // Encoded before any file is opened, so a frame that cannot be encoded leaves no temporary
    // behind.
    auto png = encode_frame(frame);
    if (!png) return std::unexpected(std::move(png.error()));

    // The bytes go to a hidden file first and take their name by a hard link,
    // which fails rather than replace a file of that name.
    const std::string stem = std::string(prefix) + "-" + std::to_string(now_ms < 0 ? 0 : now_ms);
    // The process id tells processes apart and the counter tells threads apart, so two saves in
    // the same millisecond do not meet on one temporary.
    static std::atomic<std::uint64_t> writes{0};
    const std::filesystem::path temporary =
        folder / ("." + stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++writes) + ".partial");
    {
        auto fd = platform::open_named_for_writing(temporary, platform::Creating::OnlyNew, 0644);
        if (!fd)
            return base::fail(base::Error("The picture " + temporary.string() + " could not be made.")
                                  .with_cause(base::Error(fd.error().message() + ".")));
        if (auto written = write_all(fd->get(), *png); !written) {
            ::unlink(temporary.c_str());
            return std::unexpected(std::move(written.error()));
        }
    }
    // With the stem "shot-1700" this tries shot-1700.png, then shot-1700-1.png and so on. Only a
    // taken name earns another try; any other error, or a name still taken at n 10000, ends the
    // save.
    for (int n = 0;; ++n) {
        const std::filesystem::path path = folder / (stem + (n == 0 ? "" : "-" + std::to_string(n)) + ".png");
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            return path;
        }
        if (errno != EEXIST || n >= 10000) {
            // Read before the unlink, which may overwrite errno.
            const int code = errno;
            ::unlink(temporary.c_str());
            return base::fail(os_error("The picture " + path.string() + " could not be saved.", code));
        }
    }
}

}  // namespace media
