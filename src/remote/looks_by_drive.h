#pragma once

// One job's looks at files that may lie on several drives (a message's
// attachments and "@" words, a drop of files): each drive's share is read
// on that drive's own thread, each with its own deadline and sentence, and
// the files on no drive on the shared workers, all at once. A drive that
// stops answering then holds only its own files: never the other drive's
// thread, and never the deadline or the words of another drive.
//
//   auto reading = remote::looks_by_drive(app, paths, [paths](std::size_t i) { return read_it(paths[i]); });
//   remote::ByDrive<Bytes> read = co_await std::move(reading);
//
// This is the one door for a job of that kind: a look at a second drive
// from a drive's own thread stops the checked build
// (`platform::guard_look`), so the one-lane form fails.

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.h"
#include "remote/drive_looks.h"
#include "remote/look_handing_over.h"
#include "runtime/app.h"

namespace remote {

// Foreground: the drives a `looks_by_drive` still waits on, in the order
// asked (a folder of each), for a line that says what a wait is for.
struct DrivesAwaited {
    std::vector<std::filesystem::path> folders;
};

template <class T>
struct ByDrive {
    // One for each path asked, in their order.
    std::vector<base::Result<T>> answers;
    // The first path, in the order asked, of a drive that did not answer
    // by its deadline: its paths' answers are its sentence.
    std::optional<std::filesystem::path> unanswered;
    // That sentence as the door words it. For a path on this computer it
    // names the drive below it that did not answer, which the path cannot.
    std::optional<base::Error> unanswered_why;
};

namespace detail {

template <class T>
struct DriveShare {
    std::vector<std::size_t> indices;
    // Fails only where the door does: at the drive's deadline, or for a
    // change that met a drive below (`Handover::Once`).
    runtime::Task<base::Result<std::vector<base::Result<T>>>> reading;
};

}  // namespace detail

// Foreground: runs `look(i)` (blocking; a base::Result) for each index of
// `paths`, the paths of one drive one after another on that drive's lane
// as `look_handing_over` runs them (a drive met below a folder on this
// computer takes a look over, `Handover::Again`; a change, `Handover::Once`,
// is refused there, saying why), those on no drive on the
// shared workers, every drive's share at once; `look` is called from those
// threads at once, for different indices. `awaited`, when given, holds
// a folder of each drive whose share has not answered yet; a drive's
// sentence tells who asks again (`late`).
template <class F>
auto looks_by_drive(runtime::App& app, std::vector<std::filesystem::path> paths, F look,
                    std::shared_ptr<DrivesAwaited> awaited = {}, Handover handover = Handover::Again,
                    Late late = Late::AskAgain, std::source_location where = std::source_location::current())
    -> runtime::Task<ByDrive<typename std::invoke_result_t<F&, std::size_t>::value_type>> {
    using T = typename std::invoke_result_t<F&, std::size_t>::value_type;
    using Answers = std::vector<base::Result<T>>;
    // Shares in the order of their first path; a path on no drive joins the
    // share of the shared workers.
    std::vector<std::optional<std::string>> lanes;
    std::vector<std::vector<std::size_t>> members;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::optional<std::string> lane = drive_of(paths[i]);
        std::size_t at = 0;
        while (at < lanes.size() && lanes[at] != lane) ++at;
        if (at == lanes.size()) {
            lanes.push_back(std::move(lane));
            members.emplace_back();
        }
        members[at].push_back(i);
    }
    auto held = std::make_shared<F>(std::move(look));
    std::vector<detail::DriveShare<T>> shares;
    for (std::size_t s = 0; s < members.size(); ++s) {
        std::vector<std::filesystem::path> own;
        for (std::size_t i : members[s]) own.push_back(paths[i]);
        if (awaited && lanes[s]) awaited->folders.push_back(own.front());
        auto reading = look_handing_over(
            app, std::move(own),
            [held, indices = members[s]]() -> base::Result<Answers> {
                Answers answers;
                for (std::size_t i : indices) answers.push_back((*held)(i));
                return answers;
            },
            handover, late, where);
        shares.push_back(detail::DriveShare<T>{.indices = members[s], .reading = std::move(reading)});
    }
    return app.spawn([shares = std::move(shares), paths = std::move(paths),
                      awaited](runtime::App&) mutable -> runtime::Task<ByDrive<T>> {
        ByDrive<T> out;
        std::vector<std::optional<base::Result<T>>> answers(paths.size());
        for (detail::DriveShare<T>& share : shares) {
            base::Result<Answers> read = co_await std::move(share.reading);
            const std::filesystem::path& first = paths[share.indices.front()];
            if (awaited) std::erase(awaited->folders, first);
            if (!read && read.error().is(RemoteErrorKind::Unreachable) && !out.unanswered) {
                out.unanswered = first;
                out.unanswered_why = read.error();
            }
            for (std::size_t k = 0; k < share.indices.size(); ++k)
                answers[share.indices[k]] =
                    read ? std::move((*read)[k]) : base::Result<T>(base::fail(base::Error(read.error())));
        }
        out.answers.reserve(answers.size());
        for (std::optional<base::Result<T>>& answer : answers) out.answers.push_back(std::move(*answer));
        co_return out;
    });
}

}  // namespace remote
