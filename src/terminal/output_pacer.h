#pragma once

// `OutputPacer`: when the UI hears of the output a terminal's program wrote.

#include <chrono>
#include <cstddef>

namespace terminal {

// What comes after a quiet spell (an echoed key) is told at once, a steady
// stream at most once a 60 Hz frame. A flood (output that keeps coming
// faster than anyone reads it) is told at most once every other frame: each
// frame draws the whole screen anew, and at 60 Hz that drawing took as much
// of the processor as the parsing it slowed. A flood that stops is told as
// soon as a frame's time passed with nothing more, so its last screen is
// drawn within a frame of its end.
class OutputPacer {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds frame{16};
    static constexpr std::chrono::milliseconds flood_frame{33};
    // A stream is a flood once it brought this much at this rate at least;
    // a program redrawing its screen 60 times a second stays far below.
    static constexpr std::size_t flood_bytes = 256 * 1024;
    static constexpr double flood_bytes_a_second = 4e6;

    // `bytes` of output were parsed at `time`.
    void output(std::size_t bytes, Clock::time_point time);
    // Whether output the UI has not heard of should be told at `time`.
    bool due(Clock::time_point time) const;
    // The UI was told at `time`.
    void told(Clock::time_point time);
    // Whether there is output the UI has not heard of.
    bool untold() const { return m_untold; }
    // Milliseconds from `time` until the untold output is due (at least 1);
    // -1 when there is none.
    int wait(Clock::time_point time) const;
    bool flooding(Clock::time_point time) const;

private:
    bool m_untold = false;
    Clock::time_point m_told{};
    Clock::time_point m_last_output{};
    // The stream: output that came with less than a frame between reads.
    Clock::time_point m_stream_start{};
    std::size_t m_stream_bytes = 0;
};

}  // namespace terminal
