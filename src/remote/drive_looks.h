#pragma once

// Looks that a network drive's mount can hold up (a stat, a listing, a file
// read in its folder) run on a thread of that drive's own, one at a time in
// the order asked, so that a drive whose mount stops answering holds only
// its own thread: the shared workers and every other folder go on. A look
// at a folder on no drive runs on the shared workers as any job does.
//
//   auto look = remote::look_at(app, folder, [folder] { return remote::reach_folder(folder); });
//   base::Result<void> reached = co_await std::move(look);

#include <atomic>
#include <chrono>
#include <concepts>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/drive_answers.h"
#include "platform/drive_map.h"
#include "runtime/app.h"
#include "runtime/clock.h"
#include "runtime/thread_lane.h"

namespace remote {

// A look at a drive's mount not back by this long is told as a drive that
// does not answer, wherever the look was asked (the Git tab, the Files tree,
// a document).
inline constexpr std::chrono::seconds look_deadline{10};

// When a drive last answered the work handed to its thread
// (`look_handing_over`): the end of each run, and each read, listing step,
// copied or written piece within one (`platform::drive_answered`), so that
// work which is long while the drive answers (a large file copied from it)
// is told apart from a drive that has gone silent.
class DriveAnswers final : public platform::DriveAnswerWatch {
public:
    explicit DriveAnswers(std::shared_ptr<const runtime::Clock> clock);
    // Any thread.
    void answered() override;
    // Any thread: the last answer, or when these answers were first asked for.
    runtime::Instant last() const;

private:
    std::shared_ptr<const runtime::Clock> m_clock;
    std::atomic<runtime::Duration::rep> m_last;
};

// Held by each job on the thread of the drive whose looks are `lane` (and
// by the test application's stand-in for it): the thread is marked as that
// drive's (`platform::OnDriveLane`), so a job there that meets a second
// drive is the guard's, and what the drive gives the job is told to
// `answers`, the job's end too.
class AsDriveJob {
public:
    AsDriveJob(std::string lane, DriveAnswers& answers)
        : m_own(std::move(lane)), m_watching(answers), m_answers(answers) {}
    ~AsDriveJob() { m_answers.answered(); }
    AsDriveJob(const AsDriveJob&) = delete;
    AsDriveJob& operator=(const AsDriveJob&) = delete;

private:
    platform::OnDriveLane m_own;
    platform::WatchingDriveAnswers m_watching;
    DriveAnswers& m_answers;
};

// The drives' own threads: one per drive, made at its first look. Every
// job enters a drive's thread through its lane here, which runs it as the
// drive's (`AsDriveJob`), however it was handed in. Ending
// this drops the looks not yet started and ends each idle thread; a thread
// still in a look is left to finish it on its own (a held mount may keep
// it for minutes, and a quit must not wait for it), holding nothing of this.
class DriveLookThreads {
public:
    // `clock` times the drives' answers (`answers`).
    explicit DriveLookThreads(std::shared_ptr<const runtime::Clock> clock = std::make_shared<runtime::SystemClock>())
        : m_clock(std::move(clock)) {}
    DriveLookThreads(const DriveLookThreads&) = delete;
    DriveLookThreads& operator=(const DriveLookThreads&) = delete;

    // Any thread: the lane of the drive named `drive`, made at its first look.
    std::shared_ptr<runtime::ThreadLane> lane(const std::string& drive);
    // Any thread: runs `job` on the thread of the drive named `drive` once
    // that drive's looks asked before it have run.
    void post(const std::string& drive, std::move_only_function<void()> job) { lane(drive)->post(std::move(job)); }
    // Any thread: when the drive named `drive` last answered work on its thread.
    std::shared_ptr<DriveAnswers> answers(const std::string& drive);

private:
    std::shared_ptr<DriveAnswers> answers_locked(const std::string& drive);

    std::shared_ptr<const runtime::Clock> m_clock;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<runtime::ThreadLane>> m_lanes;
    std::map<std::string, std::shared_ptr<DriveAnswers>> m_answers;
};

// Any thread: the folder whose lane one look at all of `folders` takes (a
// message's files, a tool call's paths): the first that lies on a drive,
// else the first; empty for none, which the shared workers take. A look
// that also reaches a second drive waits on it from the first's thread,
// which holds that drive's looks and never a shared worker.
std::filesystem::path lane_folder(const std::vector<std::filesystem::path>& folders);

// The application's drive threads, made at the first call (foreground).
std::shared_ptr<DriveLookThreads> drive_look_threads(runtime::App& app);

// Any thread: runs `job` on the thread of the drive `folder` lies on, once
// the application has made its drive threads. False, with nothing run, for
// a folder on no drive or before there are any: for a look nobody waits
// for (a folder held for the run), which the caller may then leave undone.
bool post_on_drive_lane(const std::filesystem::path& folder, std::move_only_function<void()> job);

// The drive a folder's looks belong to, or none when it lies on no drive
// (declared, or a network or FUSE mount of the table).
std::optional<std::string> drive_of(const std::filesystem::path& folder);

// Foreground: runs `look()` (or `look(stop_token)`) on the thread of the
// drive whose looks are `lane` (a `platform::Drive::lane`) and completes
// with its result on the foreground. For work handed over because a look
// below a folder on this computer met that drive
// (`platform::take_drive_below`), and for `look_at` itself.
template <class F>
auto look_on_lane(runtime::App& app, const std::string& lane, F look,
                  std::source_location where = std::source_location::current())
    -> runtime::Task<typename runtime::detail::BackgroundResult<F>::type> {
    runtime::BackgroundExecutor background = app.background();
    std::shared_ptr<DriveLookThreads> threads = drive_look_threads(app);
    if (background.thread_count() > 0)
        return runtime::spawn_on(*threads->lane(lane), app, std::move(look), "the look at a network drive", where);
    // The test application's one thread stands for the drive's own here,
    // and runs the look as the drive's thread runs each of its jobs.
    auto marked = [look = std::move(look), lane, answers = threads->answers(lane)](auto... stop) mutable {
        const platform::MayBlockHere unmarked;
        const AsDriveJob as_drive(lane, *answers);
        return look(std::move(stop)...);
    };
    if constexpr (std::invocable<F&, std::stop_token>) {
        return background.spawn(
            [marked = std::move(marked)](std::stop_token stop) mutable { return marked(std::move(stop)); }, where);
    } else {
        return background.spawn([marked = std::move(marked)]() mutable { return marked(); }, where);
    }
}

// Foreground: runs `look()` (or `look(stop_token)`) where a look at
// `folder` belongs and completes with its result on the foreground.
// Dropping the task skips a look that has not started and discards the
// result of one under way. With the test application's single-threaded
// pool every look runs there, in order, as every other job does.
template <class F>
auto look_at(runtime::App& app, const std::filesystem::path& folder, F look,
             std::source_location where = std::source_location::current())
    -> runtime::Task<typename runtime::detail::BackgroundResult<F>::type> {
    std::optional<std::string> drive = drive_of(folder);
    if (!drive) return app.background().spawn(std::move(look), where);
    return look_on_lane(app, *drive, std::move(look), where);
}

}  // namespace remote
