#pragma once

// The one collector of a page's console and network events.

#include <string_view>

#include "base/json.h"
#include "browser/page_log.h"
#include "runtime/clock.h"

namespace browser::devtools {

// Records one DevTools event in the log; true when the event was one of the
// log's (console, exception or network) and something was recorded or updated.
bool record_event(PageLog& log, std::string_view method, const base::Json& params, runtime::Instant now);

}  // namespace browser::devtools
