#pragma once

// How the result of slow work on a pull request reaches the UI thread: a
// foreground task of the GitHub view waits for the background task and
// gives its result to a receiver, the view or a chat panel. The view keeps
// the task, so releasing the view cancels both; a receiver released in
// the meantime takes nothing, and nobody is told, since nobody is left to
// show it.

#include <utility>

#include "github_view/inbox.h"
#include "runtime/app.h"

namespace github_view {

// `handler(receiver, result, receiver's context)` runs on the UI thread.
template <class Receiver, class T, class Handler>
void hand_over(GithubView& view, runtime::Context<GithubView>& cx, runtime::WeakEntity<Receiver> receiver,
               runtime::Task<T> job, Handler handler) {
    view.keep_task(cx.app().spawn([receiver = std::move(receiver), job = std::move(job),
                                   handler = std::move(handler)](runtime::App& app) mutable -> runtime::Task<void> {
        T result = co_await std::move(job);
        receiver.update_if_live(
            app, [&](Receiver& to, runtime::Context<Receiver>& rcx) { handler(to, std::move(result), rcx); });
    }));
}

}  // namespace github_view
