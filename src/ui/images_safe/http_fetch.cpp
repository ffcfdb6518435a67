/*
 * Fetches a picture's bytes with one blocking libcurl request and turns each way it can fail into
 * a short message. http_fetch sets the options and runs the transfer, during which libcurl calls
 * on_body for the data that arrives. The two share a Transfer: on_body stores the body there, or
 * sets a flag and stops the request. Once the transfer ends, http_fetch reads those flags before
 * libcurl's own result code, because a stop from on_body looks like a plain write error there.
 */
#include "ui/images_safe/http_fetch.h"

#include <cstring>
#include <memory>

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "platform/curl_library.h"

namespace ui {
namespace {

// State of one request, reached by on_body through the user pointer. The body never grows past the
// limit, and the two flags record why on_body stopped the transfer.
struct Transfer {
    const platform::CurlLibrary* library = nullptr;
    CURL* curl = nullptr;
    std::size_t limit = 0;
    std::string body;
    bool too_large = false;
    bool bad_status = false;
};

// Returning fewer bytes than were offered makes libcurl abort the transfer, so each return of 0
// ends the request.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    long status = 0;
    // The status is known by now because the headers come before the body.
    t.library->easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status > 299) {
        // The body of a failed response is not read.
        t.bad_status = true;
        return 0;
    }
    const std::size_t bytes = size * count;
    // Checked before appending, so a body of exactly the limit is accepted and one more byte is
    // refused. This also covers responses that announce no length.
    if (t.body.size() + bytes > t.limit) {
        t.too_large = true;
        return 0;
    }
    t.body.append(data, bytes);
    return bytes;
}

// Takes the place of libcurl's own socket creation, so it must return an open socket;
// CURL_SOCKET_BAD makes the connection fail. It sees the resolved address, so a host name or a
// redirect that leads elsewhere is refused too.
curl_socket_t loopback_only(void*, curlsocktype, curl_sockaddr* address) {
    if (address->family != AF_INET) return CURL_SOCKET_BAD;
    sockaddr_in in{};
    // Copied into a sockaddr_in rather than read through a cast pointer, which would break the
    // aliasing rules.
    std::memcpy(&in, &address->addr, sizeof in);
    if (ntohl(in.sin_addr.s_addr) != INADDR_LOOPBACK) return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

// Gives fixed texts for the failures a reader can understand; the others use libcurl's detail, or
// its general text for the code when the detail is empty.
std::string failure_text(const platform::CurlLibrary& curl, CURLcode code, const char* detail) {
    switch (code) {
        case CURLE_TOO_MANY_REDIRECTS:
            return "the picture's address redirects too often";
        case CURLE_UNSUPPORTED_PROTOCOL:
            return "pictures are loaded only over https";
        case CURLE_OPERATION_TIMEDOUT:
            return "the picture took too long to load";
        default:
            return detail && *detail ? std::string(detail) : std::string(curl.easy_strerror(code));
    }
}

}  // namespace

// The views point at string literals, so they stay valid after the call. http_fetch asks only for
// statuses outside 200 to 299.
std::string_view http_reason_phrase(long status) {
    switch (status) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 418:
            return "I'm a teapot";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Entity";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 511:
            return "Network Authentication Required";
        default:
            return "<unknown status code>";
    }
}

base::Result<std::string> http_fetch(std::string_view url, const HttpFetchOptions& options) {
    auto opened = platform::curl_library();
    if (!opened) return std::unexpected(picture_error(opened.error().message()));
    const platform::CurlLibrary& curl = **opened;
    // The deleter is the library's own cleanup function, so each return below frees the handle.
    std::unique_ptr<CURL, decltype(curl.easy_cleanup)> handle(curl.easy_init(), curl.easy_cleanup);
    if (!handle) return std::unexpected(picture_error("the request could not be set up"));
    Transfer transfer;
    transfer.library = &curl;
    transfer.curl = handle.get();
    transfer.limit = options.limit;
    char detail[CURL_ERROR_SIZE] = {};
    // A string_view need not end in a null character, which libcurl needs.
    const std::string address(url);
    const char* protocols = options.loopback_http_for_tests ? "http,https" : "https";
    CURL* c = handle.get();
    curl.easy_setopt(c, CURLOPT_URL, address.c_str());
    // libcurl reads numeric options like this one as long, hence the L suffix here and the casts
    // on the timeouts.
    curl.easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects have a protocol list of their own; without this line, an https address could lead
    // on to plain http.
    curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, options.max_redirects);
    // Keeps libcurl from using signals for its timeouts, which would be unsound in a program with
    // several threads.
    curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connect_timeout.count()));
    curl.easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(options.total_timeout.count()));
    // Refuses early when the server announces a larger size; on_body counts the bytes that really
    // arrive.
    curl.easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.limit));
    curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl.easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
    curl.easy_setopt(c, CURLOPT_USERAGENT, options.user_agent.c_str());
    if (options.loopback_http_for_tests) {
        curl.easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, &loopback_only);
        // Turns proxies off, including those set in the environment. Otherwise loopback_only would
        // be judging the proxy's address instead of the server's.
        curl.easy_setopt(c, CURLOPT_NOPROXY, "*");
    }
    const CURLcode code = curl.easy_perform(c);
    long status = 0;
    curl.easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // A failed response with an empty body never reaches on_body, so its status is tested here as
    // well.
    if (transfer.bad_status || (code == CURLE_OK && (status < 200 || status > 299))) {
        return std::unexpected(picture_error(fmt::format("{} {}", status, http_reason_phrase(status))));
    }
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) {
        return std::unexpected(picture_error("the picture is too large"));
    }
    if (code != CURLE_OK) return std::unexpected(picture_error(failure_text(curl, code, detail)));
    // A member is not moved by a plain return, so the move avoids copying the whole body.
    return std::move(transfer.body);
}

}  // namespace ui
