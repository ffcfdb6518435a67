#pragma once

// Looks that a network drive's mount can hold up (a stat, a listing, a file
// read in its folder) run on a thread of that drive's own, one at a time in
// the order asked, so that a drive whose mount stops answering holds only
// its own thread: the shared workers and every other folder go on. A look
// at a folder on no drive runs on the shared workers as any job does.
//
//   auto look = remote::look_at(app, folder, [folder] { return remote::reach_folder(folder); });
//   base::Result<void> reached = co_await std::move(look);

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "runtime/app.h"

namespace remote {

// A look at a drive's mount not back by this long is told as a drive that
// does not answer, wherever the look was asked (the Git tab, the Files tree,
// a document).
inline constexpr std::chrono::seconds look_deadline{10};

// The drives' own threads: one per drive, made at its first look. Ending
// this drops the looks not yet started and ends each idle thread; a thread
// still in a look is left to finish it on its own (a held mount may keep
// it for minutes, and a quit must not wait for it), holding nothing of this.
class DriveLookThreads {
public:
    DriveLookThreads() = default;
    ~DriveLookThreads();
    DriveLookThreads(const DriveLookThreads&) = delete;
    DriveLookThreads& operator=(const DriveLookThreads&) = delete;

    // Any thread: runs `job` on the thread of the drive named `drive` once
    // that drive's looks asked before it have run.
    void post(const std::string& drive, std::move_only_function<void()> job);

private:
    // Owned by its thread as much as by this, so that a thread left in a
    // look finds its lane whole when the look comes back.
    struct Lane {
        std::mutex mutex;
        std::condition_variable work;
        std::deque<std::move_only_function<void()>> jobs;
        bool busy = false;
        bool ending = false;
        std::jthread thread;
    };
    static void work(const std::shared_ptr<Lane>& lane);

    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<Lane>> m_lanes;
};

// The application's drive threads, made at the first call (foreground).
std::shared_ptr<DriveLookThreads> drive_look_threads(runtime::App& app);

// The drive a folder's looks belong to, or none when it lies on no drive.
std::optional<std::string> drive_of(const std::filesystem::path& folder);

// Foreground: runs `look()` (or `look(stop_token)`) where a look at
// `folder` belongs and completes with its result on the foreground.
// Dropping the task skips a look that has not started and discards the
// result of one under way. With the test application's single-threaded
// pool every look runs there, in order, as every other job does.
template <class F>
auto look_at(runtime::App& app, const std::filesystem::path& folder, F look,
             std::source_location where = std::source_location::current())
    -> runtime::Task<typename runtime::detail::BackgroundResult<F>::type> {
    using R = typename runtime::detail::BackgroundResult<F>::type;
    runtime::BackgroundExecutor background = app.background();
    std::optional<std::string> drive = drive_of(folder);
    if (!drive || background.thread_count() == 0) return background.spawn(std::move(look), where);
    const auto& foreground = background.pool()->foreground();
    auto core = std::make_shared<runtime::detail::TaskCore<R>>();
    core->started = true;
    core->executor = foreground;
    core->kind = "the look at a network drive";
    core->origin = where;
    std::stop_source stop;
    core->on_cancel = [stop]() mutable { stop.request_stop(); };
    drive_look_threads(app)->post(*drive, [stop, weak = std::weak_ptr<runtime::detail::TaskCore<R>>(core), foreground,
                                           where, look = std::move(look)]() mutable {
        if (stop.stop_requested()) return;
        try {
            if constexpr (std::is_void_v<R>) {
                if constexpr (std::invocable<F&, std::stop_token>) {
                    look(stop.get_token());
                } else {
                    look();
                }
                foreground->post([weak] {
                    if (auto held = weak.lock()) held->complete();
                });
            } else {
                auto value = [&] {
                    if constexpr (std::invocable<F&, std::stop_token>) {
                        return look(stop.get_token());
                    } else {
                        return look();
                    }
                }();
                foreground->post([weak, value = std::move(value)]() mutable {
                    if (auto held = weak.lock()) held->complete(std::move(value));
                });
            }
        } catch (...) {
            foreground->post([weak, error = std::current_exception(), where] {
                if (auto held = weak.lock()) {
                    held->fail(error);
                } else {
                    runtime::detail::log_escaped_exception(
                        error, "the drive look started at " + runtime::detail::describe_origin(where));
                }
            });
        }
    });
    return runtime::Task<R>(std::move(core));
}

}  // namespace remote
