#include "agent/thread/judged_by_drive.h"

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "agent/notes/path_answers.h"
#include "remote/drives.h"
#include "remote/looks_by_drive.h"

namespace agent {

namespace {

// Each round answers what the judgement asked last, each asked path walked
// whole on its drive's thread (`answers_of_walk`), so a path with many parts
// takes a round a drive it crosses, not a round a part; a judgement that
// keeps asking past this is asked of the user.
constexpr int most_rounds = 64;

}  // namespace

runtime::Task<PermissionVerdict> judged_by_drive(runtime::App& app, PermissionCall call, ApprovalMarks marks,
                                                 std::shared_ptr<int> rounds) {
    PathAnswers answers;
    // Every path the call names and every folder it is judged by are asked
    // at once, first: each drive's deadline then counts from the call, not
    // from whichever round of the judgement first reached that drive.
    std::vector<PathAsked> asking;
    for (const std::filesystem::path& path : judged_folders(call, marks))
        for (PathQuestion question : {PathQuestion::Canonical, PathQuestion::Exists})
            if (PathAsked asked{.question = question, .path = path}; std::ranges::find(asking, asked) == asking.end())
                asking.push_back(std::move(asked));
    // Once a drive has not answered, nothing more is asked of any: its looks
    // already keep the call from being approved, and no second deadline is
    // waited for.
    bool unanswered = false;
    for (int round = 0; round < most_rounds; ++round) {
        if (unanswered) {
            for (PathAsked& asked : asking) answers.add(std::move(asked), unanswered_path());
        } else if (!asking.empty()) {
            std::vector<std::filesystem::path> paths;
            paths.reserve(asking.size());
            for (const PathAsked& asked : asking) paths.push_back(asked.path);
            using Walked = std::vector<std::pair<PathAsked, PathAnswer>>;
            auto looking = remote::looks_by_drive(
                app, std::move(paths),
                [asking](std::size_t i) -> base::Result<Walked> { return answers_of_walk(asking[i]); });
            remote::ByDrive<Walked> looked = co_await std::move(looking);
            if (rounds) ++*rounds;
            unanswered = looked.unanswered.has_value();
            for (std::size_t i = 0; i < asking.size(); ++i) {
                if (!looked.answers[i]) {
                    answers.add(std::move(asking[i]), unanswered_path());
                    continue;
                }
                for (auto& [walked, answer] : *looked.answers[i]) answers.add(std::move(walked), std::move(answer));
            }
        }
        asking.clear();
        PermissionVerdict verdict = AskUser{};
        {
            const JudgedFromAnswers from(answers, asking);
            verdict = judge_permission(call, marks);
        }
        if (asking.empty()) co_return verdict;
    }
    co_return AskUser{};
}

}  // namespace agent
