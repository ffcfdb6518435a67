#pragma once

// The device's video arrives as an H.264 Annex B byte stream: NAL units after
// start codes, with nothing that says where one picture ends. These cut it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devices::h264 {

// One NAL unit without its start code; its type is the low 5 bits of byte 0.
using NalUnit = std::string;
// The NAL units of one picture, handed to the decoder in one call.
using AccessUnit = std::vector<NalUnit>;

struct StartCode {
    // Where the start code begins: one byte early for 00 00 00 01.
    std::size_t begin = 0;
    // Where the unit after it begins.
    std::size_t payload = 0;
    bool operator==(const StartCode&) const = default;
};

std::vector<StartCode> start_codes(std::string_view bytes);
// The units between start codes, trailing zero bytes removed and empty ones
// dropped; bytes before the first start code are ignored.
std::vector<NalUnit> nal_units(std::string_view bytes);

// Groups a byte stream read in arbitrary pieces into access units. One per
// recorder process: it keeps the unit that a chunk left unfinished.
class AccessUnits {
public:
    // The access units that this chunk completed, in stream order.
    std::vector<AccessUnit> push(std::string_view chunk);
    // The last unit of a chunk is only known to be whole when the next start
    // code comes; once the stream pauses, this takes a picture slice as whole
    // (other units keep waiting).
    std::vector<AccessUnit> finish();
    void add_nal(NalUnit unit, std::vector<AccessUnit>& emitted);
    // Whether bytes or units of an unfinished unit wait for more.
    bool pending() const { return !m_pending.empty() || !m_current.empty(); }

private:
    // Empty, or begins with the start code of the unfinished unit (or, while
    // none has been seen since the last unit taken, holds at most the last
    // bytes that could begin one).
    std::string m_pending;
    // The payload offset of the start code at the front of m_pending.
    std::optional<std::size_t> m_payload;
    AccessUnit m_current;
};

}  // namespace devices::h264
