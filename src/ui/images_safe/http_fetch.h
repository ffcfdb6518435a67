#pragma once

// The GET of a picture over https through libcurl: redirects followed (at
// most ten, each again https), the body read only for a 2xx status and
// never past the size limit, and the whole request bounded in time so that
// a stalled server cannot hold a background worker for good. Blocking: call
// it on the background executor.

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "ui/images_safe/kinds.h"

namespace ui {

struct HttpFetchOptions {
    std::size_t limit = picture_size_limit;
    long max_redirects = 10;
    std::chrono::seconds connect_timeout{20};
    std::chrono::seconds total_timeout{120};
    // The User-Agent header sent.
    std::string user_agent = "Quillmarch";
    // For tests only: plain http to 127.0.0.1, and no other address at all,
    // so that a local test server can stand in for the network.
    bool loopback_http_for_tests = false;
};

// The body of a 2xx response; otherwise an error whose message is the
// status line ("404 Not Found"), "the picture is too large", or the
// request's failure.
base::Result<std::string> http_fetch(std::string_view url, const HttpFetchOptions& options = {});

// How document pictures reach the network; the real one is http_fetch.
using PictureFetch = std::function<base::Result<std::string>(std::string_view url)>;

// The standard reason phrase of a status code, "<unknown status code>" for
// one without.
std::string_view http_reason_phrase(long status);

}  // namespace ui
