/*
 * Passes a drive's answer to the calling thread's current watch, held in a thread-local pointer.
 */
#include "platform/drive_answers.h"

#include <utility>

namespace platform {

namespace {

thread_local DriveAnswerWatch* t_watch = nullptr;

}  // namespace

WatchingDriveAnswers::WatchingDriveAnswers(DriveAnswerWatch& watch) : m_outer(std::exchange(t_watch, &watch)) {}
// Puts the outer watch back, so nested ones must end innermost first, on the thread that made
// them.
WatchingDriveAnswers::~WatchingDriveAnswers() { t_watch = m_outer; }

void drive_answered() {
    if (t_watch) t_watch->answered();
}

}  // namespace platform
