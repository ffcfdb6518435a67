#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/local_socket.h"
#include "platform/pipe.h"

namespace control {

// The reading half of one open connection. The connection closes when both
// halves are gone; each half serves one thread at a time, and the two halves
// may be used on two threads at once.
class PipeReader {
public:
    explicit PipeReader(std::shared_ptr<const platform::LocalStream> stream) : m_stream(std::move(stream)) {}

    // A byte count; 0 is the end of the stream (also when the peer went away).
    [[nodiscard]] base::Result<std::size_t> read(std::span<char> buffer) const;

    // Blocks until a read would not block (bytes, the end of the stream, or
    // a broken connection) or until `also` has bytes to read; true when the
    // peer has closed its end altogether (not when it only ended its
    // writing: it may still read an answer).
    [[nodiscard]] base::Result<bool> wait_readable(const platform::PipeReader& also) const;
    // Blocks until a read would not block; false, without waiting longer,
    // once the descriptor `onward` (one the caller writes to) has lost its
    // reader: nobody is left to take what this connection would bring.
    [[nodiscard]] base::Result<bool> wait_readable_for(int onward) const;

    // Ends the whole connection from any thread, waking a read or a write
    // that blocks on it; the peer sees the end of the stream.
    void shutdown() const { m_stream->shutdown(); }

private:
    std::shared_ptr<const platform::LocalStream> m_stream;
};

// The writing half of one open connection.
class PipeWriter {
public:
    explicit PipeWriter(std::shared_ptr<const platform::LocalStream> stream) : m_stream(std::move(stream)) {}

    [[nodiscard]] base::Result<std::size_t> write(std::span<const char> bytes) const;
    // Writes every byte; fails with "failed to write whole buffer" when a
    // write accepts nothing.
    [[nodiscard]] base::Result<void> write_all(std::string_view bytes) const;
    // Writes what the connection takes at once and never waits for room;
    // gives how many bytes went (0 when it is full).
    [[nodiscard]] base::Result<std::size_t> write_without_waiting(std::string_view bytes) const;
    // Nothing is buffered on a socket.
    [[nodiscard]] base::Result<void> flush() const { return {}; }

private:
    std::shared_ptr<const platform::LocalStream> m_stream;
};

struct PipeConnection {
    PipeReader reader;
    PipeWriter writer;
};

// Splits a connected stream into its two halves.
[[nodiscard]] base::Result<PipeConnection> wrap_pipe_handle(platform::LocalStream stream);

// Reads line by line through a buffer of fixed size. Lines may be of any
// length unless a limit is set.
class LineReader {
public:
    static constexpr std::size_t default_capacity = 8192;

    explicit LineReader(PipeReader reader, std::size_t capacity = default_capacity);

    // Lines longer than `bytes` fail with "message too large". The check runs
    // once per buffer's worth without a line feed, so a line may pass the
    // limit by less than one buffer before it is refused.
    void set_line_limit(std::size_t bytes) { m_line_limit = bytes; }

    // Appends to `line` the bytes up to and including the next line feed, or
    // up to the end of the stream; gives how many (0: the stream had ended).
    [[nodiscard]] base::Result<std::size_t> read_line(std::string& line);
    // Whether bytes already read wait in the buffer.
    bool has_buffered() const { return m_position < m_filled; }
    const PipeReader& reader() const { return m_reader; }

private:
    PipeReader m_reader;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_capacity;
    std::size_t m_position = 0;
    std::size_t m_filled = 0;
    std::size_t m_line_limit = 0;
};

}  // namespace control
