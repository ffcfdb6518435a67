#include "workspace/operations/inbox_requests.h"

namespace workspace {

void todo_added(runtime::App& app) {
    if (const auto* reload = app.try_global<InboxReload>(); reload && reload->main_window) reload->main_window(app);
}

}  // namespace workspace
