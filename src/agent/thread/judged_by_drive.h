#pragma once

// The approval of a tool call whose paths may lie on several drives: each
// look of its judgement is made where that look's path lies (`PathAnswers`),
// each drive's on its own thread with its own deadline, all at once, and the
// call is judged from their answers. A drive that does not answer by its
// deadline leaves its looks unanswered, which the judgement takes the safe
// way: that call is asked of the user, never waited on, and a second drive
// is never looked at from the first's thread.
//
//   auto judging = agent::judged_by_drive(app, call, marks);
//   PermissionVerdict verdict = co_await std::move(judging);

#include <memory>

#include "agent/notes/auto_approval.h"
#include "runtime/app.h"
#include "runtime/task.h"

namespace agent {

// Foreground: `judge_permission(call, marks)`, its looks made by drive;
// `rounds`, when given, counts the rounds of looks it took.
runtime::Task<PermissionVerdict> judged_by_drive(runtime::App& app, PermissionCall call, ApprovalMarks marks,
                                                 std::shared_ptr<int> rounds = nullptr);

}  // namespace agent
