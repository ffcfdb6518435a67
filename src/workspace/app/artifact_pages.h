#pragma once

// An artifact's page in its workspace's built-in browser, and the picture
// the browser takes of it once it has drawn.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "runtime/app.h"

namespace workspace {

// How long a page is given to draw before it is pictured: after the
// browser went to it, and when it showed the page already (whose last
// change may still be on its way).
inline constexpr std::chrono::milliseconds draw_after_load{600};
inline constexpr std::chrono::milliseconds draw_when_shown{1500};

// Whether a browser at `current` shows the page at `address`: the same
// address but for its fragment. A prefix would take the read-only preview
// "…/?preview=1" for the page "…/" itself.
bool shows_address(std::string_view current, std::string_view address);

// The PNG of the page in the workspace's browser: when `shown` is false the
// browser goes to the address first; then the page gets its time to draw.
runtime::Task<base::Result<std::string>> picture_in_browser(std::int64_t workspace_id, std::string address, bool shown,
                                                            runtime::App& app);

// Brings the workspace's browser forward, leaves a page it shows where it
// is, else has it go there, and answers the picture of the page.
runtime::Task<base::Result<std::string>> show_in_browser(std::int64_t workspace_id, std::string address,
                                                         runtime::App& app);

}  // namespace workspace
