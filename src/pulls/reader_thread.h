#pragma once

// One GitHub read on an operating-system thread of its own, its result
// collected by joining it. A thread that cannot be started, or whose work
// throws, answers "reading from GitHub failed" instead of ending the
// program; a reader dropped unjoined is joined then.

#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>

#include "base/error.h"
#include "pulls/pulls_error.h"

namespace pulls {

inline constexpr std::string_view reading_failed = "reading from GitHub failed";

template <class F>
class ReaderThread {
public:
    using Value = std::invoke_result_t<F&>;

    explicit ReaderThread(F work) {
        std::packaged_task<Value()> task(std::move(work));
        m_result = task.get_future();
        try {
            m_thread = std::jthread(std::move(task));
        } catch (const std::system_error&) {
            m_started = false;
        }
    }
    ReaderThread(ReaderThread&&) noexcept = default;
    ReaderThread& operator=(ReaderThread&&) = delete;
    ~ReaderThread() {
        if (m_thread.joinable()) m_thread.join();
    }

    // The work's result, or none when the thread broke down.
    std::optional<Value> join() {
        if (!m_started) return std::nullopt;
        if (m_thread.joinable()) m_thread.join();
        try {
            return m_result.get();
        } catch (...) {
            return std::nullopt;
        }
    }

private:
    std::future<Value> m_result;
    std::jthread m_thread;
    bool m_started = true;
};

// A joined reader's result as one result.
template <class T>
base::Result<T> take(std::optional<base::Result<T>> joined) {
    if (!joined) return base::fail(PullsErrorKind::Reading, std::string(reading_failed));
    return std::move(*joined);
}

}  // namespace pulls
