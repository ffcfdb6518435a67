#pragma once

// The message reader: frames the agent's standard output into lines, parses
// and classifies each, and queues what it found for the connection's consumer.

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "agent/connection/incoming.h"
#include "agent/connection/rpc.h"
#include "base/error.h"
#include "platform/pipe.h"

namespace agent {

// A readable byte stream: an agent's output or error pipe, or text in tests.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Blocks for some bytes; 0 at the end of the stream.
    [[nodiscard]] virtual base::Result<std::size_t> read_some(std::span<char> buffer) = 0;
    virtual void close() {}
};

class PipeSource final : public ByteSource {
public:
    explicit PipeSource(platform::PipeReader pipe) : m_pipe(std::move(pipe)) {}
    base::Result<std::size_t> read_some(std::span<char> buffer) override { return m_pipe.read_some(buffer); }
    void close() override { m_pipe.close(); }

private:
    platform::PipeReader m_pipe;
};

class TextSource final : public ByteSource {
public:
    explicit TextSource(std::string text, std::size_t chunk = 8192) : m_text(std::move(text)), m_chunk(chunk) {}
    base::Result<std::size_t> read_some(std::span<char> buffer) override;

private:
    std::string m_text;
    std::size_t m_chunk;
    std::size_t m_at = 0;
};

inline constexpr std::size_t read_buffer_size = 8192;
// A line longer than this gives its memory back once it is handled.
inline constexpr std::size_t large_line_size = std::size_t{1} << 20;

enum class OnReadError {
    // The bytes collected so far still count as a last line.
    KeepPartialLine,
    // The line not yet complete is dropped.
    DropPartialLine,
};

// Calls `on_line` for every line of the stream, without its line feed and one
// carriage return right before it; a last line without a line feed keeps a
// final carriage return. Returns at the end of the stream or on a read error.
void for_each_line(ByteSource& source, OnReadError on_error, const std::function<void(std::string_view)>& on_line);

// The body of "acp-read". Returns once the output has ended and every waiting
// call has been failed; closes the source.
void read_agent_messages(ByteSource& output, std::shared_ptr<PendingCalls> pending, IncomingSender queue);

// Handles one line of the agent's output (exposed for the reader's tests).
void handle_agent_line(std::string_view line, PendingCalls& pending, const IncomingSender& queue);

}  // namespace agent
