#pragma once

// The parts of a ZIP container held in memory, such as a workbook, found by
// name and inflated one at a time within a size cap. Only what such
// documents use is read: stored and deflated entries, no ZIP64, no
// encryption.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace documents {

struct ZipPart {
    std::string name;
    std::uint16_t method = 0;
    std::uint64_t packed = 0;
    std::uint64_t size = 0;
    std::uint64_t local_header = 0;
};

class ZipParts {
public:
    // None when the bytes hold no ZIP directory.
    static std::optional<ZipParts> open(std::string_view bytes);

    const std::vector<ZipPart>& parts() const { return m_parts; }
    // The part of this name, ASCII case and "\" for "/" forgiven.
    const ZipPart* find(std::string_view name) const;
    // The part's bytes, refused when it would unpack past `limit`.
    [[nodiscard]] base::Result<std::string> read(const ZipPart& part, std::uint64_t limit) const;

private:
    std::string_view m_bytes;
    std::vector<ZipPart> m_parts;
};

}  // namespace documents
