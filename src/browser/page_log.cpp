/*
 * Keeps a page's console messages and network requests in two bounded queues, masks typed
 * passwords in them, and renders DevTools objects as text the way a browser console would. A
 * console line is usually built by the free functions first, arguments through
 * console_arguments_text and frames through console_location or stack_line, and then enters
 * through push_console, which masks before it caps. Requests enter through push_request and can be
 * looked up by id afterwards. Both queues draw on next_seq, so a number noted earlier lets
 * log_notes tell new entries from old ones. A newly typed secret is applied backwards as well, by
 * rewriting the entries already held.
 */
#include "browser/page_log.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/utf8.h"
#include "browser/credentials.h"

namespace browser {

std::string_view level_name(ConsoleLevel level) {
    switch (level) {
        case ConsoleLevel::Debug:
            return "debug";
        case ConsoleLevel::Info:
            return "info";
        case ConsoleLevel::Warn:
            return "warn";
        case ConsoleLevel::Error:
            return "error";
    }
    // Reached only by a value outside the enumerators, which a cast can produce; it reads as info,
    // the same default level_from_name uses.
    return "info";
}

// Several console method names fold into one level. A name that matches nothing, such as "log" or
// an empty one, becomes Info, so the mapping can't fail.
ConsoleLevel level_from_name(std::string_view name) {
    if (name == "debug" || name == "trace" || name == "verbose") return ConsoleLevel::Debug;
    if (name == "warn" || name == "warning") return ConsoleLevel::Warn;
    if (name == "error" || name == "assert") return ConsoleLevel::Error;
    return ConsoleLevel::Info;
}

// The limit counts bytes and applies to the kept part alone, so the result is longer than the
// limit by the note. A plain ASCII text of 20000 bytes keeps 16384 and ends in "(3616 bytes
// more)"; if a multi-byte character straddles the limit, fewer are kept and the count grows to
// match.
std::string cap_text(std::string text) {
    if (text.size() <= console_text_limit) return text;
    // A view into text, so text must stay unchanged until the format call below has copied from
    // it.
    std::string_view kept = cut_at_boundary(text, console_text_limit);
    std::string out = fmt::format("{} \u2026 ({} bytes more)", kept, text.size() - kept.size());
    return out;
}

// Masking runs before capping, on the whole text: a secret lying across the cut would otherwise
// leave its first half in the kept part, where no form matches it any more. The location is masked
// but not capped.
void PageLog::push_console(ConsoleLevel level, std::string text, std::optional<std::string> location,
                           std::optional<std::string> stack) {
    // Dropping before adding keeps the queue at page_log_limit entries at most. The dropped
    // entry's number is not used again.
    if (console.size() >= page_log_limit) console.pop_front();
    // Every road into the console passes here: an Error's stack or a
    // logged address shows no password wherever the line goes next.
    ConsoleEntry entry{
        .text = cap_text(without_typed_secrets(hide_address_passwords(text))),
        .location = location ? std::optional(without_typed_secrets(hide_address_passwords(*location))) : std::nullopt,
        .stack = stack ? std::optional<std::string>(cap_text(without_typed_secrets(hide_address_passwords(*stack))))
                       : std::nullopt,
        .seq = next_seq++,
        .level = level};
    console.push_back(std::move(entry));
}

// The marker is an ordinary Info entry, so it takes a number and a place in the queue like any
// message, and console_lines with errors_only leaves it out.
void PageLog::push_navigation(std::string_view url) {
    push_console(ConsoleLevel::Info, fmt::format("\u2014 Navigated to {} \u2014", shown_url(url)), std::nullopt,
                 std::nullopt);
}

// The reference stays valid while later requests are added, since a deque's push_back and
// pop_front leave the other elements where they are. It dangles once this entry is itself dropped
// from the front or clear() runs.
NetworkEntry& PageLog::push_request(NetworkEntry entry) {
    if (network.size() >= page_log_limit) network.pop_front();
    entry.url = without_typed_secrets(std::move(entry.url));
    if (entry.post_data) entry.post_data = without_typed_secrets(std::move(*entry.post_data));
    for (auto& header : entry.request_headers) header.second = without_typed_secrets(std::move(header.second));
    // Any number the caller set is overwritten, so the order within the queue and against the
    // console holds.
    entry.seq = next_seq++;
    network.push_back(std::move(entry));
    return network.back();
}

// The search runs from the back, so when an id occurs twice the later entry wins. Null means the
// id was never logged or its entry has been dropped; a found pointer lives as long as
// push_request's reference.
NetworkEntry* PageLog::find_request(std::string_view request_id) {
    for (auto it = network.rbegin(); it != network.rend(); ++it) {
        if (it->request_id == request_id) return &*it;
    }
    return nullptr;
}

namespace {

// Walks back from the newest entry until count entries have passed keep, then writes them in
// reverse to restore the log's order. The count applies to kept entries, not to scanned ones: with
// errors at 1, 4 and 9 and a count of 2, it takes 9 and 4 and prints 4, then 9. A count of zero
// gives an empty string.
template <class Queue, class Keep, class Line>
std::string last_lines(const Queue& queue, std::size_t count, Keep keep, Line line) {
    // Pointers avoid copying whole entries; they hold because the queue is not changed during the
    // call.
    std::vector<const typename Queue::value_type*> taken;
    for (auto it = queue.rbegin(); it != queue.rend() && taken.size() < count; ++it) {
        if (keep(*it)) taken.push_back(&*it);
    }
    std::string out;
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) {
        if (!out.empty()) out += '\n';
        out += line(**it);
    }
    return out;
}

}  // namespace

std::string PageLog::console_lines(std::size_t count, bool errors_only) const {
    return last_lines(
        console, count, [&](const ConsoleEntry& e) { return !errors_only || e.level == ConsoleLevel::Error; },
        [](const ConsoleEntry& e) { return fmt::format("[{}] {}", level_name(e.level), e.text); });
}

std::string PageLog::network_lines(std::size_t count, bool failed_only) const {
    return last_lines(
        network, count, [&](const NetworkEntry& e) { return !failed_only || e.failed(); }, network_line);
}

// The typed secrets stay too, so entries logged afterwards are still masked. Pointers and
// references to requests handed out before this are no longer valid.
void PageLog::clear() {
    console.clear();
    network.clear();
}

namespace {

// As an address's part or a form's field carries it: what
// encodeURIComponent keeps stays, the rest is %XX, and a form's space is "+".
std::string percent_form(std::string_view text, bool form) {
    static constexpr std::string_view kept = "-_.!~*'()";
    std::string out;
    for (const char c : text) {
        // A plain char may be signed, and a byte above 0x7F would then format as a negative number
        // instead of two hex digits.
        const auto byte = static_cast<unsigned char>(c);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
            (!form && kept.find(c) != std::string_view::npos) ||
            (form && (c == '-' || c == '_' || c == '.' || c == '*')))
            out += c;
        else if (form && c == ' ')
            out += '+';
        else
            out += fmt::format("%{:02X}", byte);
    }
    return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    // An empty string is found at every position, so the loop below would go on inserting without
    // end.
    if (what.empty()) return;
    // The search resumes after the inserted text, so a replacement that contains what is sought is
    // not replaced again.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

// Records the secret, rebuilds the list of forms from all remembered secrets, and then masks what
// is already logged. The rebuild comes before mask_entries because that works from m_typed_forms
// alone.
void PageLog::hide_typed_secret(std::string_view value) {
    if (value.size() < typed_secret_least) return;
    // A repeated secret changes nothing and keeps its old place in the queue, so typing it again
    // does not make it outlast newer ones.
    if (std::find(m_typed.begin(), m_typed.end(), value) != m_typed.end()) return;
    m_typed.emplace_back(value);
    // When the 33rd secret pushes out the oldest, the rebuild drops its forms as well. Entries
    // already masked for it stay masked, but new text is no longer searched for it.
    if (m_typed.size() > 32) m_typed.pop_front();
    // A secret of letters and digits alone has three identical forms, so the duplicate check
    // stores it once.
    m_typed_forms.clear();
    for (const std::string& typed : m_typed)
        for (std::string form : {typed, percent_form(typed, false), percent_form(typed, true)})
            if (std::find(m_typed_forms.begin(), m_typed_forms.end(), form) == m_typed_forms.end())
                m_typed_forms.push_back(std::move(form));
    // Longer forms must be replaced first. With "pass" and "password1" both remembered, masking
    // "pass" first would leave "word1" readable beside the mask.
    std::stable_sort(m_typed_forms.begin(), m_typed_forms.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    mask_entries();
}

// Runs once over the text for each form, in the order of m_typed_forms. With no secret remembered
// the text comes back unchanged.
std::string PageLog::without_typed_secrets(std::string text) const {
    for (const std::string& form : m_typed_forms) replace_all(text, form, secret_mask);
    return text;
}

// Rewrites entries in place, so their numbers, their order and any pointers to them are kept. It
// also covers response headers and errors, which an entry can gain after push_request.
void PageLog::mask_entries() {
    for (ConsoleEntry& entry : console) {
        entry.text = without_typed_secrets(std::move(entry.text));
        if (entry.location) entry.location = without_typed_secrets(std::move(*entry.location));
        if (entry.stack) entry.stack = without_typed_secrets(std::move(*entry.stack));
    }
    for (NetworkEntry& entry : network) {
        entry.url = without_typed_secrets(std::move(entry.url));
        if (entry.post_data) entry.post_data = without_typed_secrets(std::move(*entry.post_data));
        for (auto& header : entry.request_headers) header.second = without_typed_secrets(std::move(header.second));
        for (auto& header : entry.response_headers) header.second = without_typed_secrets(std::move(header.second));
        if (entry.error) entry.error = without_typed_secrets(std::move(*entry.error));
    }
}

// The mark is a value of next_seq read earlier. That number goes to the very next entry, hence the
// inclusive comparison: with a mark of 7, entry 7 is already new. Only entries still in the queues
// are counted, and an empty result means there is nothing to report.
std::vector<std::string> log_notes(const PageLog& log, std::uint64_t mark, std::string_view console_tool,
                                   std::string_view network_tool) {
    std::vector<std::string> notes;
    std::size_t errors = 0;
    const ConsoleEntry* first = nullptr;
    for (const ConsoleEntry& entry : log.console) {
        if (entry.seq < mark || entry.level != ConsoleLevel::Error) continue;
        if (!first) first = &entry;
        ++errors;
    }
    if (errors > 0) {
        std::size_t end = 0;
        // Advances a whole character at a time, so the excerpt never ends inside a multi-byte
        // sequence. Each step is at least one byte, which keeps the loop moving even if the
        // decoder reports a length of zero.
        for (std::size_t chars = 0; end < first->text.size() && chars < 160; ++chars)
            end += std::max<std::size_t>(base::decode_utf8(first->text, end).length, 1);
        notes.push_back(fmt::format("{} new console error{} (first: {}); see {}.", errors, errors == 1 ? "" : "s",
                                    first->text.substr(0, end), console_tool));
    }
    std::size_t failed =
        static_cast<std::size_t>(std::count_if(log.network.begin(), log.network.end(), [&](const NetworkEntry& entry) {
            return entry.seq >= mark && entry.failed();
        }));
    if (failed > 0)
        notes.push_back(fmt::format("{} failed request{}; see {}.", failed, failed == 1 ? "" : "s", network_tool));
    return notes;
}

// An error takes precedence over a status, so a request that got a 200 and then broke off shows
// the error. With neither, no outcome has arrived yet.
std::string network_line(const NetworkEntry& entry) {
    std::string outcome = entry.error    ? *entry.error
                          : entry.status ? std::to_string(*entry.status)
                                         : std::string("pending");
    return fmt::format("{} {} \u2192 {}", entry.method, entry.url, outcome);
}

namespace {

// DevTools counts lines and columns from zero while people count from one, so 9 becomes 10. A
// missing number gives 1, the start of the file.
std::int64_t counted_from_one(const base::Json& frame, std::string_view key) {
    std::optional<std::int64_t> value = base::json_i64(frame, key);
    return value ? *value + 1 : 1;
}

}  // namespace

// A frame without an address has no place to point at and gives none. Otherwise lineNumber 9 and
// columnNumber 4 are written as ":10:5" after the address.
std::optional<std::string> console_location(const base::Json& frame) {
    std::optional<std::string> url = base::json_string(frame, "url");
    if (!url || url->empty()) return std::nullopt;
    return fmt::format("{}:{}:{}", shown_url(*url), counted_from_one(frame, "lineNumber"),
                       counted_from_one(frame, "columnNumber"));
}

// A frame counts only if it has a location. An anonymous function has an empty name and is written
// without the brackets, as "at" and the location.
std::optional<std::string> stack_line(const base::Json& frame) {
    std::optional<std::string> location = console_location(frame);
    if (!location) return std::nullopt;
    std::optional<std::string> function = base::json_string(frame, "functionName");
    if (function && !function->empty()) return fmt::format("at {} ({})", *function, *location);
    return "at " + *location;
}

namespace {

// One property of an object preview as the console writes it inside braces:
// strings quoted, nested objects folded.
std::string preview_value(const base::Json& property) {
    const std::string type = base::json_string(property, "type").value_or("");
    const std::string subtype = base::json_string(property, "subtype").value_or("");
    const std::string value = base::json_string(property, "value").value_or("");
    if (type == "string") return "'" + value + "'";
    if (type == "function") return "\u0192";
    if (type == "object" && subtype == "null") return "null";
    // Only plain objects fold to braces. An instance of a class carries its class name as the
    // value, and an array something like "Array(3)"; both fall through to the last line and show
    // that text.
    if (type == "object" && subtype.empty() && (value.empty() || value == "Object")) return "{\u2026}";
    if (type == "undefined") return "undefined";
    return value.empty() ? type : value;
}

// An array's length from its description, "Array(3)".
std::optional<std::uint64_t> array_length(const base::Json& object) {
    // In "Array(3)" the bracket is at 5 and the size is 8, so 8 - 5 - 2 leaves one digit. The
    // subtraction can't wrap, because a closing bracket at the end is known to follow the opening
    // one.
    const std::string description = base::json_string(object, "description").value_or("");
    const std::size_t open = description.find('(');
    if (open == std::string::npos || !description.ends_with(')')) return std::nullopt;
    std::uint64_t length = 0;
    const std::string_view digits = std::string_view(description).substr(open + 1, description.size() - open - 2);
    // Fifteen digits fit easily in 64 bits, so the loop below needs no overflow check.
    if (digits.empty() || digits.size() > 15) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return length;
}

// Tells an element from a named member by its key. "0" and "12" are indexes; "01", "-1" and
// "length" are not, since an array index has no leading zero, sign or letters.
std::optional<std::uint64_t> element_index(std::string_view name) {
    if (name.empty() || name.size() > 15 || (name.size() > 1 && name[0] == '0')) return std::nullopt;
    std::uint64_t index = 0;
    for (char c : name) {
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return index;
}

// The holes of a sparse array as the console names them: "empty",
// "empty × 3".
std::string holes(std::uint64_t count) {
    return count == 1 ? std::string("empty") : fmt::format("empty \u00d7 {}", count);
}

// "(3) [1, empty, 3]": the length before a preview of more than one
// element, holes named, members that are no element after the elements.
std::string array_preview_text(const base::Json& object, const base::Json& properties, bool overflow) {
    const std::optional<std::uint64_t> length = array_length(object);
    std::vector<std::string> parts;
    // The index expected next; a larger one means that holes lie between. For length 5 with
    // elements 0 and 2 holding 1 and 3, the parts are 1, empty, 3 and "empty × 2", which gives
    // "(5) [1, empty, 3, empty × 2]".
    std::uint64_t next = 0;
    for (const base::Json& property : properties) {
        if (!property.is_object()) continue;
        const std::string name = base::json_string(property, "name").value_or("?");
        if (const std::optional<std::uint64_t> index = element_index(name)) {
            if (*index > next) parts.push_back(holes(*index - next));
            next = *index + 1;
            parts.push_back(preview_value(property));
        } else {
            parts.push_back(name + ": " + preview_value(property));
        }
    }
    // Holes at the end are known only when the preview holds every element.
    if (!overflow && length && *length > next) parts.push_back(holes(*length - next));
    if (overflow) parts.emplace_back("\u2026");
    std::string text;
    for (const std::string& part : parts) {
        if (!text.empty()) text += ", ";
        text += part;
    }
    const std::string prefix = length && *length > 1 ? fmt::format("({}) ", *length) : std::string();
    return prefix + "[" + text + "]";
}

// {a: 1, b: 'x'} or (2) [1, 2], with "…" for what the preview left out;
// none when the preview is not one of those (a map, a set, a date).
std::optional<std::string> preview_text(const base::Json& object) {
    const base::Json* preview = base::json_member(object, "preview");
    if (!preview || !preview->is_object()) return std::nullopt;
    const std::string subtype = base::json_string(object, "subtype").value_or("");
    // Null, dates, errors and other special objects carry a subtype; they are left to the
    // description in remote_object_text.
    if (!subtype.empty() && subtype != "array") return std::nullopt;
    if (const base::Json* entries = base::json_member(*preview, "entries"); entries && entries->is_array())
        return std::nullopt;
    const base::Json* properties = base::json_member(*preview, "properties");
    if (!properties || !properties->is_array()) return std::nullopt;
    // The comparison is with an optional, so a missing flag counts as false.
    const bool overflow = base::json_bool(*preview, "overflow") == true;
    if (subtype == "array") return array_preview_text(object, *properties, overflow);
    std::string text;
    for (const base::Json& property : *properties) {
        if (!property.is_object()) continue;
        if (!text.empty()) text += ", ";
        text += base::json_string(property, "name").value_or("?") + ": ";
        text += preview_value(property);
    }
    if (overflow) text += text.empty() ? "\u2026" : ", \u2026";
    // A class's instance is named before its members, "Point {x: 1}".
    const std::string name = base::json_string(object, "className").value_or("Object");
    return (name == "Object" ? std::string() : name + " ") + "{" + text + "}";
}

}  // namespace

// Tries the most exact source first: the value itself, then the preview, then the description and
// the weaker texts after it. A string is written bare, other values as JSON. Undefined carries no
// value and normally ends at its type, which reads "undefined".
std::string remote_object_text(const base::Json& object) {
    if (!object.is_object()) return "?";
    if (auto value = object.find("value"); value != object.end()) {
        return value->is_string() ? value->get<std::string>() : base::to_json_text(*value);
    }
    if (std::optional<std::string> previewed = preview_text(object)) return *previewed;
    for (std::string_view key : {"description", "unserializableValue", "type"}) {
        if (auto text = base::json_string(object, key)) return *text;
    }
    return "?";
}

namespace {

// The type alone is not enough: NaN and the infinities are numbers too, but they arrive without a
// JSON value, and reading one from them would fail.
bool is_number_object(const base::Json& object) {
    const base::Json* value = base::json_member(object, "value");
    return base::json_string(object, "type") == "number" && value && value->is_number();
}

// What one specifier makes of its argument, as the console shows it.
std::string specified_text(char specifier, const base::Json& object) {
    switch (specifier) {
        case 'd':
        case 'i': {
            // A bigint is no JSON number either; its description already has the digits, as in
            // "12n".
            if (base::json_string(object, "type") == "bigint")
                return base::json_string(object, "description").value_or("NaN");
            if (!is_number_object(object)) return "NaN";
            // Rounds towards negative infinity, so 3.7 gives 3 and -3.7 gives -4.
            const double value = std::floor(base::json_member(object, "value")->get<double>());
            if (!std::isfinite(value)) return "NaN";
            return fmt::format("{}", value);
        }
        case 'f':
            // Infinity, -Infinity and -0 come as the text JSON has no number for.
            if (base::json_string(object, "type") == "number")
                if (auto special = base::json_string(object, "unserializableValue")) return *special;
            if (!is_number_object(object)) return "NaN";
            return base::to_json_text(*base::json_member(object, "value"));
        default:
            return remote_object_text(object);
    }
}

}  // namespace

// The index used marks the first argument not yet written; the format string, if there is one,
// counts as the first. For "%s is %d%%" followed by "x", 4.5 and "y" the result is "x is 4% y":
// two arguments go into the format and the last follows after a space.
std::string console_arguments_text(const base::Json& args) {
    if (!args.is_array() || args.empty()) return {};
    std::size_t used = 0;
    std::string text;
    const base::Json& first = args.front();
    const std::optional<std::string> format =
        base::json_string(first, "type") == "string" ? base::json_string(first, "value") : std::nullopt;
    if (format) {
        used = 1;
        for (std::size_t at = 0; at < format->size(); ++at) {
            const char c = (*format)[at];
            // A percent sign at the very end has no specifier and is written as it stands.
            if (c != '%' || at + 1 >= format->size()) {
                text += c;
                continue;
            }
            const char specifier = (*format)[at + 1];
            if (specifier == '%') {
                text += '%';
                ++at;
                continue;
            }
            // For an unknown specifier, or when the arguments have run out, only the percent sign
            // is written here; the next turn writes the letter after it. So "%d" with no argument
            // stays "%d".
            if (std::string_view("sdifoOc").find(specifier) == std::string_view::npos || used >= args.size()) {
                text += c;
                continue;
            }
            // A style has no text of its own.
            if (specifier != 'c') text += specified_text(specifier, args[used]);
            // Also moves on for %c, so that the style is consumed and does not turn up among the
            // leftover arguments.
            ++used;
            ++at;
        }
    }
    for (; used < args.size(); ++used) {
        // Testing used as well as text keeps the separator when what came before was written as an
        // empty string.
        if (!text.empty() || used > 0) text += ' ';
        text += remote_object_text(args[used]);
    }
    return text;
}

}  // namespace browser
