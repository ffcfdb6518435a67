// Random output, cut into random writes, through the guard: what it passes on
// is read by a model of the parser's own states that flags each input the
// parser mishandles (a parameter past its array, a string length below zero,
// an answer it formats wrongly, a character decoded past its room), and the
// same writes go through the emulator itself, which must survive them.
// QM_TERMINAL_FUZZ_ITERATIONS and QM_TERMINAL_FUZZ_SECONDS widen the run.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "terminal/emulator.h"
#include "terminal/sequence_guard.h"
#include "test_support/mutations.h"

namespace terminal {
namespace {

using namespace std::string_literals;

// The parser's states and the lengths it keeps, as far as its faults need.
class ParserModel {
public:
    // Empty while nothing went wrong; else what the parser would have done.
    std::string fault;

    // Runs one write through the states and stops at the first fault, which is never cleared. The
    // state, the counters and m_saved last from write to write; m_fragment and m_text_run do not.
    void write(std::string_view bytes) {
        m_fragment.clear();
        for (char byte : bytes) {
            step(static_cast<unsigned char>(byte));
            if (!fault.empty()) return;
        }
        // The clamp must follow a restore within the same write: one that comes with the next
        // write is still a fault.
        if (!m_clamp.empty()) fault = "a restored cursor left outside a smaller screen";
        // The part of a string since its last piece is forgotten.
        m_fragment.clear();
        // The state still remembers an ESC that ended this write, but its byte is gone. A
        // backslash opening the next write then finds an empty piece and is a fault.
        m_fragment_start = true;
        m_text_run = false;
    }

private:
    // EscapeInString means an ESC came inside a string: a backslash next ends the string, while
    // another printable byte drops it and continues as an ordinary escape.
    enum class State { Normal, Escape, CsiLeader, CsiArgs, CsiIntermed, String, EscapeInString };

    void step(unsigned char c) {
        // m_clamp holds the bytes still owed after a restore. A matching byte is taken off and
        // then goes through the states below as usual; after ESC 8, an "A" where ESC is due is a
        // fault.
        if (!m_clamp.empty()) {
            if (static_cast<char>(c) != m_clamp.front()) {
                fault = "a restored cursor left outside a smaller screen";
                return;
            }
            m_clamp.erase(0, 1);
        }
        const bool in_string = m_state == State::String || m_state == State::EscapeInString;
        // NUL and DEL leave the state alone, but they break a run of text and split a string into
        // pieces.
        if (c == 0x00 || c == 0x7f) {
            if (in_string) keep_piece();
            m_text_run = false;
            return;
        }
        // CAN and SUB drop a string without done_string, so a cancelled status request is not
        // judged.
        if (c == 0x18 || c == 0x1a) {
            m_state = State::Normal;
            m_text_run = false;
            return;
        }
        // Inside a string the ESC is kept in the fragment, as it may be half of the terminator.
        // Elsewhere it abandons the sequence under way and starts a new one.
        if (c == 0x1b) {
            m_text_run = false;
            if (m_state == State::String) {
                m_state = State::EscapeInString;
                m_fragment += static_cast<char>(c);
                m_fragment_start = false;
            } else {
                m_state = State::Escape;
                m_intermediate = false;
            }
            return;
        }
        // BEL is let through only in String, where it ends the string. Right after an ESC in a
        // string it splits the piece like other controls.
        if (!(c == 0x07 && m_state == State::String) && c < 0x20) {
            if (in_string) keep_piece();
            m_text_run = false;
            return;
        }
        switch (m_state) {
            case State::EscapeInString:
                if (c == 0x5c) {
                    // The ESC lies in an earlier piece, so this piece's length less the ESC would
                    // be 0 - 1. ESC ] ESC NUL backslash gets here: the NUL moved the ESC into
                    // m_saved.
                    if (m_fragment_start) {
                        fault = "a string's length taken as one less than nothing";
                        return;
                    }
                    // Takes off the terminator's ESC, so "$qx" is judged without it. The fragment
                    // cannot be empty, since m_fragment_start is false only after a byte was
                    // added.
                    m_fragment.pop_back();
                    done_string();
                    return;
                }
                m_state = State::Escape;
                [[fallthrough]];
            case State::Escape:
                if (c == 0x50 || c == 0x5d) {
                    m_dcs = c == 0x50;
                    m_state = State::String;
                    // Without this, pieces of an earlier string would be put before this one's
                    // content.
                    m_saved.clear();
                    m_fragment.clear();
                    m_fragment_start = true;
                } else if (c == 0x5b) {
                    m_state = State::CsiLeader;
                } else if (c >= 0x30 && c < 0x7f) {
                    // Restoring the cursor leaves it where it was saved,
                    // until a control sequence brings it inside the screen.
                    if (c == '8' && !m_intermediate) m_clamp = "\x1b[?h";
                    m_state = State::Normal;
                } else if (c >= 0x20 && c <= 0x2f) {
                    // Keeps ESC # 8 from being taken for the restore ESC 8.
                    m_intermediate = true;
                }
                return;
            case State::CsiLeader:
                if (c >= 0x3c && c <= 0x3f) return;
                // The first byte that is no leader resets the counters and then falls through to
                // be counted itself, so "[;" already stands at parameter 1.
                m_argi = 0;
                m_digits = 0;
                m_state = State::CsiArgs;
                [[fallthrough]];
            case State::CsiArgs:
                if (c >= '0' && c <= '9') {
                    // Eighteen digits always fit a signed 64-bit number; nineteen nines do not.
                    if (++m_digits > 18) fault = "a parameter overflowing its number";
                    return;
                }
                if (c == ':' || c == ';') {
                    m_digits = 0;
                    // Indices start at 0, so fifteen separators give sixteen parameters and the
                    // sixteenth separator would open index 16.
                    if (++m_argi >= 16) fault = "a parameter written past the array";
                    return;
                }
                m_state = State::CsiIntermed;
                [[fallthrough]];
            case State::CsiIntermed:
                // The first byte that is no intermediate is the final one and ends the sequence,
                // even straight after the parameters, as in "1m".
                if (!(c >= 0x20 && c <= 0x2f)) m_state = State::Normal;
                return;
            case State::String:
                if (c == 0x07) {
                    done_string();
                    return;
                }
                m_fragment += static_cast<char>(c);
                m_fragment_start = false;
                return;
            case State::Normal:
                text(c);
                return;
        }
    }

    // Puts the text before a control aside, so the string's content survives the split. The cap of
    // 64 cannot change a verdict, as the longest answered request is four bytes with its "$q".
    void keep_piece() {
        m_saved += m_fragment;
        if (m_saved.size() > 64) m_saved.resize(64);
        m_fragment.clear();
        m_fragment_start = true;
    }

    // Joins the pieces and judges the whole. Only a DCS string starting with "$q" can fail: "$qm"
    // is in the list, "$qx" is not. Text lost at a write's end is not judged, so "$q" and "x" in
    // separate writes pass.
    void done_string() {
        std::string content = m_fragment;
        if (!m_saved.empty()) {
            content = m_saved + m_fragment;
            if (content.size() > 64) content.resize(64);
        }
        m_state = State::Normal;
        if (!m_dcs || !content.starts_with("$q")) return;
        static constexpr std::array<std::string_view, 5> answered{"m", "r", "s", " q", "\"q"};
        for (std::string_view a : answered)
            if (content.substr(2) == a) return;
        fault = "an unknown status request answered with a number read as a string";
    }

    // Follows UTF-8 by counting the continuation bytes still due. \xc3 and "A" in separate writes
    // are a fault, because "A" starts a new run with one byte due; in one write "A" just resets
    // the count.
    void text(unsigned char c) {
        // A run of text starting while a character is unfinished overflows
        // the decoder's room.
        if (!m_text_run && m_remaining > 0) fault = "a character decoded past its room";
        m_text_run = true;
        if (c >= 0x80 && c < 0xc0) {
            // Lead c2 with a last byte of 80 to 9f is U+0080 to U+009F: c2 9f is a fault, c2 a0 is
            // not.
            if (m_remaining > 0 && --m_remaining == 0 && m_lead == 0xc2 && c < 0xa0)
                fault = "a C1 control printed a column wide backwards";
        } else if (c >= 0xc0 && c < 0xfe) {
            // Leads from f8 up announce four or five more bytes, longer than valid UTF-8 has.
            // Bytes fe and ff match no branch and leave the count as it is.
            m_remaining = c < 0xe0 ? 1 : c < 0xf0 ? 2 : c < 0xf8 ? 3 : c < 0xfc ? 4 : 5;
            m_lead = c;
        } else if (c < 0x80) {
            m_remaining = 0;
        }
    }

    State m_state = State::Normal;
    bool m_intermediate = false;
    std::string m_clamp;
    int m_argi = 0;
    int m_digits = 0;
    bool m_dcs = false;
    std::string m_saved;
    std::string m_fragment;
    // Nothing of the string stands in this write since its last piece.
    bool m_fragment_start = true;
    bool m_text_run = false;
    int m_remaining = 0;
    unsigned char m_lead = 0;
};

// With scroll margins, which a smaller screen may leave outside it.
const char* const kTokens[] = {"\x1b[",
                               "\x1b]",
                               "\x1bP",
                               "\x1b\\",
                               "\x1b",
                               ";",
                               ":",
                               "\x07",
                               "\x7f",
                               "\x18",
                               "\x1a",
                               "0;title",
                               "m",
                               "H",
                               "J",
                               "r",
                               "@",
                               "?",
                               ">",
                               "1049",
                               "9999999999",
                               "2147483647",
                               "38;5;",
                               "38:2:",
                               "\n",
                               "\r",
                               "\t",
                               "$q",
                               "$qm",
                               "$qx",
                               " q",
                               "\"q",
                               "\xe2\x80\x8b",
                               "\xcc\x81",
                               "\xf0\x9f\x98\x80",
                               "\xc3",
                               "\xe2\x82",
                               "\xff",
                               "\x9b",
                               "\x9d",
                               "52;c;aGVsbG8=",
                               "8;;http://x",
                               "\x1b[6n",
                               "\x1b[c",
                               "\x1b(0",
                               "\x1b[4r",
                               "\x1b[3;5r",
                               "\x1b[?6h",
                               "\x1b[?69h",
                               "\x1b[20;30s",
                               "\v",
                               "\x1b"
                               "D",
                               "\x1b"
                               "M"};

// Builds 1 to 60 pieces, about seven in ten of them tokens, the rest random bytes and NULs. NULs
// are added here because a token is a C string and cannot hold one.
std::vector<std::string> random_writes(qm_test::Mutator& m) {
    std::string stream;
    const std::size_t pieces = 1 + m.below(60);
    for (std::size_t i = 0; i < pieces; ++i) {
        if (m.below(5) == 0)
            stream += static_cast<char>(m.below(256));
        else if (m.below(9) == 0)
            stream += '\0';
        else
            stream += m.token();
    }
    std::vector<std::string> writes;
    for (std::size_t at = 0; at < stream.size();) {
        // Slices of 1 to 16 bytes ignore token borders, so escapes and characters are split too;
        // substr shortens the last one.
        const std::size_t n = 1 + m.below(16);
        writes.push_back(stream.substr(at, n));
        at += n;
    }
    return writes;
}

TEST(SequenceGuardFuzz, the_parser_never_sees_what_it_mishandles) {
    qm_test::Mutator mutator(0x7e4, kTokens, {});
    qm_test::run_mutations(
        qm_test::fuzz_budget("TERMINAL", 20000, 3), mutator,
        [&](qm_test::Mutator& m, long) {
            const std::vector<std::string> writes = random_writes(m);
            // All three start fresh on each round, so the printed writes do not depend on earlier
            // rounds.
            SequenceGuard guard;
            ParserModel model;
            Emulator emulator(6, 30, 20);
            std::string all;
            for (const std::string& write : writes) {
                // Emptied for each write, because the model's rules about a write's end need the
                // guard's output one write at a time.
                std::string out;
                std::string replies;
                guard.filter(write, out, replies);
                model.write(out);
                // The emulator gets the raw write, not the guard's output, so its own handling of
                // harmful input is tried.
                emulator.feed(write);
                // After about one write in four the screen changes to 1 to 8 rows and 1 to 40
                // columns, which can leave saved cursors and margins outside it.
                if (m.below(4) == 0)
                    emulator.resize(1 + static_cast<int>(m.below(8)), 1 + static_cast<int>(m.below(40)));
                all += write;
                // ASSERT_EQ returns from this lambda only; the last argument of run_mutations is
                // what reports the failure to it.
                ASSERT_EQ(model.fault, "") << testing::PrintToString(all);
            }
            (void)emulator.take_replies();
        },
        [&] { return HasFatalFailure(); });
}

// A model that flagged nothing would let the fuzz test pass whatever the guard did, so each row
// here must raise a fault.
TEST(SequenceGuardFuzz, the_model_finds_the_faults_without_the_guard) {
    // The faults the guard is there for, given to the model raw.
    const std::vector<std::vector<std::string>> raw = {
        {"\x1b[" + std::string(21, ';') + "m"},
        {"\x1b]\x1b\0\\"s},
        {"\x1b]2;t\x1b", "\\"},
        {"\x1bP$qx\x1b\\"},
        {"\xc3", "A"},
        {"\x1b"
         "8A"},
        {"\xc2\x9f\x1b[J"},
    };
    for (const auto& writes : raw) {
        // One model takes all writes of a row: the split terminator and the split character are
        // faults only because state lasts from the first write to the second.
        ParserModel model;
        for (const std::string& write : writes) model.write(write);
        EXPECT_NE(model.fault, "") << testing::PrintToString(writes);
    }
}

}  // namespace
}  // namespace terminal
