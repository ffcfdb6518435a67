#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "agy/channel.h"
#include "base/error.h"
#include "base/json.h"
#include "platform/pipe.h"
#include "platform/process.h"

namespace agy {

using EventReceiver = Channel<base::Json>::Receiver;
using EventSender = Channel<base::Json>::Sender;

// The handle of a running agy behind its own lock, shared between the
// process record and the turn in progress so that a cancel can kill agy
// while the turn waits for its output.
struct ChildSlot {
    explicit ChildSlot(platform::ChildProcess child) : process(std::move(child)) {}
    std::mutex mutex;
    platform::ChildProcess process;
};
using AgyChild = std::shared_ptr<ChildSlot>;

// The newest lines agy wrote on its standard error, for the message that
// says why it stopped.
class StderrTail {
public:
    static constexpr std::size_t max_lines = 20;

    void push(std::string line);
    // The reader reached the end of the stream.
    void finish();
    // Waits until the reader ended, at most until `deadline`.
    void wait_finished(std::chrono::steady_clock::time_point deadline);
    std::vector<std::string> lines() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_finished_changed;
    std::deque<std::string> m_lines;
    bool m_finished = false;
};

// When agy first showed that it runs: its first line on either output, or
// the end of one. A machine too busy to run agy for a while delays this,
// and no wait for agy's start may run out before it.
class FirstSign {
public:
    void note();
    // When agy first showed itself, waiting for it at most until `deadline`.
    std::optional<std::chrono::steady_clock::time_point> wait_until(std::chrono::steady_clock::time_point deadline);

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<std::chrono::steady_clock::time_point> m_at;
};

// "agy stopped: " and the newest line that reports an error (else the newest
// line), or "agy stopped unexpectedly" when agy wrote nothing.
std::string stop_message(const StderrTail& tail);

// Kills agy's process group and reaps it; an agy that already ended is fine.
void kill_agy(const AgyChild& child);

// One running agy in its stream-JSON mode. Dropping the record kills agy;
// a record is never restarted, a new one is made instead.
class AgyProcess {
public:
    AgyProcess(EventReceiver events, std::vector<std::string> args, AgyChild child,
               std::shared_ptr<StderrTail> stderr_tail, platform::PipeWriter stdin_pipe,
               std::shared_ptr<FirstSign> first_sign)
        : events(std::move(events)),
          args(std::move(args)),
          child(std::move(child)),
          stderr_tail(std::move(stderr_tail)),
          stdin_pipe(std::move(stdin_pipe)),
          first_sign(std::move(first_sign)) {}
    AgyProcess(const AgyProcess&) = delete;
    AgyProcess& operator=(const AgyProcess&) = delete;
    ~AgyProcess() { kill_agy(child); }

    // Kills agy, lets its error output be read to the end, and says why it
    // stopped. Reading the tail only after the kill keeps the last lines of
    // an agy that failed from being missed.
    std::string stop_and_describe();

    // What agy writes on its standard output, one JSON value a line.
    EventReceiver events;
    // The option arguments agy was started with.
    std::vector<std::string> args;
    AgyChild child;
    std::shared_ptr<StderrTail> stderr_tail;
    platform::PipeWriter stdin_pipe;
    std::shared_ptr<FirstSign> first_sign;
};

// agy's whole argument list after the program: the stream-JSON mode, the
// conversation to continue, then the option arguments.
std::vector<std::string> agy_arguments(const std::optional<std::string>& conversation,
                                       const std::vector<std::string>& option_args);

// Starts agy in `cwd` with the adapter's own environment.
[[nodiscard]] base::Result<std::unique_ptr<AgyProcess>> spawn_agy(const std::filesystem::path& agy_path,
                                                                  const std::filesystem::path& cwd,
                                                                  const std::optional<std::string>& conversation,
                                                                  std::vector<std::string> option_args);

// Writes one user message line with the given content items.
[[nodiscard]] base::Result<void> write_user_message(AgyProcess& process, const base::Json& content);

// The bodies of the two reader threads of an agy.
void read_stdout(platform::PipeReader pipe, EventSender events, std::shared_ptr<FirstSign> sign);
void read_stderr(platform::PipeReader pipe, std::shared_ptr<StderrTail> tail, std::shared_ptr<FirstSign> sign);

}  // namespace agy
