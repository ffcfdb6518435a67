/*
 * Brings a code index up to date in two stages: first the folder itself, which also yields the
 * parts on drives below it that are due, then those parts, each on its own drive. The outcome
 * gathers the sentences and lanes of the drives that did not answer.
 */
#include "code_intel/index_where_it_lies.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "remote/drive_looks.h"
#include "remote/drives.h"
#include "remote/look_handing_over.h"
#include "remote/looks_by_drive.h"

namespace code_intel {

runtime::Task<search::DrivesRead> read_where_it_lies(runtime::App& app, std::shared_ptr<CodeIndex> index,
                                                     remote::Late late) {
    if (!index) co_return search::DrivesRead{};
    // A folder that itself lies on a drive is read there with the drive's
    // deadline, so that a held drive is told rather than waited on.
    auto here = remote::look_handing_over(
        app, {index->root()},
        [index]() -> base::Result<std::vector<std::filesystem::path>> {
            // The temporary from `lock_fresh` holds the index's lock only to the end of this
            // statement, so it is free again before a drive's part is read.
            return query_here(*index, [](CodeIndex& i) { return i.lock_fresh().drive_parts_due(); });
        },
        remote::Handover::Again, late);
    base::Result<std::vector<std::filesystem::path>> answered = co_await std::move(here);
    // Any failure here ends the reading, since without this walk it is not known which parts are
    // due.
    if (!answered) {
        std::vector<std::string> lanes;
        if (std::optional<std::string> lane = remote::drive_of(index->root())) lanes.push_back(std::move(*lane));
        co_return search::DrivesRead{
            .read = false, .unanswered = {answered.error().message()}, .unanswered_lanes = std::move(lanes)};
    }
    std::vector<std::filesystem::path> due = std::move(*answered);
    if (due.empty()) co_return search::DrivesRead{};
    // The closure owns copies of the index pointer and the list. Answer `i` belongs to `due[i]`,
    // which the loop below relies on.
    auto reading = remote::looks_by_drive(
        app, due, [index, due](std::size_t i) { return index->read_drive_part(due[i]); }, {}, remote::Handover::Again,
        late);
    remote::ByDrive<bool> read = co_await std::move(reading);
    search::DrivesRead out{.read = true, .unanswered = {}, .unanswered_lanes = {}};
    for (std::size_t i = 0; i < read.answers.size(); ++i) {
        const base::Result<bool>& answer = read.answers[i];
        // Only unreachable drives are reported; a part that failed otherwise is passed over.
        if (answer || !answer.error().is(remote::RemoteErrorKind::Unreachable)) continue;
        const std::string& sentence = answer.error().message();
        // Two parts with the same sentence leave one entry, and the first seen stays in front.
        if (std::ranges::find(out.unanswered, sentence) == out.unanswered.end()) out.unanswered.push_back(sentence);
        if (std::optional<std::string> lane = remote::drive_of(due[i]))
            if (std::ranges::find(out.unanswered_lanes, *lane) == out.unanswered_lanes.end())
                out.unanswered_lanes.push_back(std::move(*lane));
    }
    co_return out;
}

runtime::Task<void> warm_up(runtime::App& app, std::shared_ptr<CodeIndex> index) {
    // The outcome is dropped: a drive silent now is not reported from here.
    auto reading = read_where_it_lies(app, std::move(index));
    (void)co_await std::move(reading);
}

}  // namespace code_intel
