#pragma once

// The GitHub door's sends on one pull request, as its views follow them:
// a view opened while an earlier one's send still waits for GitHub's
// answer shows it going, sends nothing over it, and learns how it ended.
// The door holds the truth; a view only mirrors it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "github/repo_ref.h"
#include "github/writes.h"
#include "runtime/app.h"
#include "runtime/channel.h"

namespace pulls {

struct DoorTarget {
    // Empty: any API base.
    std::string api_base;
    github::RepoRef repo;
    std::uint64_t number = 0;
};

bool on_target(const github::WriteKey& key, const DoorTarget& target);
// The door's sends on the target under way now, oldest first.
std::vector<github::WriteKey> door_sends(const DoorTarget& target);
// What a view says while a send of that kind is under way: "Commenting",
// "Replying", "Sending the review".
std::string sending_label(github::WriteKind kind);

// Held by a view: while it lives, each change of a send on the target
// reaches `changed` on the UI thread.
struct DoorFollow {
    github::Door::Watch watch;
    runtime::Task<void> task;
};

template <class V, class Changed>
DoorFollow follow_door(runtime::Context<V>& cx, DoorTarget target, Changed changed) {
    auto [sender, receiver] = runtime::unbounded_channel<github::Door::Change>();
    DoorFollow follow;
    follow.watch = github::Door::watch([sender, target](const github::Door::Change& change) mutable {
        if (on_target(change.key, target)) (void)sender.send(change);
    });
    follow.task = cx.spawn([receiver = std::move(receiver), changed = std::move(changed)](
                               runtime::WeakEntity<V> weak, runtime::App& app) mutable -> runtime::Task<void> {
        while (auto change = co_await receiver.recv()) {
            if (!weak.update(app, [&](V& view, runtime::Context<V>& vcx) { changed(view, vcx, *change); })) co_return;
        }
    });
    return follow;
}

}  // namespace pulls
