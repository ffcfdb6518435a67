#pragma once

// Faint text (SGR 2) as the emulator sees it. libvterm drops SGR 2 and its
// cells have no bit for it, so the emulator keeps faint in the pen's font
// number, which it otherwise never shows: this scanner finds, in the bytes
// about to be parsed, the SGR sequences that touch faint or the font, so the
// emulator can set the font number back to what faint should be right after
// libvterm applied each of them. A sequence split over chunks is assembled
// across calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace terminal {

struct FaintMark {
    enum class Effect : std::uint8_t { Keep, On, Off };
    // Just past the sequence's final byte, in the chunk that held it.
    std::size_t end = 0;
    // What the sequence leaves faint at: the last of its resets, 2 and 22.
    Effect effect = Effect::Keep;
    friend bool operator==(const FaintMark&, const FaintMark&) = default;
};

// What an SGR sequence's parameters leave faint at, when they touch faint or
// the font at all.
std::optional<FaintMark::Effect> sgr_faint_effect(std::string_view params);

class FaintScanner {
public:
    // Appends a mark for every SGR sequence in `bytes` that holds 2, 22 or
    // an alternate font (10 to 19); others need nothing, as a reset clears
    // the font in libvterm too.
    void scan(std::string_view bytes, std::vector<FaintMark>& out);
    // No sequence is under way at the end of what was scanned, as none is
    // in the parser fed the same bytes.
    bool idle() const { return m_state == State::Ground; }
    // Forgets the sequence under way, which the parser was told to cancel.
    void cancel() { m_state = State::Ground; }

private:
    enum class State : std::uint8_t { Ground, Escape, EscapeIntermediate, Csi, String, StringEscape };
    void escape_step(char byte);
    void dispatch(std::size_t end, std::vector<FaintMark>& out) const;

    State m_state = State::Ground;
    // Long enough for any SGR a program writes; a longer one is left alone.
    std::array<char, 128> m_params{};
    std::size_t m_param_length = 0;
    bool m_params_overflow = false;
    bool m_intermediate = false;
};

}  // namespace terminal
