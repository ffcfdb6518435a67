/*
 * Picks status sequences out of a program's output and turns their payloads into reports. The
 * scanner takes one byte at a time and keeps its place in StatusScanner, so a sequence may be
 * split over any number of calls. It matches the prefix, collects the payload up to its
 * terminator, and hands valid UTF-8 to parse_status, which splits it into key=value items and may
 * find nothing to report. activity_after then works out which activity mark a reported state
 * leaves.
 */
#include "terminal/status_sequence.h"

#include <array>

#include "base/base64.h"
#include "base/utf8.h"

namespace terminal {

namespace {

// The escape stands only at the start of these seven bytes; scan_status_byte relies on that when a
// match breaks off.
constexpr std::string_view prefix = "\x1b]7501;";

bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Decodes one UTF-8 character at `i` of valid text and moves `i` past it.
char32_t next_char(std::string_view text, std::size_t& i) {
    // The lead byte gives the length and the top bits, and each later byte adds six more. E2 80 A6
    // has length 3 and starts as 0x02, then becomes 0x80 and finally 0x2026. The text must be
    // valid UTF-8 and `i` inside it, since nothing is checked here.
    auto byte = static_cast<unsigned char>(text[i]);
    int length = byte < 0x80 ? 1 : byte < 0xe0 ? 2 : byte < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? byte : length == 2 ? byte & 0x1f : length == 3 ? byte & 0x0f : byte & 0x07;
    for (int k = 1; k < length && i + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
    i += length;
    return c;
}

// The result is a view into the same bytes, so it lives no longer than the text passed in. Text of
// spaces only comes back empty.
std::string_view trim(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_unicode_space(next_char(text, next))) break;
        start = next;
    }
    text.remove_prefix(start);
    // Then the end, walking back over whole characters.
    for (;;) {
        std::size_t end = text.size();
        if (end == 0) break;
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xc0) == 0x80) --begin;
        std::size_t at = begin;
        if (!is_unicode_space(next_char(text, at))) break;
        text.remove_suffix(end - begin);
    }
    return text;
}

bool has_visible(std::string_view text) {
    for (std::size_t i = 0; i < text.size();)
        if (!is_unicode_space(next_char(text, i))) return true;
    return false;
}

// The caller has already taken the terminator out of the payload. A payload that is not UTF-8 or
// that parse_status refuses adds nothing, but the scanner is reset either way and looks for the
// next prefix.
void finish(StatusScanner& scanner, std::vector<StatusReport>& out) {
    if (base::is_valid_utf8(scanner.payload))
        if (auto report = parse_status(scanner.payload)) out.push_back(std::move(*report));
    scanner.collecting = false;
    scanner.previous_was_escape = false;
    scanner.payload.clear();
}

}  // namespace

void scan_status_byte(StatusScanner& scanner, char byte, std::vector<StatusReport>& out) {
    if (!scanner.collecting) {
        if (byte == prefix[scanner.prefix_position]) {
            if (++scanner.prefix_position == static_cast<int>(prefix.size())) {
                scanner.collecting = true;
                scanner.previous_was_escape = false;
                scanner.payload.clear();
                scanner.prefix_position = 0;
            }
        } else {
            // A byte that breaks the match may itself begin a new one, and only an escape can.
            // After ESC ] 7 and then ESC, the position goes back to 1, so a full prefix starting
            // at that second escape is still found.
            scanner.prefix_position = byte == '\x1b' ? 1 : 0;
        }
        return;
    }
    if (byte == '\x07') {
        if (scanner.previous_was_escape) scanner.payload.pop_back();
        finish(scanner, out);
        return;
    }
    if (byte == '\\' && scanner.previous_was_escape) {
        scanner.payload.pop_back();
        finish(scanner, out);
        return;
    }
    scanner.previous_was_escape = byte == '\x1b';
    scanner.payload.push_back(byte);
    // The scanner goes back to looking for a prefix, so the rest of an overlong payload is passed
    // over like ordinary output and memory stays bounded when a terminator never comes.
    if (scanner.payload.size() > status_payload_limit) {
        scanner.collecting = false;
        scanner.previous_was_escape = false;
        scanner.payload.clear();
    }
}

void scan_status(StatusScanner& scanner, std::string_view bytes, std::vector<StatusReport>& out) {
    for (char byte : bytes) scan_status_byte(scanner, byte, out);
}

std::optional<std::string> decode_status_text(std::string_view value, std::size_t cap) {
    // The cap counts encoded bytes, four for three decoded: 256 allow 192 bytes of text, 2732
    // allow 2049.
    if (value.size() > cap) return std::nullopt;
    // Unpadded, and bits left over must be zero, so that every text has one encoding.
    auto decoded = base::base64_decode(value, base::Base64Reading::Unpadded);
    if (!decoded) return std::nullopt;
    std::string bytes = std::move(*decoded);
    if (!base::is_valid_utf8(bytes)) return std::nullopt;
    for (std::size_t i = 0; i < bytes.size();) {
        char32_t c = next_char(bytes, i);
        // Refuses the C0 controls, DEL and the C1 controls, line breaks and tabs among them. The
        // check needs decoded characters, as a C1 control takes two bytes in UTF-8.
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f)) return std::nullopt;
    }
    return bytes;
}

std::optional<StatusReport> parse_status(std::string_view payload) {
    if (payload.size() > status_payload_limit) return std::nullopt;
    if (trim(payload) == "?") return StatusReport{.kind = StatusReport::Kind::Query, .status = {}};
    bool has_id = false;
    // These views point into `payload`; what goes into the report is copied out of them at the
    // end.
    std::optional<std::string_view> app;
    std::optional<std::string_view> state;
    std::optional<std::string_view> kind;
    std::optional<std::string> title;
    std::optional<std::string> msg;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = payload.find(':', start);
        std::string_view item =
            payload.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Items without "=" and unknown keys are skipped, and a repeated key takes its last value.
        // In "state=blocked:kind=auth" the items give Blocked with Auth.
        if (std::size_t eq = item.find('='); eq != std::string_view::npos) {
            std::string_view key = trim(item.substr(0, eq));
            std::string_view value = trim(item.substr(eq + 1));
            if (key == "id") {
                has_id = true;
            } else if (key == "app") {
                // A longer app is left out without spoiling the report, whereas a title or msg
                // that does not decode discards all of it.
                if (value.size() <= 32) app = value;
            } else if (key == "state") {
                state = value;
            } else if (key == "kind") {
                kind = value;
            } else if (key == "title") {
                title = decode_status_text(value, 256);
                if (!title) return std::nullopt;
            } else if (key == "msg") {
                msg = decode_status_text(value, 2732);
                if (!msg) return std::nullopt;
            }
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // An id makes the payload ignored whatever its value, and without a state there is nothing to
    // report.
    if (has_id || !state) return std::nullopt;
    ProgramStatus status;
    if (*state == "clear") return StatusReport{.kind = StatusReport::Kind::Clear, .status = {}};
    if (*state == "idle")
        status.state = ProgramState::Idle;
    else if (*state == "working")
        status.state = ProgramState::Working;
    else if (*state == "blocked")
        status.state = ProgramState::Blocked;
    else if (*state == "done")
        status.state = ProgramState::Done;
    else if (*state == "error")
        status.state = ProgramState::Error;
    else
        return std::nullopt;
    // A kind beside another state is ignored, and an unknown kind leaves the report Blocked
    // without one.
    if (status.state == ProgramState::Blocked && kind) {
        if (*kind == "permission")
            status.kind = BlockedKind::Permission;
        else if (*kind == "question")
            status.kind = BlockedKind::Question;
        else if (*kind == "auth")
            status.kind = BlockedKind::Auth;
    }
    if (app) {
        bool good = true;
        for (char c : *app) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
                      c == '-' || c == '.' || c == '_';
            good = good && ok;
        }
        if (good) status.app = std::string(*app);
    }
    // A title or msg that is empty or all spaces counts as not given; otherwise it is kept with
    // its outer spaces.
    if (title && has_visible(*title)) status.title = std::move(title);
    if (msg && has_visible(*msg)) status.msg = std::move(msg);
    return StatusReport{.kind = StatusReport::Kind::Status, .status = std::move(status)};
}

std::optional<TerminalActivity> activity_after(std::optional<TerminalActivity> current, ProgramState state) {
    switch (state) {
        case ProgramState::Working:
            return TerminalActivity::Working;
        case ProgramState::Blocked:
            return TerminalActivity::Blocked;
        case ProgramState::Done:
            return TerminalActivity::Done;
        case ProgramState::Idle:
            // Idle after Done keeps the mark, so finished work stays visible when the program goes
            // on to report that it is waiting; idle after Working or Blocked removes it.
            return current == TerminalActivity::Done ? current : std::nullopt;
        case ProgramState::Error:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace terminal
