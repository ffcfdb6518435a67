#include "terminal/output_pacer.h"

#include <algorithm>
#include <cstdint>

namespace terminal {

void OutputPacer::output(std::size_t bytes, Clock::time_point time) {
    if (m_stream_bytes == 0 || time - m_last_output >= frame) {
        m_stream_start = time;
        m_stream_bytes = 0;
    }
    m_stream_bytes += bytes;
    m_last_output = time;
    m_untold = true;
}

bool OutputPacer::flooding(Clock::time_point time) const {
    if (m_stream_bytes < flood_bytes || time - m_last_output >= frame) return false;
    const double seconds = std::chrono::duration<double>(m_last_output - m_stream_start).count();
    return double(m_stream_bytes) >= flood_bytes_a_second * seconds;
}

bool OutputPacer::due(Clock::time_point time) const {
    if (!m_untold) return false;
    return time - m_told >= (flooding(time) ? Clock::duration(flood_frame) : Clock::duration(frame));
}

void OutputPacer::told(Clock::time_point time) {
    m_untold = false;
    m_told = time;
}

int OutputPacer::wait(Clock::time_point time) const {
    if (!m_untold) return -1;
    // A flood is due at its frame, or once a frame passed with no output,
    // whichever comes first: then it is no flood and a frame since the last
    // telling has passed too, since the output came after it.
    const auto at = flooding(time) ? std::min(m_told + flood_frame, m_last_output + frame) : m_told + frame;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - time).count();
    return int(std::clamp<std::int64_t>(left, 1, flood_frame.count()));
}

}  // namespace terminal
