/*
 * Moves screen video between threads: pump_output feeds raw bytes from a pipe into a bounded
 * queue, decode_units turns access units into pictures, and the publish functions leave the newest
 * picture or a status text in the sink. The sink holds one or the other, changed under its mutex,
 * and the wake-up follows once the lock is released. Closing either end of the queue wakes whoever
 * waits on the other. Alongside decoding, check_letterbox tracks since when the pictures have
 * looked letterboxed.
 */
#include "devices/video_stream.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/log.h"
#include "base/thread_name.h"
#include "platform/fd_io.h"

namespace devices::screen {

bool publish_frame(FrameSink& sink, h264::Picture picture) {
    {
        std::lock_guard lock(sink.mutex);
        // Replaces a picture nobody fetched yet, so a slow reader skips pictures instead of
        // falling behind.
        sink.latest = std::move(picture);
        sink.status.reset();
    }
    // A full channel means a wake-up is pending already; one is enough for
    // any number of pictures.
    return sink.wake.try_send(std::monostate{}) != runtime::SendStatus::Closed;
}

bool publish_status(FrameSink& sink, std::string text) {
    {
        std::lock_guard lock(sink.mutex);
        sink.status = std::move(text);
        sink.latest.reset();
    }
    return sink.wake.try_send(std::monostate{}) != runtime::SendStatus::Closed;
}

bool ChunkQueue::send(std::string chunk) {
    std::unique_lock lock(m_mutex);
    // A full queue blocks the sender, so pump_output stops reading the pipe until there is room.
    // Closing the receiving end also wakes it, and the chunk is then dropped.
    m_changed.wait(lock, [&] { return !m_receiving || m_chunks.size() < capacity; });
    if (!m_receiving) return false;
    m_chunks.push_back(std::move(chunk));
    lock.unlock();
    // Senders and receivers share one condition variable, so waking a single thread could pick one
    // that still cannot go on.
    m_changed.notify_all();
    return true;
}

void ChunkQueue::close_sending() {
    {
        std::lock_guard lock(m_mutex);
        // Chunks already queued stay: receive_for hands them out before it reports the end.
        m_sending = false;
    }
    m_changed.notify_all();
}

void ChunkQueue::close_receiving() {
    {
        std::lock_guard lock(m_mutex);
        m_receiving = false;
        m_chunks.clear();
    }
    m_changed.notify_all();
}

ChunkQueue::Received ChunkQueue::receive_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(m_mutex);
    // Times out only while the queue is empty and still open for sending.
    if (!m_changed.wait_for(lock, limit, [&] { return !m_chunks.empty() || !m_sending; })) return Timeout{};
    if (m_chunks.empty()) return Ended{};
    std::string chunk = std::move(m_chunks.front());
    m_chunks.pop_front();
    lock.unlock();
    m_changed.notify_all();
    return chunk;
}

void pump_output(platform::UniqueFd pipe, const std::shared_ptr<ChunkQueue>& chunks) {
    base::set_current_thread_name("screen-video");
    std::vector<char> buffer(ChunkQueue::chunk_limit);
    while (true) {
        const ssize_t got = platform::retry_on_eintr([&] { return ::read(pipe.get(), buffer.data(), buffer.size()); });
        // End of file and a read error end the pump alike; the receiver just sees the end of the
        // chunks.
        if (got <= 0) break;
        if (!chunks->send(std::string(buffer.data(), static_cast<std::size_t>(got)))) break;
    }
    pipe.reset();
    chunks->close_sending();
}

namespace {

int brightness(const h264::Picture& picture, std::uint32_t x, std::uint32_t y) {
    const auto* p = &picture.bgra[(std::size_t{x} + std::size_t{picture.width} * y) * 4];
    // The strongest of the three colour bytes, without alpha, so pure blue counts as bright.
    return std::max({p[0], p[1], p[2]});
}

}  // namespace

// The mark holds the time of the first picture in an unbroken run of letterboxed ones; a picture
// that does not look so clears it.
void check_letterbox(const h264::Picture& picture, LetterboxMark& mark, std::chrono::steady_clock::time_point now) {
    const std::uint32_t w = picture.width, h = picture.height;
    const std::uint32_t s = std::min(w, h), m = std::max(w, h);
    if (s < 64 || picture.bgra.size() < std::size_t{w} * h * 4) {
        mark.reset();
        return;
    }
    // The bars that a picture of the turned shape, scaled to fit, leaves.
    const std::uint32_t bars = m - static_cast<std::uint32_t>(std::uint64_t{s} * s / m);
    // A 1080x2400 screen gives 2400 - 486 = 1914 rows of bars, 957 on each side. Nearly square
    // screens leave bars too thin to judge.
    if (bars < 32) {
        mark.reset();
        return;
    }
    const std::uint32_t half = bars / 2;
    const auto lit_on_line = [&](std::uint32_t d, int threshold) {
        // Samples nine points across the short side, at tenths of it, on the line `d` pixels along
        // the long side; one point above the threshold makes the line lit.
        for (std::uint32_t k = 1; k <= 9; ++k) {
            const std::uint32_t across = k * s / 10;
            const int b = w < h ? brightness(picture, across, d) : brightness(picture, d, across);
            if (b > threshold) return true;
        }
        return false;
    };
    // With bars of 957 rows the probes lie at 239, 478 and 717 and mirrored from the far end. One
    // lit line there rules bars out; the threshold of 24 lets near-black pass.
    for (const std::uint32_t d : {bars / 8, bars / 4, 3 * half / 4}) {
        if (lit_on_line(d, 24) || lit_on_line(m - 1 - d, 24)) {
            mark.reset();
            return;
        }
    }
    // Clearing the low bit makes this the long side less two equal halves. In the example the band
    // is 486 rows, probed from 1038 to 1362 in steps of 81.
    const std::uint32_t band = m - (bars & ~1u);
    for (std::uint32_t j = 1; j <= 5; ++j) {
        if (lit_on_line(half + j * band / 6, 48)) {
            if (!mark) mark = now;
            return;
        }
    }
    // Dark bars around a dark band prove nothing, so an all-black screen clears the mark too.
    mark.reset();
}

bool decode_units(h264::Decoder& decoder, std::vector<h264::AccessUnit> units, std::uint64_t& pictures,
                  std::uint64_t& decode_errors, LetterboxMark& mark, std::atomic<std::uint8_t>& video_mode,
                  FrameSink& sink) {
    for (auto& unit : units) {
        auto decoded = decoder.decode(unit);
        if (!decoded) {
            ++decode_errors;
            QM_LOG_TO("qm_devices::screen", base::log::Level::Info, "decoding the screen: {}",
                      decoded.error().with_causes());
            // A unit that fails is counted and skipped, and the ones after it are still tried.
            continue;
        }
        if (!*decoded) continue;
        ++pictures;
        video_mode.store(decoded_video, std::memory_order_relaxed);
        // Has to run before publishing, which moves the picture away.
        check_letterbox(**decoded, mark, std::chrono::steady_clock::now());
        // A closed sink ends the work at once, and the remaining units are not decoded.
        if (!publish_frame(sink, std::move(**decoded))) return false;
    }
    return true;
}

}  // namespace devices::screen
