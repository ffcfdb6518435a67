#pragma once

// The program status sequence: ESC "]7501;" payload, closed by BEL or
// ESC "\", with which a program in a terminal reports what it is doing
// (idle, working, blocked on a question, done, failed) or asks whether the
// terminal understands it ("?").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace terminal {

enum class ProgramState { Idle, Working, Blocked, Done, Error };
enum class BlockedKind { Permission, Question, Auth };

struct ProgramStatus {
    std::optional<std::string> app;
    ProgramState state = ProgramState::Idle;
    // Only for ProgramState::Blocked.
    std::optional<BlockedKind> kind;
    std::optional<std::string> title;
    std::optional<std::string> msg;
    friend bool operator==(const ProgramStatus&, const ProgramStatus&) = default;
};

struct StatusReport {
    enum class Kind { Query, Clear, Status };
    Kind kind = Kind::Status;
    // Meaningful for Kind::Status only.
    ProgramStatus status;
    friend bool operator==(const StatusReport&, const StatusReport&) = default;
};

// What the terminal shows of a program's activity; none is "nothing to show".
enum class TerminalActivity { Working, Blocked, Done };

// The answer to the query, written on the program's input.
inline constexpr std::string_view status_query_answer =
    "\x1b]7501;?:states=idle,working,done,blocked,error:kinds=permission,question,auth\x1b\\";

// The longest payload kept; a longer one is abandoned.
inline constexpr std::size_t status_payload_limit = 4096;

// The state of the sequence scanner between chunks of output.
struct StatusScanner {
    int prefix_position = 0;
    bool collecting = false;
    bool previous_was_escape = false;
    std::string payload;
};

// Feeds one chunk through the scanner; reports completed in it are appended
// to `out` in order. The bytes themselves are left to the emulator.
void scan_status(StatusScanner& scanner, std::string_view bytes, std::vector<StatusReport>& out);
// The same for one byte, for readers that scan more than this sequence.
void scan_status_byte(StatusScanner& scanner, char byte, std::vector<StatusReport>& out);
// One complete payload; none when it is to be ignored.
std::optional<StatusReport> parse_status(std::string_view payload);
// A title or msg value: base64 without padding checks, at most `cap`
// encoded bytes, decoding to one line of text without control characters.
std::optional<std::string> decode_status_text(std::string_view value, std::size_t cap);
// The activity after a status report.
std::optional<TerminalActivity> activity_after(std::optional<TerminalActivity> current, ProgramState state);

}  // namespace terminal
