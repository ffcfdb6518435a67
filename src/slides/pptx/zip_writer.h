#pragma once

// A ZIP archive built in memory, entry after entry, the same bytes for the
// same entries: raw Deflate, every entry dated 1980-01-01 00:00, no
// attributes, no encryption, no ZIP64. An entry or an archive that would
// need ZIP64 (4 GiB or more, or more than 65535 entries) is refused.
//
//   slides::ZipWriter zip;
//   QM_TRY(zip.add("[Content_Types].xml", types));
//   std::string bytes = QM_TRY(std::move(zip).finish());

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace slides {

inline constexpr std::uint64_t zip_entry_limit = 0xFFFFFFFFull;
inline constexpr std::size_t zip_entry_count_limit = 0xFFFF;

class ZipWriter {
public:
    // Deflate level 0 to 9.
    explicit ZipWriter(int level = 6);

    // One whole entry: its name (UTF-8) and its bytes.
    [[nodiscard]] base::Result<void> add(std::string_view name, std::string_view bytes);
    // The central directory and the end record; the archive's bytes.
    [[nodiscard]] base::Result<std::string> finish() &&;

private:
    int m_level;
    std::string m_out;
    std::string m_directory;
    std::size_t m_count = 0;
};

}  // namespace slides
