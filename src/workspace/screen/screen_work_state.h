#pragma once

// The background work a workspace screen waits for; dropping the screen
// cancels it. Each kind keeps its newest task in one field.

#include <vector>

#include "runtime/subscription.h"
#include "runtime/task.h"

namespace workspace {

struct ScreenWorkState {
    runtime::Task<void> detection;
    runtime::Task<void> self_review;
    runtime::Task<void> frame_lookup;
    runtime::Task<void> cli_listing;
    // The explanation being prepared; one at a time, further requests
    // meanwhile are dropped.
    runtime::Task<void> explanation;
    bool explaining = false;
    // The events of the why view opened last.
    runtime::Subscription why_subscription;
    // The events of the commit explanation handed in last; a newer one
    // replaces it, so opening commits does not pile up listeners.
    runtime::Subscription commit_explanation_events;
    std::vector<runtime::Subscription> subscriptions;
    // Those of the tools bound to a folder, which go with them when the
    // workspace's folders change.
    std::vector<runtime::Subscription> folder_subscriptions;
};

}  // namespace workspace
