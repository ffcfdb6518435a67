#pragma once

// Work below a folder on this computer (a workspace, a lane's copy) that an
// agent's call, a page or a test file names: it runs where a look at its
// paths belongs (`lane_folder`), and when a look below the folder meets a
// drive mounted inside it (the platform's OnDrive refusal, the drive noted
// for the thread, `platform::take_drive_below`), the work goes on on that
// drive's own thread rather than answering with the drive's refusal. A run
// on a drive's thread whose drive has not answered for `look_deadline`
// (`DriveAnswers`: a long copy from a drive that answers goes on) answers
// with the drive's sentence: nobody knows yet what it did, so it is never
// told as refused.
//
//   auto read = remote::look_handing_over(app, {file}, [file] { return read_it(file); });
//   base::Result<Bytes> bytes = co_await std::move(read);
//
// This is the one door for such work: a job of the UI thread or the shared
// workers that ends with a drive met and not taken stops the checked build
// (`platform::end_job_below_roots`).

#include <atomic>
#include <concepts>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <stop_token>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/error.h"
#include "platform/beneath.h"
#include "platform/drive_map.h"
#include "platform/folders.h"
#include "remote/drive_looks.h"
#include "remote/drive_silence.h"
#include "remote/drive_state.h"
#include "runtime/app.h"
#include "runtime/channel.h"

namespace remote {

// What a run that met a drive part way may do again.
enum class Handover : std::uint8_t {
    // A look: run again, whole, on the drive's own thread.
    Again,
    // A change: what was done before the drive was met stays done, so it is
    // never run a second time; the answer says so.
    Once,
};

namespace detail {

template <class R>
struct Ran {
    R answer;
    // The drive a look below a folder on this computer met on the way.
    std::optional<platform::Drive> met;
};

// `work` run here, with the drive it met taken, so that none is left for
// the thread's next job. On a drive's thread the lane itself tells the
// drive's answers of each job (`AsDriveJob`), its end included.
template <class R, class F>
Ran<R> run_taking_drive(F& work, std::stop_token stop) {
    // A note an earlier job left is not this one's.
    (void)platform::take_drive_below();
    // Looks by name below a folder on this computer are handed over too.
    const platform::HandingDrivesOver handing;
    std::optional<R> answer;
    if constexpr (std::invocable<F&, std::stop_token>)
        answer.emplace(work(std::move(stop)));
    else
        answer.emplace(work());
    return Ran<R>{.answer = std::move(*answer), .met = platform::take_drive_below()};
}

// The job's answer, or none when the drive of `answers` (none: no drive)
// has not answered for `look_deadline`, counted from now at the earliest;
// the late answer is dropped with the job.
template <class T>
runtime::Task<std::optional<T>> within_look_deadline(runtime::App& app, runtime::Task<T> job,
                                                     std::shared_ptr<const DriveAnswers> answers) {
    if (!answers) {
        T done = co_await std::move(job);
        co_return std::optional<T>(std::move(done));
    }
    auto channel = runtime::unbounded_channel<std::optional<T>>();
    auto tx = std::move(channel.first);
    auto rx = std::move(channel.second);
    auto answer = app.foreground().spawn([job = std::move(job), tx]() mutable -> runtime::Task<void> {
        T done = co_await std::move(job);
        (void)tx.send(std::optional<T>(std::move(done)));
    });
    auto silence =
        app.foreground().spawn([silent = drive_silence(app, std::move(answers)), tx]() mutable -> runtime::Task<void> {
            co_await std::move(silent);
            (void)tx.send(std::nullopt);
        });
    tx = {};
    std::optional<std::optional<T>> first = co_await rx.recv();
    if (!first) co_return std::nullopt;
    co_return std::move(*first);
}

// The answers of the drive whose looks are `lane`; none for none.
inline std::shared_ptr<DriveAnswers> answers_of(runtime::App& app, const std::optional<std::string>& lane) {
    if (!lane) return nullptr;
    return drive_look_threads(app)->answers(*lane);
}

// Why a run on the drive at `folder` is not back by its deadline: its drive
// went silent. A look's sentence says who asks again (`late`).
inline base::Error unanswered_error(const std::filesystem::path& folder, Handover handover, bool started, Late late) {
    return base::Error(RemoteErrorKind::Unreachable, handover == Handover::Again
                                                         ? unanswered_words(folder, late)
                                                         : unanswered_change_words(folder, started));
}

// The answer of a run on the drive at `folder` whose drive went silent.
template <class R>
R unanswered(const std::filesystem::path& folder, Handover handover, bool started, Late late) {
    return base::fail(unanswered_error(folder, handover, started, late));
}

}  // namespace detail

// Foreground: runs `work()` (or `work(stop_token)`, which returns a
// base::Result) where a look at `paths` belongs, and, when it met a drive
// below a folder on this computer, again on that drive's own thread
// (`Handover::Again`), or not again, saying why (`Handover::Once`).
// A look's sentence at the deadline tells the user to ask again, unless the
// caller's view fills in by itself once the drive answers (`Late::FillsIn`).
// Dropping the task skips a run not yet started and discards the answer of
// one under way.
template <class F>
auto look_handing_over(runtime::App& app, std::vector<std::filesystem::path> paths, F work,
                       Handover handover = Handover::Again, Late late = Late::AskAgain,
                       std::source_location where = std::source_location::current())
    -> runtime::Task<typename runtime::detail::BackgroundResult<F>::type> {
    using R = typename runtime::detail::BackgroundResult<F>::type;
    auto held = std::make_shared<F>(std::move(work));
    auto started = std::make_shared<std::atomic<bool>>(false);
    const std::filesystem::path folder = lane_folder(paths);
    std::shared_ptr<DriveAnswers> answers = detail::answers_of(app, drive_of(folder));
    auto first = look_at(
        app, folder,
        [held, started](std::stop_token stop) {
            started->store(true);
            return detail::run_taking_drive<R>(*held, std::move(stop));
        },
        where);
    return app.spawn([first = std::move(first), held, started, folder, handover, late, answers = std::move(answers),
                      where](runtime::App& app) mutable -> runtime::Task<R> {
        auto bounded = detail::within_look_deadline(app, std::move(first), std::move(answers));
        std::optional<detail::Ran<R>> ran = co_await std::move(bounded);
        if (!ran) co_return detail::unanswered<R>(folder, handover, started->load(), late);
        if (!ran->met) co_return std::move(ran->answer);
        const platform::Drive met = std::move(*ran->met);
        if (handover == Handover::Once) {
            if (ran->answer) co_return std::move(ran->answer);
            co_return base::fail(base::Error(platform::PlatformErrorKind::Refused,
                                             fmt::format("{} Part of what was asked may be done already, so it was "
                                                         "not tried again there.",
                                                         ran->answer.error().message())));
        }
        auto again_started = std::make_shared<std::atomic<bool>>(false);
        std::shared_ptr<DriveAnswers> met_answers = detail::answers_of(app, met.lane);
        auto again = look_on_lane(
            app, met.lane,
            [held, again_started](std::stop_token stop) {
                again_started->store(true);
                return detail::run_taking_drive<R>(*held, std::move(stop));
            },
            where);
        auto bounded_again = detail::within_look_deadline(app, std::move(again), std::move(met_answers));
        std::optional<detail::Ran<R>> handed = co_await std::move(bounded_again);
        if (!handed) co_return detail::unanswered<R>(met.root, handover, again_started->load(), late);
        co_return std::move(handed->answer);
    });
}

// What a walk that leaves out what it cannot read (a workspace's tests,
// its run commands) found, beside why part of it is missing.
template <class T>
struct Walked {
    // The whole walk; or, when a drive it met below did not answer by its
    // deadline, what it found before (the drive's part left out, as the
    // walk leaves out any folder it cannot read); none when the folder
    // itself is on the drive that did not answer.
    std::optional<T> found;
    // The drive's sentence when its part is missing.
    std::optional<base::Error> unanswered;
};

// How long a walk waits for a drive.
enum class WalkWait : std::uint8_t {
    // Until `look_deadline`: someone waits for the answer and is told why
    // part of it is missing.
    Deadline,
    // Until it answers: a fact nobody waits for (what a project is made of),
    // which holds only the drive's own thread meanwhile.
    Answer,
};

// Foreground: `look_handing_over` for a walk that answers with a plain
// value. A walk's answer is sound without the part it could not read, so
// the part found on this computer is kept when the drive below is held;
// the caller shows the sentence beside it. `found_here`, when given, is
// told that part (and the drive met) as soon as it is read, on the
// foreground, before the walk waits on the drive. The sentence tells who
// asks again (`late`), as `look_handing_over`'s does.
template <class F>
auto walk_handing_over(runtime::App& app, std::vector<std::filesystem::path> paths, F walk,
                       WalkWait wait = WalkWait::Deadline,
                       std::function<void(const std::invoke_result_t<F&>&, const platform::Drive&)> found_here = {},
                       Late late = Late::AskAgain, std::source_location where = std::source_location::current())
    -> runtime::Task<Walked<std::invoke_result_t<F&>>> {
    using T = std::invoke_result_t<F&>;
    auto held = std::make_shared<F>(std::move(walk));
    const std::filesystem::path folder = lane_folder(paths);
    const bool bounded = wait == WalkWait::Deadline;
    // Unbounded, the walk waits for the drive however long it is silent, so
    // nothing needs its answers.
    std::shared_ptr<DriveAnswers> answers = bounded ? detail::answers_of(app, drive_of(folder)) : nullptr;
    auto first = look_at(
        app, folder, [held](std::stop_token stop) { return detail::run_taking_drive<T>(*held, std::move(stop)); },
        where);
    return app.spawn([first = std::move(first), held, folder, bounded, late, answers = std::move(answers),
                      found_here = std::move(found_here),
                      where](runtime::App& app) mutable -> runtime::Task<Walked<T>> {
        auto answered = detail::within_look_deadline(app, std::move(first), std::move(answers));
        std::optional<detail::Ran<T>> ran = co_await std::move(answered);
        if (!ran)
            co_return Walked<T>{.found = std::nullopt,
                                .unanswered = detail::unanswered_error(folder, Handover::Again, true, late)};
        if (!ran->met) co_return Walked<T>{.found = std::move(ran->answer), .unanswered = std::nullopt};
        const platform::Drive met = std::move(*ran->met);
        if (found_here) found_here(ran->answer, met);
        std::shared_ptr<DriveAnswers> met_answers = bounded ? detail::answers_of(app, met.lane) : nullptr;
        auto again = look_on_lane(
            app, met.lane, [held](std::stop_token stop) { return detail::run_taking_drive<T>(*held, std::move(stop)); },
            where);
        auto answered_again = detail::within_look_deadline(app, std::move(again), std::move(met_answers));
        std::optional<detail::Ran<T>> handed = co_await std::move(answered_again);
        if (!handed)
            co_return Walked<T>{.found = std::move(ran->answer),
                                .unanswered = detail::unanswered_error(met.root, Handover::Again, true, late)};
        co_return Walked<T>{.found = std::move(handed->answer), .unanswered = std::nullopt};
    });
}

}  // namespace remote
