/*
 * Fetches https addresses through libcurl, loaded as a table of functions, and hands the body to a
 * sink piece by piece. http_stream sets up one request and a Transfer on its stack, and the
 * callbacks use that to enforce the size limit, pass on sink errors and stop a server that stays
 * silent after connecting. A callback can only tell libcurl to abort, so the real reason is kept
 * in the Transfer and read once the request ends. http_get_limited builds on this to collect a
 * short reply in memory.
 */
#include "workspace/updates/update_http.h"

#include <chrono>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "base/program_version.h"
#include "platform/curl_library.h"

namespace workspace::updates {

std::string user_agent() { return fmt::format("Quillmarch/{}", base::program_version()); }

namespace {

// Used when the settings name no ca_file.
constexpr std::string_view debian_bundle = "/etc/ssl/certs/ca-certificates.crt";
// A long, because easy_setopt is variadic and reads this option as a long.
constexpr long chunk_size = 256 * 1024;

// State of one request, reached by the callbacks through their user pointer. It has to stay in
// place until easy_perform returns.
struct Transfer {
    const ChunkSink* sink = nullptr;
    std::size_t limit = 0;
    std::size_t received = 0;
    bool too_large = false;
    std::optional<base::Error> sink_error;
    bool head_done = false;
    std::optional<std::chrono::steady_clock::time_point> connected_at;
    bool head_timed_out = false;
    std::chrono::seconds head_limit{30};
    const platform::CurlLibrary* library = nullptr;
    CURL* curl = nullptr;
};

// Returning a count other than the one given makes libcurl abort the transfer.
std::size_t on_body(char* data, std::size_t, std::size_t bytes, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    t.head_done = true;
    // Compares with the room left instead of adding, which could overflow. With a limit of 4096
    // and 4000 received, 96 more bytes pass and 97 do not; the piece that goes over never reaches
    // the sink.
    if (bytes > t.limit - std::min(t.limit, t.received)) {
        t.too_large = true;
        return 0;
    }
    t.received += bytes;
    if (auto sunk = (*t.sink)(std::string_view(data, bytes)); !sunk) {
        t.sink_error = std::move(sunk.error());
        return 0;
    }
    return bytes;
}

// The first header line of any reply, even a redirect's, ends the watch for a silent server.
std::size_t on_header(char*, std::size_t, std::size_t bytes, void* user) {
    static_cast<Transfer*>(user)->head_done = true;
    return bytes;
}

// libcurl also calls this while no data moves, which is what lets a silent server be noticed. A
// result other than 0 aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.head_done) return 0;
    const auto now = std::chrono::steady_clock::now();
    // The connect time stays 0 until the connection stands. The wait is counted from the call that
    // first sees it, so slow connecting is not charged to head_limit.
    if (!t.connected_at) {
        curl_off_t connect = 0;
        if (t.library->easy_getinfo(t.curl, CURLINFO_CONNECT_TIME_T, &connect) == CURLE_OK && connect > 0)
            t.connected_at = now;
        return 0;
    }
    if (now - *t.connected_at > t.head_limit) {
        t.head_timed_out = true;
        return 1;
    }
    return 0;
}

}  // namespace

base::Result<void> http_stream(std::string_view url, std::size_t limit, const HttpSettings& settings,
                               const ChunkSink& sink) {
    auto opened = platform::curl_library();
    if (!opened) return std::unexpected(opened.error());
    const platform::CurlLibrary& curl = **opened;
    // Freed with the cleanup function from the same loaded library on every way out.
    std::unique_ptr<CURL, decltype(curl.easy_cleanup)> handle(curl.easy_init(), curl.easy_cleanup);
    if (!handle) return std::unexpected(base::Error("The request could not be set up."));
    Transfer transfer;
    transfer.sink = &sink;
    transfer.limit = limit;
    transfer.library = &curl;
    transfer.curl = handle.get();
    transfer.head_limit = settings.head_limit;
    curl_slist* list = nullptr;
    for (const std::string& header : settings.headers)
        if (curl_slist* longer = curl.slist_append(list, header.c_str())) list = longer;
    std::unique_ptr<curl_slist, decltype(curl.slist_free_all)> headers(list, curl.slist_free_all);
    // curl needs text that ends in a null, which a string_view does not promise.
    const std::string address(url);
    const std::string ca = settings.ca_file.empty() ? std::string(debian_bundle) : settings.ca_file;
    char detail[CURL_ERROR_SIZE] = {};
    CURL* c = handle.get();
    curl.easy_setopt(c, CURLOPT_URL, address.c_str());
    curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    // Applies the same rule to redirect targets, so an https address cannot lead on to plain http.
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Turns a status of 400 or above into an error, so an error page is not passed to the sink as
    // the body.
    curl.easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // Keeps libcurl from using signals for its timeouts, which would be unsound in a program with
    // several threads.
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(settings.connect_limit.count()));
    if (headers) curl.easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl.easy_setopt(c, CURLOPT_BUFFERSIZE, chunk_size);
    curl.easy_setopt(c, CURLOPT_CAINFO, ca.c_str());
    // Switches off any default certificate folder, so the one chosen file alone decides who is
    // trusted.
    curl.easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl.easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);
    // The progress callback is not called at all unless this is 0.
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    const std::string agent = user_agent();
    curl.easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
    // A proxy cannot reach this machine's own addresses.
    curl.easy_setopt(c, CURLOPT_NOPROXY, "127.0.0.1,localhost,::1");
    const CURLcode code = curl.easy_perform(c);
    // The kept reasons come before the curl code, because an abort from a callback also sets a
    // code whose text would hide the cause.
    if (transfer.sink_error) return std::unexpected(std::move(*transfer.sink_error));
    if (transfer.too_large)
        return std::unexpected(base::Error(fmt::format("{}: the reply is longer than {} bytes", address, limit)));
    if (transfer.head_timed_out)
        return std::unexpected(base::Error(fmt::format("{}: the server sent no reply in time", address)));
    if (code != CURLE_OK)
        return std::unexpected(
            base::Error(fmt::format("{}: {}", address, *detail ? std::string(detail) : curl.easy_strerror(code))));
    return {};
}

// The limit also bounds the memory used. On failure the part already received is dropped and only
// the error is returned.
base::Result<std::string> http_get_limited(std::string_view url, std::size_t limit, const HttpSettings& settings) {
    std::string body;
    const ChunkSink keep = [&](std::string_view chunk) -> base::Result<void> {
        body.append(chunk);
        return {};
    };
    if (auto got = http_stream(url, limit, settings, keep); !got) return std::unexpected(std::move(got.error()));
    return body;
}

}  // namespace workspace::updates
