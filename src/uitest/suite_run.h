#pragma once

// One run of a project's test-suite command: `/bin/sh -c` in the suite's
// folder, its output cleaned of terminal escapes, shown live and read into
// cases as it comes, and the run's result when it ends. Stopping ends the
// command's whole process group: SIGTERM at once, SIGKILL 3 seconds later.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "uitest/suite.h"
#include "uitest/suite_result.h"

namespace uitest {

// How long a stop waits before its second kill.
inline constexpr std::chrono::seconds stop_grace{3};

// The process of a run, while it runs; shared by the run, its stop and the
// second kill.
struct SuiteRunState {
    std::mutex lock;
    std::optional<std::uint32_t> pid;
};

// The live handle of one suite run.
class SuiteRunHandle {
public:
    // Waits out the grace before the second kill; tests pass their own.
    using Sleep = std::function<void(std::chrono::milliseconds)>;
    explicit SuiteRunHandle(Sleep sleep = {});

    bool stopped() const { return m_stopped.load(); }
    const std::shared_ptr<SuiteRunState>& state() const { return m_state; }
    // The live output after its (n + 1)-th line feed from the end: for output
    // that ends with a line feed, its last n lines.
    std::string live_output_tail(std::size_t n) const;

private:
    friend void stop_suite_run(SuiteRunHandle& handle);
    friend SuiteResult run_suite(const Suite&, const std::vector<Case>&, const std::optional<SuiteResult>&,
                                 const std::filesystem::path&, SuiteRunHandle&);
    // Room for `need` bytes after the live output, the `pending` bytes
    // that already lie there kept; only the run's reader writes there.
    std::span<char> live_room(std::size_t pending, std::size_t need);
    // The first `size` bytes of the room join the live output.
    void publish_live(std::size_t size);
    void clear_live();
    // The live output as the run keeps it; the caller holds the lock.
    std::string_view live_locked() const {
        return std::string_view(m_live.get() + m_live_from, m_live_end - m_live_from);
    }

    std::atomic<bool> m_stopped{false};
    std::shared_ptr<SuiteRunState> m_state = std::make_shared<SuiteRunState>();
    Sleep m_sleep;
    mutable std::mutex m_live_lock;
    // The live output is m_live[m_live_from, m_live_end). The reader reads
    // the pipe straight into the room after the end and cleans it there,
    // outside the lock, since nobody else looks past the end; a cut only
    // moves the start, and the kept end moves to the front once the room
    // runs out, so that a long run copies a small share of its output.
    std::unique_ptr<char[]> m_live;
    std::size_t m_live_capacity = 0;
    std::size_t m_live_from = 0;
    std::size_t m_live_end = 0;
};

// Sends `signal` to the process group that `pid` leads; failures are ignored.
void kill_tree(std::uint32_t pid, int signal);
// Whether a member of the process group lives (a zombie does not count).
bool process_group_alive(std::uint32_t pgid);
// After the grace, kills the group once more when the run still holds that
// process or a member of its group lives on after the leader has ended.
void kill_again_after_grace(std::shared_ptr<SuiteRunState> state, std::uint32_t pid,
                            const SuiteRunHandle::Sleep& sleep);
// Marks the run stopped and, while its command runs, ends the group at once
// and again after the grace on a thread of its own.
void stop_suite_run(SuiteRunHandle& handle);

// The run's output as kept: at most the last 204800 bytes, the cut moved back
// to the start of the character it falls in.
std::string output_tail(std::string_view text, std::size_t bytes = 204800);
// One piece of output without escape sequences, with carriage-return
// overwrites applied and CR LF made LF.
std::string clean_output(std::string piece);
// The same in place: the piece's cleaned bytes start where it did, and
// their count is returned.
std::size_t clean_output_in_place(std::span<char> piece);

// Runs the command to its end and gives its result; never fails.
SuiteResult run_suite(const Suite& suite, const std::vector<Case>& again, const std::optional<SuiteResult>& last,
                      const std::filesystem::path& result_dir, SuiteRunHandle& handle);

}  // namespace uitest
