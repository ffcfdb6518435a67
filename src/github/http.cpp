/*
 * Runs single blocking HTTP exchanges over libcurl and keeps the handles, with their open
 * connections, for later ones. An exchange checks the request's text, takes an idle handle for the
 * same scheme and host or makes one, sets its options, runs the transfer and puts the handle back
 * if a reply came. Meanwhile libcurl feeds the reply to two callbacks, which fill a record on the
 * exchange's stack. The pool of idle handles is shared between threads; its lock is released
 * during the transfer, so exchanges can run side by side.
 */
#include "github/http.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "base/program_version.h"
#include "base/text.h"
#include "github/urls.h"
#include "platform/curl_library.h"

namespace github {
namespace {

constexpr const char* debian_ca_bundle = "/etc/ssl/certs/ca-certificates.crt";

// A handle exists only once the library has opened.
void end_handle(CURL* handle) {
    if (auto curl = platform::curl_library()) (*curl)->easy_cleanup(handle);
}

bool is_header_text(std::string_view value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte == '\t' || (byte >= 0x20 && byte <= 0x7E);
    });
}

// Looser than `is_header_text`: bytes from 0x80 up pass, so UTF-8 in a request header is not
// refused, while CR, LF, NUL and DEL are. The cast matters where char is signed, as such bytes
// would otherwise compare below 0x20.
bool has_control_byte(std::string_view value) {
    return std::any_of(value.begin(), value.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return (byte < 0x20 && byte != '\t') || byte == 0x7F;
    });
}

// Where a handle's kept connection leads: scheme, host and port.
std::string pool_key(std::string_view url) {
    const auto scheme = url.find("://");
    return fmt::format("{}://{}", scheme == std::string_view::npos ? "" : url.substr(0, scheme), url_host(url));
}

struct Transfer {
    HttpReply reply;
    std::size_t limit = 0;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // A chunk is taken whole or not at all. With a limit of 10 and 8 bytes held, 2 more fit
    // exactly; 3 more set `too_large` and add nothing. Returning 0 makes libcurl stop with
    // CURLE_WRITE_ERROR, which `exchange` tells from a real failure by that flag.
    if (t.reply.body.size() + bytes > t.limit) {
        t.reply.too_large = true;
        return 0;
    }
    t.reply.body.append(data, bytes);
    return bytes;
}

// libcurl calls this once for each header line, the status line and the closing blank line
// included. Every path returns the full count, since any other number would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    while (line.ends_with('\n') || line.ends_with('\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new head (after a 1xx reply): only the last one counts.
        t.reply.headers.clear();
        t.reply.reason.clear();
        // "HTTP/1.1 500 Internal Server Error": the words after the code.
        const auto code = line.find(' ');
        // In the example the spaces stand at 8 and 12, so the reason starts at 13. "HTTP/2 200"
        // has no second space and leaves the reason empty.
        const auto words = code == std::string_view::npos ? code : line.find(' ', code + 1);
        if (words != std::string_view::npos && is_header_text(line.substr(words + 1)))
            t.reply.reason = std::string(base::trim_unicode_space(line.substr(words + 1)));
        return bytes;
    }
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) return bytes;
    std::string name = base::ascii_lower(line.substr(0, colon));
    std::string_view value = line.substr(colon + 1);
    while (value.starts_with(' ') || value.starts_with('\t')) value.remove_prefix(1);
    while (value.ends_with(' ') || value.ends_with('\t')) value.remove_suffix(1);
    t.reply.headers.emplace_back(std::move(name), std::string(value));
    return bytes;
}

// libcurl does not copy the list, so this must outlive `easy_perform`; the destructor frees it on
// every way out of the exchange.
struct HeaderList {
    const platform::CurlLibrary& curl;
    curl_slist* list = nullptr;
    ~HeaderList() { curl.slist_free_all(list); }
    void add(const std::string& line) { list = curl.slist_append(list, line.c_str()); }
};

}  // namespace

std::string user_agent() { return fmt::format("Quillmarch/{}", base::program_version()); }

// The first header of that name decides: if its value is not printable ASCII the answer is none,
// even when a later one would read well. The view points into this reply and must not outlive it.
std::optional<std::string_view> HttpReply::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (!base::ascii_iequals(key, name)) continue;
        if (!is_header_text(value)) return std::nullopt;
        return std::string_view(value);
    }
    return std::nullopt;
}

// `count` is the sum of all the deques' sizes, so every push and pop must change it too. Handles
// are returned at the back, which keeps each deque ordered with its oldest at the front.
struct HttpAgent::Pool {
    struct Idle {
        CURL* handle;
        std::chrono::steady_clock::time_point since;
    };
    mutable std::mutex lock;
    std::map<std::string, std::deque<Idle>> idle;
    std::size_t count = 0;

    ~Pool() {
        for (auto& [key, handles] : idle)
            for (auto& h : handles) end_handle(h.handle);
    }

    // The caller holds the lock. As the front is the oldest, the scan of a deque stops at the
    // first handle young enough: with a lifetime of 60 s, ages 90, 60 and 10 lose the first two.
    void drop_expired(std::chrono::steady_clock::time_point now, std::chrono::seconds lifetime) {
        for (auto it = idle.begin(); it != idle.end();) {
            auto& handles = it->second;
            while (!handles.empty() && now - handles.front().since >= lifetime) {
                end_handle(handles.front().handle);
                handles.pop_front();
                --count;
            }
            it = handles.empty() ? idle.erase(it) : std::next(it);
        }
    }
};

// libcurl is started with the first exchange, not with the agent: its start
// sets up the TLS library, which maps and runs much of that library's code,
// and most folders have no GitHub remote to ask about.
HttpAgent::HttpAgent(HttpAgentOptions options) : m_options(std::move(options)), m_pool(std::make_unique<Pool>()) {}

HttpAgent::~HttpAgent() = default;

std::size_t HttpAgent::idle_handles() const {
    std::lock_guard guard(m_pool->lock);
    return m_pool->count;
}

// An error means that no complete reply came. Any HTTP status is a value, and so is a reply over
// the limit, which carries `too_large` and the part of the body that fitted.
base::Result<HttpReply> HttpAgent::exchange(const HttpRequest& request) const {
    // libcurl would send a value with CR LF as it stands, starting a header
    // of the value's choosing.
    for (const auto& [name, value] : request.headers)
        if (has_control_byte(name) || has_control_byte(value))
            return base::fail("a header value holds a control character, so nothing was sent");
    if (std::any_of(request.url.begin(), request.url.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }))
        return base::fail("the address holds a blank or a control character, so nothing was sent");

    auto opened = platform::curl_library();
    if (!opened) return std::unexpected(opened.error());
    const platform::CurlLibrary& curl = **opened;
    const std::string key = pool_key(request.url);
    CURL* handle = nullptr;
    {
        std::lock_guard guard(m_pool->lock);
        m_pool->drop_expired(std::chrono::steady_clock::now(), m_options.idle_lifetime);
        if (auto found = m_pool->idle.find(key); found != m_pool->idle.end() && !found->second.empty()) {
            // The newest handle is taken, as its connection is the likeliest to be still open. Out
            // of the pool it belongs to this call alone; an easy handle must not serve two threads
            // at once.
            handle = found->second.back().handle;
            found->second.pop_back();
            --m_pool->count;
            if (found->second.empty()) m_pool->idle.erase(found);
        }
    }
    if (handle) {
        // The reset clears the options of the last exchange, such as a custom method, but keeps
        // the live connection, which is what the pool is for.
        curl.easy_reset(handle);
    } else {
        handle = curl.easy_init();
        if (!handle) return base::fail("libcurl could not start a transfer");
    }

    Transfer transfer;
    transfer.limit = request.body_limit;
    HeaderList headers{curl};
    for (const auto& [name, value] : request.headers) headers.add(name + ": " + value);
    // No "Expect: 100-continue" wait before a body.
    headers.add("Expect:");
    char failure[CURL_ERROR_SIZE] = {};

    curl.easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect comes back as the reply, so the client can check the new address before anything
    // is sent there.
    curl.easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    // Without this libcurl may use signals for timeouts, which act on the whole process and do not
    // suit a program with threads.
    curl.easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(m_options.exchange_limit.count()));
    curl.easy_setopt(handle, CURLOPT_MAXCONNECTS, 1L);
    curl.easy_setopt(handle, CURLOPT_MAXAGE_CONN, static_cast<long>(m_options.idle_lifetime.count()));
    curl.easy_setopt(handle, CURLOPT_CAINFO, m_options.ca_file.empty() ? debian_ca_bundle : m_options.ca_file.c_str());
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The peer check alone would accept a valid certificate issued for another host; 2 also
    // requires the name to match.
    curl.easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    // Curl keeps its own copy of the text.
    curl.easy_setopt(handle, CURLOPT_USERAGENT, user_agent().c_str());
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, headers.list);
    curl.easy_setopt(handle, CURLOPT_WRITEFUNCTION, on_body);
    curl.easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_HEADERFUNCTION, on_header);
    curl.easy_setopt(handle, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, failure);

    if (request.method == "GET") {
        curl.easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "DELETE") {
        curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        // libcurl reads the body while it sends: it stays in the request.
        const std::string_view body = request.body ? std::string_view(*request.body) : std::string_view("");
        // PUT and PATCH are set up as a POST too, with only the method word replaced below. The
        // explicit size lets a body hold NUL bytes, and an absent body becomes "" because a null
        // pointer would make libcurl ask its read callback for data.
        curl.easy_setopt(handle, CURLOPT_POST, 1L);
        curl.easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl.easy_setopt(handle, CURLOPT_POSTFIELDS, body.data());
        if (request.method != "POST") curl.easy_setopt(handle, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    // libcurl sends a request again by itself when a reused connection dies
    // before the reply begins, which for a write GitHub stored already
    // stores it twice: a write opens a connection of its own, whose loss is
    // told as an outcome not known.
    if (request.method != "GET") curl.easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);

    const CURLcode code = curl.easy_perform(handle);
    long status = 0;
    curl.easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    // The handle keeps no pointer into this call once it is back in the pool.
    curl.easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    curl.easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);

    // A transfer cut off by `on_body` still counts as replied, since its status and headers are
    // in. A timeout halfway through the body does not.
    const bool replied = code == CURLE_OK || (code == CURLE_WRITE_ERROR && transfer.reply.too_large);
    if (!replied) {
        curl.easy_cleanup(handle);
        // The buffer was zeroed, so an empty first byte means libcurl left no detailed message and
        // the general text for the code is used.
        return base::fail(failure[0] ? std::string(failure) : std::string(curl.easy_strerror(code)));
    }
    transfer.reply.status = static_cast<std::uint16_t>(status);

    {
        std::lock_guard guard(m_pool->lock);
        auto& handles = m_pool->idle[key];
        handles.push_back({handle, std::chrono::steady_clock::now()});
        ++m_pool->count;
        // One removal is enough, as each return adds a single handle and trims at once.
        if (handles.size() > m_options.idle_per_host) {
            curl.easy_cleanup(handles.front().handle);
            handles.pop_front();
            --m_pool->count;
        }
        // Each front is the oldest of its key, so comparing the fronts finds the oldest of all. A
        // count above zero means some deque is not empty, so `oldest` is found. The emptiness test
        // is needed because the trim above can leave an empty deque when `idle_per_host` is 0.
        while (m_pool->count > m_options.idle_in_all) {
            auto oldest = m_pool->idle.end();
            for (auto it = m_pool->idle.begin(); it != m_pool->idle.end(); ++it)
                if (!it->second.empty() &&
                    (oldest == m_pool->idle.end() || it->second.front().since < oldest->second.front().since))
                    oldest = it;
            curl.easy_cleanup(oldest->second.front().handle);
            oldest->second.pop_front();
            --m_pool->count;
            if (oldest->second.empty()) m_pool->idle.erase(oldest);
        }
    }
    return std::move(transfer.reply);
}

std::shared_ptr<HttpAgent> shared_agent() {
    // The static is built once, even when threads race to the first call, so callers share one
    // pool of connections.
    static const std::shared_ptr<HttpAgent> agent = std::make_shared<HttpAgent>();
    return agent;
}

}  // namespace github
