#pragma once

// The updater's HTTP client: one new libcurl agent per request, https only,
// redirects followed (at most ten), an error status counted as a failure,
// 20 s to connect and 30 s more for the reply's head, and no limit on how
// long a body may take. Blocking: call it on the background executor.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace workspace::updates {

// The log target of the self-update.
inline constexpr const char* log_target = "qm_workspace::updates";

// "Quillmarch/<the program's version>".
[[nodiscard]] std::string user_agent();

struct HttpSettings {
    // Certificates to trust; Debian's bundle when empty. Only tests give one.
    std::string ca_file;
    std::chrono::seconds connect_limit{20};
    // After the connection stands, how long the reply's head may take.
    std::chrono::seconds head_limit{30};
    // Sent after the User-Agent, as "Name: value".
    std::vector<std::string> headers;
};

// The whole body, failing when it is longer than `limit` bytes.
[[nodiscard]] base::Result<std::string> http_get_limited(std::string_view url, std::size_t limit,
                                                         const HttpSettings& settings);

// The body in chunks of at most 256 KiB as they arrive; a chunk handler's
// error ends the transfer with that error. A body past `limit` fails.
using ChunkSink = std::function<base::Result<void>(std::string_view chunk)>;
[[nodiscard]] base::Result<void> http_stream(std::string_view url, std::size_t limit, const HttpSettings& settings,
                                             const ChunkSink& sink);

}  // namespace workspace::updates
