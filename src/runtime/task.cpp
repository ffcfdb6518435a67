/*
 * Drives a coroutine task from its start through its resumptions to one end: finished, failed or
 * cancelled. Each end moves the status out of Pending, which resume() checks, so a job still
 * queued for an ended task does nothing. Jobs posted to the queue hold weak pointers and don't
 * keep the task alive. Frames are destroyed through destroy_frame(), and not while they are
 * running.
 */
#include "runtime/task.h"

#include <exception>

#include "base/log.h"
#include "runtime/queue.h"

namespace runtime::detail {

TaskCoreBase::~TaskCoreBase() = default;

void TaskCoreBase::start(const std::shared_ptr<ForegroundQueue>& queue, bool now) {
    if (started) return;
    started = true;
    executor = queue;
    if (!frame) return;
    if (!QM_ASSERT(queue != nullptr)) {
        cancel();
        return;
    }
    // destroy_frame() undoes this with remove_live().
    queue->add_live(this);
    if (now) {
        resume();
    } else {
        queue->post([weak = weak_from_this()] {
            if (auto core = weak.lock()) core->resume();
        });
    }
}

void TaskCoreBase::resume() {
    if (!frame || status != TaskStatus::Pending || running) return;
    // Destroying the frame releases the promise's reference to this core.
    auto keep = shared_from_this();
    running = true;
    frame.resume();
    running = false;
    // Set by cancel() when the coroutine was cancelled from inside its own run. It may have gone
    // on to co_return a value after that, so the result is discarded again here.
    if (destroy_after_resume) {
        destroy_frame();
        discard_result();
        // Cancelled while it ran, then threw: nobody is left to receive it.
        if (error) log_escaped_exception(std::exchange(error, {}), describe());
        return;
    }
    if (frame.done()) {
        destroy_frame();
        // The error is tested first: a local's destructor can throw after co_return has already
        // stored a value.
        if (error) {
            fail(error);
        } else {
            finish();
        }
    }
}

void TaskCoreBase::cancel() {
    if (status != TaskStatus::Pending) {
        discard_result();
        return;
    }
    // Set before anything else runs: stop() and the destructors in the frame may call cancel()
    // again, which then only discards the result.
    status = TaskStatus::Cancelled;
    auto keep = shared_from_this();
    if (on_cancel) {
        auto stop = std::move(on_cancel);
        on_cancel = nullptr;
        stop();
    }
    if (frame) {
        if (running) {
            destroy_after_resume = true;
        } else {
            destroy_frame();
        }
    }
    discard_result();
    // The waiters end on a later turn of the queue rather than inside
    // whatever destructor chain cancelled this task.
    auto ended = std::move(waiters);
    waiters.clear();
    // If C awaits B and B awaits A, cancelling A posts B's cancel, which in turn posts C's.
    for (auto& weak : ended) {
        auto waiter = weak.lock();
        if (!waiter) continue;
        if (waiter->executor) {
            waiter->executor->post([weak] {
                if (auto w = weak.lock()) w->cancel();
            });
        } else {
            waiter->cancel();
        }
    }
}

void TaskCoreBase::abandon() {
    cancel();
    if (frame && !running) destroy_frame();
}

void TaskCoreBase::finish() {
    status = TaskStatus::Ready;
    auto woken = std::move(waiters);
    waiters.clear();
    for (auto& weak : woken) {
        if (auto waiter = weak.lock()) waiter->wake();
    }
}

void TaskCoreBase::fail(std::exception_ptr escaped) {
    if (status != TaskStatus::Pending) {
        // Cancelled meanwhile: its owner let go, so the log is all that is left.
        log_escaped_exception(escaped, describe());
        return;
    }
    status = TaskStatus::Failed;
    error = std::move(escaped);
    discard_result();
    auto woken = std::move(waiters);
    waiters.clear();
    bool received = false;
    for (auto& weak : woken) {
        if (auto waiter = weak.lock()) {
            waiter->wake();
            received = true;
        }
    }
    if (!received) log_escaped_exception(error, describe());
}

std::string TaskCoreBase::describe() const {
    if (!*origin.file_name()) return kind;
    return fmt::format("{} started at {}", kind, describe_origin(origin));
}

void TaskCoreBase::add_waiter(const std::shared_ptr<TaskCoreBase>& waiter) { waiters.push_back(waiter); }

// Called when an awaiter is destroyed while still waiting; expired entries go in the same pass.
void TaskCoreBase::remove_waiter(const TaskCoreBase* waiter) {
    std::erase_if(waiters, [waiter](const std::weak_ptr<TaskCoreBase>& weak) {
        auto locked = weak.lock();
        return !locked || locked.get() == waiter;
    });
}

void TaskCoreBase::wake() {
    if (!executor) return;
    executor->post([weak = weak_from_this()] {
        if (auto core = weak.lock()) core->resume();
    });
}

void TaskCoreBase::destroy_frame() {
    // The member is emptied first, so code reached from the frame's destructors finds no frame to
    // resume or destroy a second time.
    auto dying = std::exchange(frame, {});
    if (executor) executor->remove_live(this);
    dying.destroy();
    keep_alive.reset();
}

void PromiseBase::unhandled_exception() noexcept { m_core->error = std::current_exception(); }

}  // namespace runtime::detail
