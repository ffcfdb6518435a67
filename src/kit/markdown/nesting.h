#pragma once

// The nesting estimate a Markdown text passes before the parser sees it.
// The parser can fail on deep nesting; this reads each line once and needs
// no parse. The limits are the caller's policy: the parser's own wrapper
// (parse.h) asks it with its depth and bracket limits, the program's guard
// with tighter ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit::markdown {

// Each limit is passed only when a count becomes strictly greater.
struct NestingLimits {
    // Containers stacked on one line, each counted with half its indentation.
    int max_container_depth = 32;
    // Square brackets left open within one paragraph.
    int max_open_brackets = 1024;
    // Emphasis runs the parser would have to pair.
    int max_delimiter_tally = 32;
    friend bool operator==(const NestingLimits&, const NestingLimits&) = default;
};

// The first limit a text passes, with the count that passed it: for
// containers the whole line's count.
struct NestingExcess {
    enum class Kind : std::uint8_t { Containers, Brackets, Delimiters };
    Kind kind = Kind::Containers;
    int count = 0;
    friend bool operator==(const NestingExcess&, const NestingExcess&) = default;
};
// None for a text within the limits (and for an empty text).
std::optional<NestingExcess> nesting_excess(std::string_view text, const NestingLimits& limits = {});

// Whether the text nests deeper than the limits. False for an empty text.
bool nests_too_deep(std::string_view text, const NestingLimits& limits = {});

// The same estimate over a text that grows at its end, as a reply streams
// in: each line is read once when it ends, and only the line still being
// written is read again when asked. `excess()` equals `nesting_excess` of
// everything pushed.
class NestingScan {
public:
    explicit NestingScan(NestingLimits limits = {}) : m_limits(limits) {}

    void push(std::string_view piece);
    std::optional<NestingExcess> excess() const;
    bool too_deep() const { return excess().has_value(); }
    const NestingLimits& limits() const { return m_limits; }
    // How many bytes were pushed.
    std::size_t read() const { return m_read; }

    // What the scan carries from one line to the next within a paragraph.
    struct Paragraph {
        int brackets = 0;
        int open_total = 0;
        bool crowded = false;
        int tally = 0;
    };
    // An emphasis run waiting for its closer within a line.
    struct Delimiter {
        std::size_t length;
        char ch;
        int brackets;
    };
    // Where the scan of the line still being written starts again, so that
    // a long line costs each piece what it adds: a word start whose state no
    // later byte can change.
    struct Resume {
        std::size_t at = 0;
        Paragraph para;
        std::vector<Delimiter> stack;
        // Destination steps spent before `at`, out of the line's allowance.
        std::size_t spent = 0;
    };

private:
    void end_line();

    NestingLimits m_limits;
    Paragraph m_paragraph;
    std::optional<NestingExcess> m_excess;
    // The line being written, since the last line end.
    std::string m_line;
    // Kept by `excess()`, which only reads what was pushed.
    mutable Resume m_resume;
    std::size_t m_read = 0;
    bool m_first_line = true;
    // A carriage return ended the last line: a line feed right after it
    // belongs to the same line end.
    bool m_after_cr = false;
};

// The containers stacked at the start of one line, each counted with half
// its indentation, as the estimate counts them: it reads only the markers.
int container_depth(std::string_view line);

// The length of the longest run of consecutive backticks.
std::size_t longest_backtick_run(std::string_view text);

}  // namespace kit::markdown
