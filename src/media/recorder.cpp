/*
 * Turns live surface frames into an animated GIF on a worker thread. Recorder::push stamps a frame
 * with its time since the start and offers it to a bounded queue, dropping it rather than waiting.
 * On the thread, run takes frames off the queue, fits them and writes them one behind, since a
 * frame's display time is known once the next arrives; GifWriter gives them palettes and encodes
 * them. Both sides share the queue, which has a lock, and the result slot, which has none, so
 * finish must close the queue and join the thread before it reads the slot.
 */
#include "media/recorder.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <string>
#include <system_error>

#include "base/errno_text.h"
#include "base/thread_name.h"
#include "lazy_libs/library.h"
#include "media/neuquant.h"
#include "platform/at_folder.h"
#include "platform/fd_io.h"
#include "platform/make_folders.h"

namespace media {

namespace {

base::Error os_error(int code) { return base::Error(base::errno_text(code) + "."); }

// GifErrorString returns null for a code it does not know, and a null pointer must not reach the
// string concatenation.
base::Error gif_error(int code) {
    const char* text = GifErrorString(code);
    return base::Error(std::string("The GIF could not be written: ") + (text ? text : "unknown failure") + ".");
}

GifFileType* as_gif(void* p) { return static_cast<GifFileType*>(p); }

}  // namespace

namespace recorder {

bool FrameQueue::try_push(TimedFrame frame) {
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_frames.size() >= queue_capacity) return false;
        m_frames.push_back(std::move(frame));
    }
    // Notified after the lock is released, so the woken receiver does not run straight into a held
    // mutex.
    m_ready.notify_one();
    return true;
}

std::optional<TimedFrame> FrameQueue::receive() {
    std::unique_lock lock(m_mutex);
    // The predicate covers spurious wake-ups and a push or close that came before the wait. Frames
    // are handed out before the closed state counts: with two left at close, two more calls return
    // them and the third returns nothing.
    m_ready.wait(lock, [&] { return m_closed || !m_frames.empty(); });
    if (m_frames.empty()) return std::nullopt;
    TimedFrame frame = std::move(m_frames.front());
    m_frames.pop_front();
    return frame;
}

void FrameQueue::close() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, so a receiver between testing the predicate and falling asleep
        // cannot miss it.
        m_closed = true;
    }
    m_ready.notify_all();
}

std::size_t FrameQueue::size() const {
    std::lock_guard lock(m_mutex);
    return m_frames.size();
}

// Takes ownership of `fd`; close() or the destructor closes it.
GifWriter::GifWriter(int fd) : m_sink{fd, 0} {}

GifWriter::~GifWriter() { (void)close(); }

// The first call opens the encoder and writes the header with this picture's size as the screen,
// so later pictures should have the same size; run sees to that through letterbox.
base::Result<void> GifWriter::add(const RgbaBuffer& rgba, std::uint16_t delay) {
    const int width = int(rgba.width), height = int(rgba.height);
    if (!m_gif) {
        if (m_sink.fd < 0) return base::fail("The GIF is closed.");
        QM_TRY(lazy_libs::load(lazy_libs::Library::Gif));
        int error = 0;
        // The library keeps the address of m_sink as its user data and hands it back in write_out,
        // so the writer must stay where it is while the encoder is open.
        GifFileType* gif = EGifOpen(&m_sink, write_out, &error);
        if (!gif) return std::unexpected(gif_error(error));
        // Stored before the header is written, so that close() still finds the encoder if a header
        // step fails.
        m_gif = gif;
        EGifSetGifVersion(gif, true);
        // No global colour map is given here, because each picture brings a palette of its own
        // below.
        if (EGifPutScreenDesc(gif, width, height, 8, 0, nullptr) == GIF_ERROR)
            return std::unexpected(failure(gif->Error));
        // Loop for ever.
        static const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        static const GifByteType loop[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof app, app) == GIF_ERROR ||
            EGifPutExtensionBlock(gif, sizeof loop, loop) == GIF_ERROR || EGifPutExtensionTrailer(gif) == GIF_ERROR)
            return std::unexpected(failure(gif->Error));
    }
    GifFileType* gif = as_gif(m_gif);
    // The palette is learnt anew from each picture. The sample factor only thins out the learning;
    // map still assigns an index to every pixel.
    const NeuQuant quantiser(rgba.pixels, quantiser_speed);
    const auto palette = quantiser.palette();
    std::vector<std::uint8_t> indices = quantiser.map(rgba.pixels);

    GraphicsControlBlock control{};
    control.DisposalMode = DISPOSAL_UNSPECIFIED;
    control.UserInputFlag = false;
    control.DelayTime = delay;
    control.TransparentColor = NO_TRANSPARENT_COLOR;
    GifByteType extension[4];
    EGifGCBToExtension(&control, extension);
    if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_ERROR)
        return std::unexpected(failure(gif->Error));

    // The palette is a flat list of triples: colour 2, for example, lies at bytes 6, 7 and 8.
    GifColorType colours[NeuQuant::colours];
    for (int i = 0; i < NeuQuant::colours; ++i)
        colours[i] = {palette[std::size_t(i) * 3], palette[std::size_t(i) * 3 + 1], palette[std::size_t(i) * 3 + 2]};
    ColorMapObject* map = GifMakeMapObject(NeuQuant::colours, colours);
    if (!map) return base::fail("The GIF could not be written: out of memory.");
    // The library copies the map into the image, so ours is freed before the outcome is tested and
    // no path leaks it.
    const int put = EGifPutImageDesc(gif, 0, 0, width, height, false, map);
    GifFreeMapObject(map);
    if (put == GIF_ERROR) return std::unexpected(failure(gif->Error));
    for (int y = 0; y < height; ++y)
        if (EGifPutLine(gif, indices.data() + std::size_t(y) * std::size_t(width), width) == GIF_ERROR)
            return std::unexpected(failure(gif->Error));
    return {};
}

// The encoder goes first, because its trailer is still written through the descriptor. The first
// error is the one reported, and a second call finds nothing open and succeeds.
base::Result<void> GifWriter::close() {
    std::optional<base::Error> failed;
    if (m_gif) {
        int error = 0;
        const int closed = EGifCloseFile(as_gif(m_gif), &error);
        m_gif = nullptr;
        if (closed == GIF_ERROR) failed = failure(error);
    }
    if (m_sink.fd >= 0) {
        if (::close(m_sink.fd) != 0 && !failed)
            failed = base::Error("The GIF could not be written: " + base::errno_text(errno) + ".");
        m_sink.fd = -1;
    }
    if (failed) return std::unexpected(std::move(*failed));
    return {};
}

// The library's write callback. It goes on after a short write: if 100 of 254 bytes were taken,
// the next round offers the other 154. A count below `length` tells the library that the write
// failed, and the reason stays in the sink for failure().
int GifWriter::write_out(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* sink = static_cast<Sink*>(gif->UserData);
    int written = 0;
    while (written < length) {
        const ssize_t n =
            platform::retry_on_eintr([&] { return ::write(sink->fd, bytes + written, std::size_t(length - written)); });
        if (n <= 0) {
            // A write of zero bytes sets no errno, so EIO stands for it; going on instead could
            // loop without end.
            sink->error = n < 0 ? errno : EIO;
            break;
        }
        written += int(n);
    }
    return written;
}

base::Error GifWriter::failure(int code) const {
    // The library guesses at why a write failed; the system's word names it.
    if (m_sink.error != 0) return base::Error("The GIF could not be written: " + base::errno_text(m_sink.error) + ".");
    return gif_error(code);
}

// A 360x720 picture on a 720x360 canvas gets the scale min(2, 0.5) = 0.5, becomes 180x360 and is
// placed at left 270, top 0.
RgbaBuffer letterbox(const SurfaceFrame& frame, std::uint32_t canvas_width, std::uint32_t canvas_height) {
    RgbaBuffer rgba = frame_rgba(frame);
    if (canvas_width == 0 || canvas_height == 0 || (rgba.width == canvas_width && rgba.height == canvas_height))
        return rgba;
    const float scale = std::min(float(canvas_width) / float(rgba.width), float(canvas_height) / float(rgba.height));
    const auto side = [scale](std::uint32_t v, std::uint32_t most) {
        // At least one pixel, because a thin strip can truncate to nothing: 720x1 at scale 0.5
        // would have height 0. The upper limit keeps the row copies below inside the canvas.
        return std::clamp<std::uint32_t>(std::uint32_t(std::trunc(float(v) * scale)), 1, most);
    };
    const std::uint32_t width = side(rgba.width, canvas_width), height = side(rgba.height, canvas_height);
    // Wraps the bytes without copying them, and scaling to an unchanged size may share them too,
    // so `rgba` has to outlive both images.
    const QImage source(rgba.pixels.data(), int(rgba.width), int(rgba.height), qsizetype(rgba.width) * 4,
                        QImage::Format_RGBA8888);
    // Smooth scaling may answer in another pixel format, while the copy below needs plain R, G, B,
    // A bytes.
    const QImage resized = source.scaled(int(width), int(height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_RGBA8888);
    RgbaBuffer out;
    out.width = canvas_width;
    out.height = canvas_height;
    out.pixels.resize(std::size_t(canvas_width) * canvas_height * 4);
    for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
        out.pixels[i] = out.pixels[i + 1] = out.pixels[i + 2] = 0;
        out.pixels[i + 3] = 255;
    }
    const std::uint32_t left = (canvas_width - width) / 2, top = (canvas_height - height) / 2;
    // Copied row by row, since a canvas row is wider than a picture row when there are bars at the
    // sides.
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(out.pixels.data() + (std::size_t(top + y) * canvas_width + left) * 4, resized.constScanLine(int(y)),
                    std::size_t(width) * 4);
    return out;
}

base::Result<void> write_gif_frame(GifWriter& gif, const SurfaceFrame& frame, std::uint32_t canvas_width,
                                   std::uint32_t canvas_height, std::chrono::nanoseconds display) {
    const auto ms = std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::milliseconds>(display).count());
    // Rounded down to whole hundredths, so 125 ms becomes 12, and capped at what the 16-bit delay
    // field can hold.
    const auto hundredths = std::uint16_t(std::min<std::int64_t>(ms / 10, 65535));
    return gif.add(letterbox(frame, canvas_width, canvas_height), hundredths);
}

base::Result<std::vector<SurfaceFrame>> run(GifWriter& gif, FrameQueue& queue) {
    std::vector<SurfaceFrame> previews;
    std::size_t stride = 1, count = 0;
    std::uint32_t canvas_width = 0, canvas_height = 0;
    std::optional<TimedFrame> pending;
    while (std::optional<TimedFrame> received = queue.receive()) {
        SurfaceFrame fitted = fit_frame(received->frame, frame_side);
        // The first fitted frame fixes the canvas for the whole file; later frames of another size
        // are letterboxed onto it.
        if (count == 0) {
            canvas_width = fitted.width;
            canvas_height = fitted.height;
        }
        if (count % stride == 0) {
            previews.push_back(fitted);
            // Keeps the previews evenly spaced in bounded memory. At 24 entries, frames 0 to 23,
            // every second one stays (0, 2, up to 22) and the stride becomes 2, so frame 24 is the
            // next to be taken.
            if (previews.size() == preview_halving) {
                std::vector<SurfaceFrame> kept;
                for (std::size_t i = 0; i < previews.size(); i += 2) kept.push_back(std::move(previews[i]));
                previews = std::move(kept);
                stride *= 2;
            }
        }
        if (pending) {
            const auto delay = std::max(received->at - pending->at, std::chrono::nanoseconds(0));
            if (auto written = write_gif_frame(gif, pending->frame, canvas_width, canvas_height, delay); !written) {
                // Makes later pushes fail at once instead of filling a queue that nobody empties.
                queue.close();
                return std::unexpected(std::move(written.error()));
            }
        }
        pending = TimedFrame{received->at, std::move(fitted)};
        ++count;
    }
    // Without a frame `pending` is empty and must not be dereferenced; the writer's destructor
    // closes the file.
    if (count == 0) return previews;
    if (auto written = write_gif_frame(gif, pending->frame, canvas_width, canvas_height, last_frame_time); !written)
        return std::unexpected(std::move(written.error()));
    // The last picture belongs among the previews even if the stride skipped it; the id comparison
    // keeps it from being added twice.
    if (previews.empty() || previews.back().id() != pending->frame.id()) previews.push_back(pending->frame);
    if (auto closed = gif.close(); !closed) return std::unexpected(std::move(closed.error()));
    return previews;
}

std::vector<SurfaceFrame> choose_previews(const std::vector<SurfaceFrame>& previews, std::size_t max_frames) {
    const std::size_t len = previews.size();
    const std::size_t n = std::min(max_frames, len);
    if (n == 0) return {};
    if (n == 1) return {previews.back()};
    std::vector<SurfaceFrame> out;
    // Integer steps from the first to the last: 4 out of 12 gives the indices 0, 3, 7 and 11. A
    // single preview is handled above, as it would divide by zero here.
    for (std::size_t i = 0; i < n; ++i) out.push_back(previews[i * (len - 1) / (n - 1)]);
    return out;
}

}  // namespace recorder

base::Result<std::unique_ptr<Recorder>> Recorder::start(const std::filesystem::path& folder,
                                                        std::shared_ptr<const runtime::Clock> clock) {
    if (!clock) clock = std::make_shared<runtime::SystemClock>();
    if (auto made = platform::make_folders(folder); !made) return base::fail(std::move(made).error());
    const auto ms = std::max<std::int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(clock->system_now().time_since_epoch()).count());
    std::unique_ptr<Recorder> recorder(new Recorder());
    recorder->m_path = folder / ("recording-" + std::to_string(ms) + ".gif");
    // A link put at the name is refused, never written through.
    auto opened = platform::open_named_anew(recorder->m_path, 0644);
    if (!opened) return base::fail(base::Error("creating " + recorder->m_path.string()).with_cause(opened.error()));
    // From here the descriptor is a bare number: the thread's GifWriter takes it over, or the
    // handler below closes it if no thread could be started.
    const int fd = opened->release();
    recorder->m_clock = std::move(clock);
    recorder->m_queue = std::make_shared<recorder::FrameQueue>();
    recorder->m_result = std::make_shared<std::optional<base::Result<std::vector<SurfaceFrame>>>>();
    try {
        // The thread shares ownership of the queue and the result slot and holds no pointer to the
        // Recorder itself.
        recorder->m_thread = std::jthread([fd, queue = recorder->m_queue, result = recorder->m_result] {
            base::set_current_thread_name("recorder");
            recorder::GifWriter gif(fd);
            // A fault inside becomes "the recorder crashed" for the caller,
            // never the end of the program.
            try {
                *result = recorder::run(gif, *queue);
            } catch (...) {
                // The result slot stays empty, which finish reports as a crash; closing the queue
                // turns further frames away.
                queue->close();
            }
        });
    } catch (const std::system_error& e) {
        ::close(fd);
        return base::fail(os_error(e.code().value()));
    }
    recorder->m_started = recorder->m_clock->now();
    return recorder;
}

Recorder::~Recorder() {
    if (!m_thread.joinable()) return;
    // The thread waits on the queue and knows nothing of jthread's stop request, so joining
    // without closing first would hang.
    m_queue->close();
    m_thread.join();
}

void Recorder::push(const SurfaceFrame& frame) {
    const runtime::Instant now = m_clock->now();
    const auto elapsed = std::max(now - m_started, runtime::Duration(0));
    if (m_last_accepted && now - *m_last_accepted < recorder::shortest_gap) return;
    if (elapsed > recorder::longest_offset) return;
    // The gap is counted from the last frame the queue took. One refused by a full queue does not
    // start a new gap, so the next may be tried at once.
    if (m_queue->try_push(TimedFrame{elapsed, frame})) m_last_accepted = now;
}

base::Result<FinishedRecording> Recorder::finish(std::unique_ptr<Recorder> recorder, std::size_t max_frames) {
    // Taken before the join, so the time spent writing the remaining frames is not counted.
    const auto elapsed = std::max(recorder->m_clock->now() - recorder->m_started, runtime::Duration(0));
    recorder->m_queue->close();
    if (recorder->m_thread.joinable()) recorder->m_thread.join();
    // Read without a lock: the join above guarantees that the thread's write is complete and
    // visible.
    auto& result = *recorder->m_result;
    // A recording that could not be written whole (a full disk) is no
    // recording: the part written, in the file this recorder made, goes.
    if (!result || !*result) {
        std::error_code ignored;
        std::filesystem::remove(recorder->m_path, ignored);
    }
    if (!result) return base::fail("the recorder crashed");
    if (!*result) return std::unexpected(std::move(result->error()));
    return FinishedRecording{recorder->m_path, recorder::choose_previews(**result, max_frames), elapsed};
}

}  // namespace media
