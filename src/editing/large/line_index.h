#pragma once

// The sparse line index of a file too large to load: the known line starts
// that one background pass over the file finds, kept while the user already
// reads. The file is only ever read with positioned reads (never mapped: a
// file truncated under a mapping would kill the program).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace editing::large {

// Line `line` (0-based) begins at byte `offset`.
struct Checkpoint {
    std::uint64_t line = 0;
    std::uint64_t offset = 0;
    friend bool operator==(const Checkpoint&, const Checkpoint&) = default;
};

// What the index holds at one moment.
struct LineIndexState {
    // Ascending in line and offset; the first is (0, 0). Consecutive ones lie
    // at most 1024 lines apart, and a new one follows as soon as a line starts
    // 4 MiB or more past the previous one.
    std::vector<Checkpoint> checkpoints{Checkpoint{}};
    std::uint64_t lines = 0;       // line feeds counted
    std::uint64_t line_start = 0;  // just past the last line feed counted
    std::uint64_t scanned = 0;     // bytes examined from the file's start

    // Bytes after the last line feed make a last line of their own; a final
    // line feed is followed by no empty line.
    std::uint64_t line_count() const { return lines + (line_start < scanned ? 1 : 0); }
};

// The index shared between the viewer and its background tasks; one mutex
// over the whole state, held only for short reads and updates, never during
// a file read.
class LineIndex {
public:
    static std::shared_ptr<LineIndex> create();

    LineIndexState snapshot() const;
    std::vector<Checkpoint> checkpoints() const;
    std::uint64_t line_count() const;
    std::uint64_t scanned() const;
    // The last checkpoint whose line is at or before `line`.
    Checkpoint checkpoint_for_line(std::uint64_t line) const;

    // Counts the bytes read at `from` when the index still stops there and
    // says so; otherwise another builder got there first and the bytes are
    // dropped, so that no stretch is counted twice.
    bool apply(std::uint64_t from, std::string_view bytes);

private:
    mutable std::mutex m_mutex;
    LineIndexState m_state;
};

// The counting rule on a state, for one stretch read at `scanned`.
void apply_line_feeds(LineIndexState& state, std::string_view bytes);

enum class IndexOutcome { Done, Stopped };

// Indexes the file from where the index stopped up to `end`, in reads of at
// most 1 MiB. Stops before a read once `stop` is set, and at the file's end.
// `on_progress` is called after every 64 MiB, from the builder's thread.
base::Result<IndexOutcome> build_index(int fd, LineIndex& index, const std::atomic<bool>& stop, std::uint64_t end,
                                       const std::function<void()>& on_progress = {});

}  // namespace editing::large
