#include "devices/h264_units.h"

#include <algorithm>
#include <cstring>

namespace devices::h264 {

namespace {

// Scans from `from` on; a four-byte start code may reach one byte before it.
void find_start_codes(std::string_view bytes, std::size_t from, std::vector<StartCode>& found) {
    std::size_t p = from;
    while (p + 3 <= bytes.size()) {
        const void* hit = std::memchr(bytes.data() + p + 2, 1, bytes.size() - p - 2);
        if (hit == nullptr) return;
        const auto one = static_cast<std::size_t>(static_cast<const char*>(hit) - bytes.data());
        p = one - 2;
        if (bytes[p] != 0 || bytes[p + 1] != 0) {
            p += 1;
            continue;
        }
        const std::size_t begin = p > 0 && bytes[p - 1] == 0 ? p - 1 : p;
        found.push_back({begin, p + 3});
        p += 3;
    }
}

std::string_view trim_zeros(std::string_view unit) {
    while (!unit.empty() && unit.back() == 0) unit.remove_suffix(1);
    return unit;
}

bool is_picture_slice(const NalUnit& unit) {
    const auto type = static_cast<unsigned char>(unit[0]) & 0x1f;
    return type == 1 || type == 5;
}

// A slice whose first macroblock address is 0, coded as the single bit "1".
bool starts_picture(const NalUnit& unit) {
    return unit.size() > 1 && (static_cast<unsigned char>(unit[1]) & 0x80) != 0;
}

}  // namespace

std::vector<StartCode> start_codes(std::string_view bytes) {
    std::vector<StartCode> found;
    find_start_codes(bytes, 0, found);
    return found;
}

std::vector<NalUnit> nal_units(std::string_view bytes) {
    const auto codes = start_codes(bytes);
    std::vector<NalUnit> units;
    units.reserve(codes.size());
    for (std::size_t k = 0; k < codes.size(); ++k) {
        const std::size_t end = k + 1 < codes.size() ? codes[k + 1].begin : bytes.size();
        const auto unit = trim_zeros(bytes.substr(codes[k].payload, end - codes[k].payload));
        if (!unit.empty()) units.emplace_back(unit);
    }
    return units;
}

std::vector<AccessUnit> AccessUnits::push(std::string_view chunk) {
    const std::size_t old_size = m_pending.size();
    m_pending.append(chunk);
    // Earlier bytes were searched already; three bytes of overlap catch a
    // start code that the previous chunk cut in two. Searching all of
    // pending would rescan a large picture once per pipe read.
    std::size_t from = old_size >= 3 ? old_size - 3 : 0;
    if (m_payload) from = std::max(from, *m_payload);
    std::vector<StartCode> codes;
    if (m_payload) codes.push_back({0, *m_payload});
    find_start_codes(m_pending, from, codes);

    std::vector<AccessUnit> emitted;
    if (codes.empty()) {
        // Bytes before the first start code are never used; only the last
        // three could still begin one.
        if (m_pending.size() > 3) m_pending.erase(0, m_pending.size() - 3);
        return emitted;
    }
    const std::string_view pending = m_pending;
    for (std::size_t k = 0; k + 1 < codes.size(); ++k) {
        auto unit = trim_zeros(pending.substr(codes[k].payload, codes[k + 1].begin - codes[k].payload));
        add_nal(NalUnit(unit), emitted);
    }
    const StartCode last = codes.back();
    m_pending.erase(0, last.begin);
    m_payload = last.payload - last.begin;
    return emitted;
}

std::vector<AccessUnit> AccessUnits::finish() {
    std::vector<AccessUnit> emitted;
    // Only a picture slice is worth taking before its end is seen: it is what
    // a still screen waits to show. A slow link can pause in the middle of a
    // unit, and a parameter set cut there would spoil every picture after it,
    // so anything else waits for the next start code.
    const std::string_view pending = m_pending;
    if (m_payload && *m_payload < pending.size()) {
        const std::string_view unit = pending.substr(*m_payload);
        const auto type = static_cast<unsigned char>(unit[0]) & 0x1f;
        if (type == 1 || type == 5) {
            const auto whole = trim_zeros(unit);
            add_nal(NalUnit(whole), emitted);
            // Zeros at the end may be the first bytes of the next start code.
            const std::size_t zeros = std::min<std::size_t>(unit.size() - whole.size(), 3);
            m_pending.erase(0, m_pending.size() - zeros);
            m_payload.reset();
        }
    }
    if (std::ranges::any_of(m_current, is_picture_slice)) {
        emitted.push_back(std::move(m_current));
        m_current.clear();
    }
    return emitted;
}

void AccessUnits::add_nal(NalUnit unit, std::vector<AccessUnit>& emitted) {
    if (unit.empty()) return;
    if (std::ranges::any_of(m_current, is_picture_slice) && (!is_picture_slice(unit) || starts_picture(unit))) {
        emitted.push_back(std::move(m_current));
        m_current.clear();
    }
    m_current.push_back(std::move(unit));
}

}  // namespace devices::h264
