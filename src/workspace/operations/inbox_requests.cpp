/*
 * Forwards an added to-do to refresh_main_inbox and keeps no state.
 */
#include "workspace/operations/inbox_requests.h"

#include "workspace/app/notices.h"

namespace workspace {

void todo_added(runtime::App& app) { refresh_main_inbox(app); }

}  // namespace workspace
