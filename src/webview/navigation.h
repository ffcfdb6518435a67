#pragma once

// What a web view lets its page reach. A page stays on the origin it was
// opened with; every other top-level address, and every new window, is
// refused and handed to the desktop's browser when it is a web address.

#include <string>
#include <string_view>

#include "runtime/app.h"

namespace webview {

// The URL up to the first '/', '?' or '#' after its "://" (or from its
// start when it has none). Bytes as written: nothing is normalised.
std::string_view origin_of(std::string_view url);

// The origin of `url` after the web engine's own canonical form (host in
// lower case, the scheme's default port dropped), which is how the engine
// later reports the page's addresses: compared byte for byte with them, an
// uncanonical start address would refuse its own pages.
std::string start_origin_of(std::string_view url);

// Whether the page may go to `url` when it started on `start_origin`. A
// refused address is sent into `refused`.
bool on_navigation(std::string_view start_origin, std::string url, runtime::Sender<std::string>& refused);
// A new window is never made; its address is refused like any other.
void on_new_window(std::string url, runtime::Sender<std::string>& refused);

// Whether a refused address is opened in the desktop's browser.
bool opens_outside(std::string_view url);

// Opens the refused addresses of one web view in the desktop's browser, in
// order, until the channel closes.
runtime::Task<void> open_outside_links(runtime::Receiver<std::string> refused, runtime::App& app);

}  // namespace webview
