/*
 * Picks out of the door's sends under way those that concern one pull request, and words them for
 * display.
 */
#include "pulls/door_sends.h"

namespace pulls {

bool on_target(const github::WriteKey& key, const DoorTarget& target) {
    if (!target.api_base.empty() && key.api_base != target.api_base) return false;
    // Opening an issue is left out even when repository and number match, as it is no send on a
    // pull request.
    return key.repo == target.repo && key.number == target.number && key.kind != github::WriteKind::Issue;
}

std::vector<github::WriteKey> door_sends(const DoorTarget& target) {
    std::vector<github::WriteKey> sends = github::Door::under_way();
    std::erase_if(sends, [&](const github::WriteKey& key) { return !on_target(key, target); });
    return sends;
}

std::string sending_label(github::WriteKind kind) {
    switch (kind) {
        case github::WriteKind::IssueComment:
            return "Commenting";
        case github::WriteKind::Reply:
            return "Replying";
        case github::WriteKind::Review:
        case github::WriteKind::LineComment:
            return "Sending the review";
        case github::WriteKind::Issue:
            return "Opening the issue";
    }
    // Reached only by a value outside the listed kinds; without it the function would end without
    // a result.
    return "Sending";
}

}  // namespace pulls
