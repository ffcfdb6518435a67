/*
 * Turns an edited video into a finished GIF or video file. A plan fixes size, rate, bit rate and
 * sound parts; one frame walk then maps each output time back to a source time and feeds either
 * the GIF writer or an encoder. Everything is written to a temporary file, which takes the
 * destination's name only after rendering has succeeded, so a failed or stopped export leaves the
 * destination as it was. The order is therefore prepare, render, place, and placing needs the plan
 * that rendering returns. The shared progress object carries the stop request in and the permille
 * out.
 */
#include "studio_video/render_video.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>

#include "base/errno_text.h"
#include "media/recorder.h"
#include "platform/path_looks.h"
#include "platform/replace_file.h"
#include "studio/export_path.h"
#include "studio_video/compose.h"
#include "studio_video/frames.h"
#include "studio_video/native.h"

namespace fs = std::filesystem;

namespace studio {

namespace {

// Lets before_frame skip the mutex for every frame while no hold is set, which is the ordinary
// case.
std::atomic<bool> frame_hold_set{false};
std::mutex frame_hold_mutex;
std::function<void()> frame_hold;

void before_frame() {
    if (!frame_hold_set.load(std::memory_order_acquire)) return;
    std::function<void()> hold;
    {
        std::lock_guard lock(frame_hold_mutex);
        // Copied so that the hold runs with the mutex released; one that blocks for long, or sets
        // another hold itself, would otherwise deadlock. It may have been cleared since the flag
        // was read, hence the test below.
        hold = frame_hold;
    }
    if (hold) hold();
}

// Formats without a case of their own become H264. Gif never needs an answer, as render_into
// branches off for it before asking.
VideoCodec codec_of(VideoFormat format) {
    switch (format) {
        case VideoFormat::Hevc:
            return VideoCodec::Hevc;
        case VideoFormat::Webm:
            return VideoCodec::WebM;
        default:
            return VideoCodec::H264;
    }
}

// Calls `emit` for every output frame with its output time and the source
// time it shows, reading each kept part's frames once. A frame the edit
// leaves as it is goes to `direct` as decoded when that sink takes it.
template <typename Emit>
Outcome<std::uint64_t> walk_frames(const fs::path& source, const VideoProbe& probe, const VideoEdit& edit,
                                   const VideoPlan& plan, ExportProgress& progress, VideoSink* direct, Emit&& emit) {
    FrameComposer composer{edit, probe.width, probe.height, std::nullopt, 0};
    // Counts frames across all parts, and each output time is computed from it afresh, so rounding
    // errors do not add up and the frame grid runs on unbroken over part boundaries.
    std::uint64_t n = 0;
    double output_start = 0;
    for (const Segment& part : edit.kept_parts(probe.duration)) {
        const double speed = part.speed;
        const double end = output_start + (part.end - part.start) / speed;
        auto reader =
            QM_TRY(FrameReader::open(source, probe, part.start, part.end, plan.fps * speed, direct != nullptr));
        std::optional<TimedFrame> current;
        std::optional<TimedFrame> ahead = QM_TRY(reader.next());
        // The 1e-9 keeps a frame that falls on the boundary out of this part: at 30 fps a part
        // ending at 2.0 s takes frames 0 to 59, and frame 60 opens the next one.
        for (double t = double(n) / plan.fps; t < end - 1e-9; t = double(n) / plan.fps) {
            before_frame();
            if (progress.stop.load()) return base::fail("Stopped.");
            // For a part that starts at source second 10, plays at speed 2 and begins at output
            // second 1, the output time 1.5 shows source second 11.
            const double s = (t - output_start) * speed + part.start;
            // Moves on to the newest source frame not later than `s`. Several frames may be passed
            // over for one output frame, or none, in which case the same one is shown again; that
            // is also how the last frame fills out a part whose source runs dry.
            while (ahead && ahead->time <= s + 1e-4) {
                current = std::move(ahead);
                ahead = QM_TRY(reader.next());
            }
            // Before the part's first frame is due, that frame is shown early rather than nothing.
            // The pointer leads into `current` or `ahead`, so neither may be moved until the frame
            // has been handed on.
            TimedFrame* shown = current ? &*current : ahead ? &*ahead : nullptr;
            if (!shown) return base::fail("no frames could be read");
            const DecodedFrame* decoded = shown->decoded ? &*shown->decoded : nullptr;
            if (decoded && direct && direct->takes_decoded(*decoded) &&
                leaves_frame_as_is(composer, decoded->width, decoded->height, s, plan.width, plan.height)) {
                QM_TRY(direct->push_decoded(*decoded, t));
            } else {
                const Picture* picture = QM_TRY(reader.picture(*shown));
                QM_TRY(emit(render_output_frame(composer, *picture, s, plan.width, plan.height), t));
            }
            // Three seconds into a twelve-second output stores 250. The lower bound on the
            // duration avoids dividing by zero, and place_export stores the final 1000 once the
            // file has its name.
            progress.permille.store(std::uint32_t(std::clamp(t / std::max(plan.duration, 0.001), 0.0, 1.0) * 1000));
            ++n;
        }
        // The next part starts where this one ends in time, not at its last frame, so sound placed
        // by the same sums stays in step.
        output_start = end;
    }
    if (n == 0) return base::fail("there is nothing to write");
    return n;
}

// Each pass writes the temporary file anew from its start.
Outcome<void> write_gif(const fs::path& source, const VideoProbe& probe, const VideoEdit& edit, const VideoPlan& plan,
                        const platform::AtomicFile& temporary, ExportProgress& progress) {
    // The duplicate leaves the temporary's own descriptor open for measuring and for later passes.
    // Both share one file offset, so the seek is needed as well as the truncation: a second pass
    // would otherwise start where the first stopped.
    const int fd = ::fcntl(temporary.descriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 || ::lseek(fd, 0, SEEK_SET) != 0) {
        // Saved before the close, which may overwrite errno.
        const int code = errno;
        if (fd >= 0) ::close(fd);
        return base::fail(
            base::errno_error(fmt::format("could not write {}", temporary.temporary_path().string()), code));
    }
    media::recorder::GifWriter gif(fd);
    const auto rounded = std::max(1.0, std::round(plan.fps));
    // GIF counts delays in whole hundredths of a second, so the fraction is cut: 12 fps gives 8,
    // and 30 fps gives 3.
    const auto delay = std::uint16_t(100 / rounded);
    auto walked =
        walk_frames(source, probe, edit, plan, progress, nullptr, [&](Picture picture, double) -> Outcome<void> {
            // GIF stores its sides in 16 bits.
            if (picture.width > 65535 || picture.height > 65535)
                return base::fail(base::Error("writing the GIF").with_cause(base::Error("the picture is too large")));
            media::RgbaBuffer rgba{std::move(picture.pixels), picture.width, picture.height};
            auto added = gif.add(rgba, delay);
            if (!added) return base::fail(base::Error("writing the GIF").with_cause(added.error()));
            return {};
        });
    // Closed even after a failed walk, but the walk's error is reported first because it came
    // first.
    auto closed = gif.close();
    if (!walked) return base::fail(std::move(walked).error());
    if (!closed) return base::fail(base::Error("writing the GIF").with_cause(closed.error()));
    return {};
}

// Measured through the descriptor, because the file does not yet have its final name. A failed
// fstat counts as 0.
std::uint64_t size_of(const platform::AtomicFile& file) {
    struct stat st {};
    return ::fstat(file.descriptor(), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

std::uint64_t size_of(const fs::path& path) {
    const auto facts = platform::path_facts(path, platform::Links::Followed);
    return facts && S_ISREG(facts->st_mode) ? static_cast<std::uint64_t>(facts->st_size) : 0;
}

// Cuts at the last dot, so "a.b.mp4" gives "a.b". A name whose only dot comes first, such as
// ".mp4", is all stem and has no extension; stem and extension together always give the name back.
std::string stem_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string extension_of(const fs::path& path) {
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
}

// These two can pass when another program lets go of the file, so they are worth waiting for;
// other errors end the attempts at once.
bool retried(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::text_file_busy;
}

// The finished file onto the destination, or beside it as "NAME (2).EXT"
// when the destination stays locked; a name taken beside it is passed over,
// never replaced.
Outcome<fs::path> move_into_place(platform::AtomicFile& temporary, const fs::path& destination) {
    const std::string name = destination.filename().string();
    int code = 0;
    // Twelve tries with a quarter second between them wait at most 2.75 seconds in all.
    for (int attempt = 0; attempt < 12; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
        code = temporary.commit_as(name, true);
        if (code == 0) return destination;
        if (!retried(std::error_code(code, std::generic_category()))) break;
    }
    // A name beside it is tried only when something occupies the destination. "clip.mp4" then
    // becomes "clip (2).mp4", up to "clip (99).mp4".
    if (platform::path_kind(destination, platform::Links::Followed) != platform::PathKind::Nothing) {
        for (int n = 2; n <= 99; ++n) {
            const std::string beside = fmt::format("{} ({}){}", stem_of(destination), n, extension_of(destination));
            const int other = temporary.commit_as(beside, false);
            if (other == 0) return destination.parent_path() / beside;
            if (other == EEXIST) continue;
            // An error other than a taken name replaces the first one in the message; if all the
            // names are taken, the first one is still reported.
            code = other;
            break;
        }
    }
    return base::fail(fmt::format("could not save {}: {}", destination.string(), base::errno_text(code)));
}

// A writer's word that it finished is not taken alone: ffmpeg has exited 0
// over a file a full disk cut short. The result is read back to its end,
// and one that holds fewer frames than went in is a failure.
Outcome<void> read_back_whole(const VideoProbe& probe, const fs::path& file, std::uint64_t frames, double seconds) {
    // The result is read by the same kind of reader that opened the source. The seconds only set
    // how long ffprobe may take.
    const auto* ff = std::get_if<FfmpegBackend>(&probe.backend);
    auto times = ff ? ffprobe_frame_times(ff->tools, file, seconds) : native_frame_times(file);
    if (!times)
        return base::fail(base::Error("the written video cannot be read back").with_cause(std::move(times).error()));
    if (times->size() < frames)
        return base::fail(fmt::format("the written video ends after {} of its {} frames", times->size(), frames));
    return {};
}

// The writers name the temporary file by its descriptor; the user knows it
// by the destination.
base::Error named_as(const base::Error& error, const std::string& written, const fs::path& destination) {
    // Flattened before the search, since the descriptor's path may stand in any of the causes.
    std::string text = error.with_causes();
    for (std::size_t at = text.find(written); at != std::string::npos; at = text.find(written, at))
        text.replace(at, written.size(), destination.string());
    return base::Error(std::move(text));
}

}  // namespace

VideoPlan plan_video_output(const VideoProbe& probe, const VideoEdit& edit, const VideoExport& settings) {
    VideoPlan plan;
    const bool gif = settings.format == VideoFormat::Gif;
    // An explicit rate wins and a GIF otherwise gets 12. Else the source's rate is held to 1 to 60
    // and rounded: 29.97 gives 30, and 120 gives 60.
    plan.fps = settings.fps ? double(*settings.fps) : gif ? 12 : std::round(std::clamp(probe.frame_rate, 1.0, 60.0));
    const auto parts = edit.kept_parts(probe.duration);
    for (const Segment& p : parts) plan.duration += (p.end - p.start) / p.speed;
    std::uint32_t w = probe.width, h = probe.height;
    // A resize sets the final size outright, so the crop's size matters only without one.
    if (edit.resize) {
        w = edit.resize->width;
        h = edit.resize->height;
    } else if (edit.crop) {
        const Rect c = edit.cropped_frame(probe.width, probe.height);
        w = saturate_side(std::round(c.width));
        h = saturate_side(std::round(c.height));
    }
    w = even_side(w);
    h = even_side(h);
    if (gif && w > settings.gif_width) {
        const float ratio = float(settings.gif_width) / float(w);
        // Clearing the lowest bit makes the side even, and the floor of 2 keeps a very flat
        // picture from reaching zero. 1920x1080 with a GIF width of 500 gives 281 rows, then 280.
        h = std::max(saturate_side(std::round(float(h) * ratio)) & ~1u, 2u);
        w = settings.gif_width & ~1u;
    }
    plan.width = w;
    plan.height = h;
    if (!gif && !edit.mute && probe.has_sound) {
        double at = 0;
        for (const Segment& p : parts) {
            // Only parts at normal speed keep their sound, but `at` advances for the others too.
            // After a four-second part at speed 2, the next part's sound starts at output second
            // 2.
            if (p.speed == 1.0f) plan.sound_parts.push_back({p.start, p.end, at});
            at += (p.end - p.start) / p.speed;
        }
    }
    // 1920x1080 at 30 fps gives 4,665,600 bits a second, or 2,799,360 for Hevc.
    double rate = double(w) * h * plan.fps * 0.075 * (settings.format == VideoFormat::Hevc ? 0.6 : 1.0);
    rate = std::clamp(rate, 400'000.0, 40'000'000.0);
    if (settings.max_mb) {
        // Ten megabytes over 60 seconds allow about 1,314,215 bits a second after the 6% held
        // back, and 1,186,215 once sound has taken its share. The floor of 100,000 applies even
        // when the limit would ask for less.
        double limit = double(*settings.max_mb) * 1024 * 1024 * 8 * 0.94 / std::max(plan.duration, 0.1);
        if (!plan.sound_parts.empty()) limit -= 128'000;
        rate = std::min(rate, std::max(limit, 100'000.0));
    }
    plan.bit_rate = saturate_side(rate);
    return plan;
}

Outcome<platform::AtomicFile> prepare_export(const ExportJob& job) {
    // Both refusals come before the temporary file is created, so a refused export leaves nothing
    // behind in the folder.
    if (platform::same_file(job.destination, job.source))
        return base::fail("that is the video being edited, and a video is never written over; export into a new file");
    if (auto refused = output_refusal({job.destination, job.open_sources, job.replace_agreed}))
        return base::fail(std::move(*refused));
    // Made where no file or link is, under a name nobody can guess, and
    // written through its descriptor only: a link planted beside the
    // destination is never written through.
    auto made = platform::AtomicFile::create(platform::Unconfined{job.destination}, {.folder_links = job.folder_links});
    if (!made)
        return base::fail(
            base::Error(fmt::format("could not save {}", job.destination.string())).with_cause(made.error()));
    return std::move(*made);
}

Outcome<VideoPlan> render_into(platform::AtomicFile& temporary, const fs::path& source, const VideoProbe& probe,
                               const VideoEdit& edit, const VideoExport& settings, const fs::path& destination,
                               ExportProgress& progress) {
    VideoPlan plan = plan_video_output(probe, edit, settings);
    if (settings.format == VideoFormat::Gif) {
        // At most four passes. The loop also ends once the file fits or the width is down to 160,
        // and the last GIF is then kept even if it is still over the limit.
        for (int pass = 0;; ++pass) {
            progress.permille.store(0);
            auto written = write_gif(source, probe, edit, plan, temporary, progress);
            if (!written) return base::fail(std::move(written).error());
            const std::uint64_t size = size_of(temporary);
            const double limit = settings.max_mb ? double(*settings.max_mb) * 1'048'576 : 0;
            if (!settings.max_mb || double(size) <= limit || pass >= 3 || plan.width <= 160) break;
            // File size goes roughly with the picture's area, so the side shrinks by the square
            // root, with a tenth more to spare. At 40 MB against a limit of 10 the factor is 0.45,
            // and a width of 1000 becomes 450. The 0.95 ensures that each pass shrinks noticeably.
            const double factor = std::min(0.95, std::max(0.3, std::sqrt(limit / double(size)) * 0.9));
            plan.width = std::max(saturate_side(plan.width * factor) & ~1u, 2u);
            plan.height = std::max(saturate_side(plan.height * factor) & ~1u, 2u);
        }
        return plan;
    }
    auto sink =
        open_video_writer(probe, source, temporary.descriptor_path(), plan, codec_of(settings.format), &progress.stop);
    if (!sink) return base::fail(std::move(sink).error());
    auto walked = walk_frames(source, probe, edit, plan, progress, sink->get(),
                              [&](Picture picture, double t) { return (*sink)->push_frame(picture, t); });
    // Finishing is for a complete walk only; a failed or stopped one is discarded below instead.
    Outcome<void> finished = walked ? (*sink)->finish() : Outcome<void>{};
    if (!walked || !finished) {
        if (!walked) (*sink)->discard();
        sink->reset();
        return base::fail(
            named_as(!walked ? walked.error() : finished.error(), temporary.descriptor_path(), destination));
    }
    // The writer is destroyed before the file is read back, so the check does not run while the
    // writer still exists.
    sink->reset();
    if (auto whole = read_back_whole(probe, temporary.descriptor_path(), *walked, plan.duration); !whole)
        return base::fail(named_as(whole.error(), temporary.descriptor_path(), destination));
    return plan;
}

Outcome<ExportOutcome> place_export(platform::AtomicFile& temporary, const fs::path& destination, const VideoPlan& plan,
                                    ExportProgress& progress) {
    const fs::path placed = QM_TRY(move_into_place(temporary, destination));
    progress.permille.store(1000);
    // Size and sides come from the placed file and the returned plan, because GIF passes may have
    // made the picture smaller than first planned.
    ExportOutcome outcome{placed, std::nullopt, size_of(placed), plan.width, plan.height, plan.duration};
    if (placed != destination) outcome.requested = destination;
    return outcome;
}

// Runs the steps of export_worker on the calling thread, but without comparing the destination
// with the source or asking output_refusal; the caller settles those first.
Outcome<ExportOutcome> render_video(const fs::path& source, const VideoProbe& probe, const VideoEdit& edit,
                                    const VideoExport& settings, const fs::path& destination, ExportProgress& progress,
                                    platform::FolderLinks links) {
    auto made = platform::AtomicFile::create(platform::Unconfined{destination}, {.folder_links = links});
    if (!made)
        return base::fail(base::Error(fmt::format("could not save {}", destination.string())).with_cause(made.error()));
    platform::AtomicFile temporary = std::move(*made);
    const VideoPlan plan = QM_TRY(render_into(temporary, source, probe, edit, settings, destination, progress));
    return place_export(temporary, destination, plan, progress);
}

// Sends one reply on every path, with errors flattened to text. The temporary lives in `prepared`
// until the end, as rendering and placing both work on it.
void export_worker(ExportJob job) {
    auto prepared = prepare_export(job);
    if (!prepared) {
        (void)job.reply.send(ExportResult(prepared.error().with_causes()));
        return;
    }
    auto rendered =
        render_into(*prepared, job.source, job.probe, job.edit, job.settings, job.destination, *job.progress);
    auto placed = rendered ? place_export(*prepared, job.destination, *rendered, *job.progress)
                           : Outcome<ExportOutcome>(std::unexpected(std::move(rendered).error()));
    ExportResult result = placed ? ExportResult(std::move(*placed)) : ExportResult(placed.error().with_causes());
    (void)job.reply.send(std::move(result));
}

void set_before_frame_for_tests(std::function<void()> hold) {
    std::lock_guard lock(frame_hold_mutex);
    // Has to come before the move below, which empties `hold`. A reader that sees the flag early
    // waits at the mutex until the new hold is in place.
    frame_hold_set.store(static_cast<bool>(hold), std::memory_order_release);
    frame_hold = std::move(hold);
}

}  // namespace studio
