/*
 * Turns DevTools events into console lines and network rows of a PageLog. record_event picks the
 * handler by the event's method name. A request or WebSocket pushes its row when it starts, and
 * later events find that row again by request id, so an event whose id matches no row changes
 * nothing. Small helpers read the payload and turn a missing member into null, an empty string or
 * no value, which lets the handlers fall back to defaults.
 */
#include "browser/record_event.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "browser/credentials.h"

namespace browser::devtools {

namespace {

// The static null outlives the call, so a reference can be returned in both cases and lookups can
// be chained: a missing "stackTrace" makes the "callFrames" lookup inside it null too. A found
// member is a reference into `object`, which must outlive it.
const base::Json& member_or_null(const base::Json& object, std::string_view key) {
    static const base::Json null;
    if (!object.is_object()) return null;
    auto found = object.find(key);
    return found == object.end() ? null : *found;
}

std::string string_or_empty(const base::Json& object, std::string_view key) {
    return base::json_string(object, key).value_or("");
}

// Accepts integers only: 7 gives 7, while -1, 7.0 and a missing member give nothing.
std::optional<std::uint64_t> non_negative(const base::Json& object, std::string_view key) {
    const base::Json& value = member_or_null(object, key);
    if (value.is_number_unsigned()) return value.get<std::uint64_t>();
    if (value.is_number_integer() && value.get<std::int64_t>() >= 0) return value.get<std::uint64_t>();
    return std::nullopt;
}

std::optional<std::uint16_t> status_of(const base::Json& response) {
    std::optional<std::uint64_t> status = non_negative(response, "status");
    if (!status) {
        // DevTools sends the status as a number that may be written as a float.
        const base::Json& value = member_or_null(response, "status");
        // non_negative turns down floats, so 200.0 is picked up here and becomes 200.
        if (value.is_number_float() && value.get<double>() >= 0)
            status = static_cast<std::uint64_t>(value.get<double>());
    }
    if (!status) return std::nullopt;
    return static_cast<std::uint16_t>(*status);
}

// Whole milliseconds, cut and not rounded: 1.9 ms is stored as 1. A `now` earlier than the start
// gives 0 instead of a negative duration.
void set_duration(NetworkEntry& entry, runtime::Instant now) {
    auto elapsed = now - entry.started;
    entry.duration_ms =
        elapsed.count() < 0 ? 0 : std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

// A resource that failed reads as the console writes it, "GET <address> 404
// (Not Found)", since "Failed to load resource" alone says nothing of which.
std::optional<std::string> failed_resource_text(PageLog& log, const base::Json& entry, const std::string& url) {
    // Nothing is returned unless the entry comes from the network and its request is in the log
    // with a status or an error; the caller then keeps the entry's own text. A status wins over an
    // error when the row has both.
    if (base::json_string(entry, "source") != "network") return std::nullopt;
    const NetworkEntry* request = log.find_request(string_or_empty(entry, "networkRequestId"));
    if (!request) return std::nullopt;
    if (request->status)
        return fmt::format("{} {} {} ({})", request->method, url, *request->status, request->status_text);
    if (request->error) return fmt::format("{} {} {}", request->method, url, *request->error);
    return std::nullopt;
}

bool log_entry_added(PageLog& log, const base::Json& params) {
    const base::Json& entry = member_or_null(params, "entry");
    std::optional<std::string> location;
    std::string text = string_or_empty(entry, "text");
    if (std::string url = shown_url(string_or_empty(entry, "url")); !url.empty()) {
        // An entry without a line is of the resource as a whole: its first
        // line, as the console names it.
        std::optional<std::uint64_t> line = non_negative(entry, "lineNumber");
        // DevTools counts lines from 0, so 41 is shown as 42 and a missing line as 1.
        location = fmt::format("{}:{}", url, line.value_or(0) + 1);
        if (std::optional<std::string> failed = failed_resource_text(log, entry, url)) text = std::move(*failed);
    }
    std::optional<std::string> level = base::json_string(entry, "level");
    log.push_console(level_from_name(level.value_or("info")), std::move(text), std::move(location), std::nullopt);
    return true;
}

bool console_api_called(PageLog& log, const base::Json& params) {
    std::optional<std::string> type = base::json_string(params, "type");
    std::string text = console_arguments_text(member_or_null(params, "args"));
    // An assertion without arguments still gets a readable line: "Assertion failed:
    // console.assert".
    if (type == "assert") text = "Assertion failed: " + (text.empty() ? std::string("console.assert") : text);
    std::optional<std::string> location;
    const base::Json& frames = member_or_null(member_or_null(params, "stackTrace"), "callFrames");
    // The innermost frame comes first in a DevTools stack, so the location is where the console
    // was called.
    if (frames.is_array() && !frames.empty()) location = console_location(frames.front());
    log.push_console(level_from_name(type.value_or("log")), std::move(text), std::move(location), std::nullopt);
    return true;
}

// The error's description holds the message and often a printed stack behind it. The message part
// becomes the line's text; the stack comes from the event's own frames when they give any lines,
// and from the description otherwise.
bool exception_thrown(PageLog& log, const base::Json& params) {
    const base::Json& details = member_or_null(params, "exceptionDetails");
    const base::Json& exception = member_or_null(details, "exception");
    const std::string uncaught = base::json_string(details, "text").value_or("Uncaught exception");
    std::string source = base::json_string(exception, "description").value_or(uncaught);
    // A thrown value that is no Error reads as the console shows it after
    // "Uncaught": a string as itself, an object as its preview.
    const std::optional<std::string> kind = base::json_string(exception, "type");
    // `kind` is empty when the event carries no exception object; `source` then stays the plain
    // "text" of the details.
    const bool error = kind == "object" && base::json_string(exception, "subtype") == "error";
    if (kind && !error) {
        // Throwing the string "x" gives "Uncaught x".
        source = uncaught + " " + remote_object_text(exception);
    } else if (error && uncaught.starts_with("Uncaught (in promise)")) {
        // An error's description does not say that it came from a promise, so the mark is put
        // back: "Error: x" becomes "Uncaught (in promise) Error: x". Other errors keep their
        // description as it is.
        source = "Uncaught (in promise) " + source;
    }
    // Cutting at the first frame and not at the first line break keeps a message of several lines
    // whole. Without a frame `mark` is npos and substr takes everything.
    constexpr std::string_view frame_mark = "\n    at ";
    std::size_t mark = source.find(frame_mark);
    std::string text = source.substr(0, mark);

    std::optional<std::string> stack;
    const base::Json& frames = member_or_null(member_or_null(details, "stackTrace"), "callFrames");
    if (frames.is_array()) {
        std::string lines;
        std::size_t used = 0;
        for (const base::Json& frame : frames) {
            // Looks at twelve frames at most; one that stack_line gives no text for still counts.
            if (used++ == 12) break;
            if (auto line = stack_line(frame)) {
                if (!lines.empty()) lines += '\n';
                lines += *line;
            }
        }
        if (!lines.empty()) stack = std::move(lines);
    }
    // A found mark starts with a line break, so the search below is sure to find one.
    if (!stack && mark != std::string::npos) {
        std::string rest = source.substr(source.find('\n') + 1);
        std::size_t first = rest.find_first_not_of(" \t\r\n");
        std::size_t last = rest.find_last_not_of(" \t\r\n");
        stack = first == std::string::npos ? std::string() : rest.substr(first, last - first + 1);
    }
    std::optional<std::string> location;
    if (std::string url = shown_url(string_or_empty(details, "url")); !url.empty()) {
        // Line and column both count from 0 in the event and from 1 in the log.
        location = fmt::format("{}:{}:{}", url, non_negative(details, "lineNumber").value_or(0) + 1,
                               non_negative(details, "columnNumber").value_or(0) + 1);
    }
    log.push_console(ConsoleLevel::Error, std::move(text), std::move(location), std::move(stack));
    return true;
}

bool request_will_be_sent(PageLog& log, const base::Json& params, runtime::Instant now) {
    const base::Json& request = member_or_null(params, "request");
    std::string url = shown_url(string_or_empty(request, "url"));
    // Inline data is never given a row, so the later events of such a request find none and are
    // dropped.
    if (url.starts_with("data:")) return false;
    std::string request_id = string_or_empty(params, "requestId");
    // DevTools keeps one request id through a chain of redirects and reports each hop's response
    // with the request that follows it. The old row must be completed and renamed before the new
    // one is pushed: "42" becomes "42:redirect", and later events for "42" then reach the new row.
    if (auto redirect = params.find("redirectResponse"); redirect != params.end()) {
        if (NetworkEntry* hop = log.find_request(request_id)) {
            hop->status = status_of(*redirect);
            hop->status_text = string_or_empty(*redirect, "statusText");
            hop->request_id = fmt::format("{}:redirect", request_id);
        }
    }
    NetworkEntry entry;
    entry.request_id = std::move(request_id);
    entry.method = base::json_string(request, "method").value_or("GET");
    entry.url = std::move(url);
    entry.kind = string_or_empty(params, "type");
    entry.request_headers = shown_headers(base::json_member(request, "headers"));
    if (auto post = base::json_string(request, "postData")) entry.post_data = shown_post_data(*post);
    entry.started = now;
    log.push_request(std::move(entry));
    return true;
}

// A WebSocket is a row of its own, from its handshake to its close, as the
// browser's own network panel lists it.
bool web_socket_event(PageLog& log, std::string_view method, const base::Json& params, runtime::Instant now) {
    const std::string request_id = string_or_empty(params, "requestId");
    if (method == "Network.webSocketCreated") {
        NetworkEntry entry;
        entry.request_id = request_id;
        entry.url = shown_url(string_or_empty(params, "url"));
        entry.kind = "WebSocket";
        entry.started = now;
        log.push_request(std::move(entry));
        return true;
    }
    NetworkEntry* entry = log.find_request(request_id);
    if (!entry) return false;
    if (method == "Network.webSocketWillSendHandshakeRequest") {
        entry->request_headers = shown_headers(base::json_member(member_or_null(params, "request"), "headers"));
    } else if (method == "Network.webSocketHandshakeResponseReceived") {
        const base::Json& response = member_or_null(params, "response");
        entry->status = status_of(response);
        entry->status_text = string_or_empty(response, "statusText");
        entry->response_headers = shown_headers(base::json_member(response, "headers"));
    } else if (method == "Network.webSocketFrameError") {
        entry->error = base::json_string(params, "errorMessage").value_or("failed");
    } else if (method == "Network.webSocketClosed") {
        set_duration(*entry, now);
    } else {
        return false;
    }
    return true;
}

// The agent world tells a settled password a person typed; the log masks it.
bool typed_secret_told(PageLog& log, const base::Json& params) {
    // Other bindings raise the same event, so the name decides. The payload is a string that holds
    // JSON itself and is parsed a second time; it must be an object with a string "value".
    if (base::json_string(params, "name") != typed_secret_binding) return false;
    base::Result<base::Json> told = base::parse_json(base::json_string(params, "payload").value_or(""));
    if (!told || !told->is_object()) return false;
    const std::optional<std::string> value = base::json_string(*told, "value");
    if (!value) return false;
    log.hide_typed_secret(*value);
    return true;
}

}  // namespace

bool record_event(PageLog& log, std::string_view method, const base::Json& params, runtime::Instant now) {
    // The handlers that need an object as params are guarded here; the others read params through
    // helpers that accept anything.
    if (method == "Runtime.bindingCalled") return params.is_object() && typed_secret_told(log, params);
    if (method.starts_with("Network.webSocket"))
        return params.is_object() && web_socket_event(log, method, params, now);
    if (method == "Log.entryAdded") return log_entry_added(log, params);
    if (method == "Runtime.consoleAPICalled") return console_api_called(log, params);
    if (method == "Runtime.exceptionThrown") return exception_thrown(log, params);
    if (method == "Network.requestWillBeSent") return params.is_object() && request_will_be_sent(log, params, now);
    if (method != "Network.responseReceived" && method != "Network.responseReceivedExtraInfo" &&
        method != "Network.loadingFinished" && method != "Network.loadingFailed")
        return false;
    // The four remaining events all update an existing row, so they share one lookup.
    NetworkEntry* entry = log.find_request(string_or_empty(params, "requestId"));
    if (!entry) return false;
    if (method == "Network.responseReceivedExtraInfo") {
        // The status on the wire, before or after the response event: only a
        // revalidation differs from what that event says.
        const base::Json& code = member_or_null(params, "statusCode");
        if (!code.is_number() || code.get<double>() != 304) return false;
        // The flag makes the order of the two events irrelevant: a 200 that came earlier is
        // overwritten here, and one that comes later is skipped below.
        entry->not_modified = true;
        entry->status = 304;
        entry->status_text = "Not Modified";
    } else if (method == "Network.responseReceived") {
        const base::Json& response = member_or_null(params, "response");
        if (!entry->not_modified) {
            entry->status = status_of(response);
            entry->status_text = string_or_empty(response, "statusText");
        }
        // Type and headers are taken from the response even when the row keeps its 304.
        entry->mime_type = string_or_empty(response, "mimeType");
        entry->response_headers = shown_headers(base::json_member(response, "headers"));
    } else if (method == "Network.loadingFinished") {
        const base::Json& size = member_or_null(params, "encodedDataLength");
        if (size.is_number()) {
            double bytes = size.get<double>();
            // Converting a double outside the target's range is undefined, so NaN and negatives
            // become 0 and huge values the maximum. That maximum rounds up to 2^64 as a double,
            // hence >= and not >.
            entry->size = bytes <= 0 || std::isnan(bytes) ? 0
                          : bytes >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())
                              ? std::numeric_limits<std::uint64_t>::max()
                              : static_cast<std::uint64_t>(bytes);
        } else {
            entry->size.reset();
        }
        set_duration(*entry, now);
    } else {
        // Cancellation is checked first, so a canceled request reads "canceled" whatever error
        // text comes with it.
        const base::Json& canceled = member_or_null(params, "canceled");
        if (canceled.is_boolean() && canceled.get<bool>()) {
            entry->error = "canceled";
        } else if (auto text = base::json_string(params, "errorText")) {
            entry->error = std::move(*text);
        } else {
            entry->error = "failed";
        }
        set_duration(*entry, now);
    }
    return true;
}

}  // namespace browser::devtools
