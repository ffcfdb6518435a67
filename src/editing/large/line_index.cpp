/*
 * Builds and serves a sparse table of line starts, so that a line can be found by reading on from
 * a nearby checkpoint. build_index reads a block without holding the lock and offers it to
 * LineIndex::apply, which accepts it only if it continues where the index stopped.
 * apply_line_feeds then advances the counts and adds checkpoints. The getters return copies made
 * under the same mutex.
 */
#include "editing/large/line_index.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "editing/large/file_reads.h"
#include "editing/large/line_feeds.h"

namespace editing::large {

namespace {

constexpr std::uint64_t k_lines_per_checkpoint = 1024;
// A line start this far or further past the previous checkpoint gets one.
constexpr std::uint64_t k_checkpoint_bytes = 4'194'303;
// Measured against 16 KiB to 256 KiB reads (bench/editing): as fast or
// faster both on a first pass from the disk and on later ones from the page
// cache.
constexpr std::size_t k_build_read = 1 << 20;
constexpr std::uint64_t k_progress_bytes = 64ULL << 20;

}  // namespace

void apply_line_feeds(LineIndexState& state, std::string_view bytes) {
    const std::uint64_t base = state.scanned;
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Up to the first place where a line feed would start a line 4 MiB
        // past the last checkpoint, only the count of lines can call for one.
        const std::uint64_t far = state.checkpoints.back().offset + k_checkpoint_bytes;
        // A line feed at byte `far` starts a line at far + 1, exactly 4,194,304 bytes past the
        // checkpoint. The part scanned for the line count therefore ends just before `far`.
        const std::size_t near_end =
            far > base + at ? static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), far - base)) : at;
        if (at < near_end) {
            const std::string_view part = bytes.substr(at, near_end - at);
            const std::uint64_t wanted = k_lines_per_checkpoint - state.lines % k_lines_per_checkpoint;
            const LineFeedScan scan = scan_line_feeds(part, static_cast<std::size_t>(wanted));
            state.lines += scan.count;
            if (scan.count == wanted) {
                at += scan.position + 1;
                state.line_start = base + at;
                state.checkpoints.push_back({state.lines, state.line_start});
                continue;
            }
            // The scan ran out before the wanted line feed, so its position is only the part's
            // size. The last line feed is looked up from the back, because line_count() depends on
            // line_start.
            if (scan.count > 0) {
                const auto* last = static_cast<const char*>(memrchr(part.data(), '\n', part.size()));
                state.line_start = base + at + static_cast<std::size_t>(last - part.data()) + 1;
            }
            at = near_end;
            continue;
        }
        const auto* next = static_cast<const char*>(std::memchr(bytes.data() + at, '\n', bytes.size() - at));
        // With no line feed left, the overdue checkpoint waits for a later stretch. `far` is
        // worked out again from the state, so nothing else has to be carried over.
        if (next == nullptr) break;
        at = static_cast<std::size_t>(next - bytes.data()) + 1;
        ++state.lines;
        state.line_start = base + at;
        state.checkpoints.push_back({state.lines, state.line_start});
    }
    state.scanned = base + bytes.size();
}

std::shared_ptr<LineIndex> LineIndex::create() { return std::make_shared<LineIndex>(); }

LineIndexState LineIndex::snapshot() const {
    std::scoped_lock lock(m_mutex);
    return m_state;
}

std::vector<Checkpoint> LineIndex::checkpoints() const {
    std::scoped_lock lock(m_mutex);
    return m_state.checkpoints;
}

std::uint64_t LineIndex::line_count() const {
    std::scoped_lock lock(m_mutex);
    return m_state.line_count();
}

std::uint64_t LineIndex::scanned() const {
    std::scoped_lock lock(m_mutex);
    return m_state.scanned;
}

Checkpoint LineIndex::checkpoint_for_line(std::uint64_t line) const {
    std::scoped_lock lock(m_mutex);
    const auto& points = m_state.checkpoints;
    const auto after = std::upper_bound(points.begin(), points.end(), line,
                                        [](std::uint64_t value, const Checkpoint& c) { return value < c.line; });
    return *std::prev(after);
}

bool LineIndex::apply(std::uint64_t from, std::string_view bytes) {
    std::scoped_lock lock(m_mutex);
    if (m_state.scanned != from) return false;
    apply_line_feeds(m_state, bytes);
    return true;
}

base::Result<IndexOutcome> build_index(int fd, LineIndex& index, const std::atomic<bool>& stop, std::uint64_t end,
                                       const std::function<void()>& on_progress) {
    std::string buffer(k_build_read, '\0');
    std::uint64_t position = index.scanned();
    std::uint64_t signalled = 0;
    while (position < end) {
        if (stop.load(std::memory_order_relaxed)) return IndexOutcome::Stopped;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(end - position, buffer.size()));
        auto read = read_at(fd, buffer.data(), length, position);
        if (!read) return std::unexpected(std::move(read.error()));
        if (*read == 0) break;
        // The index moved on while this block was being read, so reading resumes from its new end.
        if (!index.apply(position, std::string_view(buffer.data(), *read))) {
            position = index.scanned();
            continue;
        }
        // Advances by the bytes actually read, which may be fewer than requested. The callback
        // below runs after apply has released the mutex, so it may query the index.
        position += *read;
        if (position - signalled >= k_progress_bytes) {
            signalled = position;
            if (on_progress) on_progress();
        }
    }
    return IndexOutcome::Done;
}

}  // namespace editing::large
