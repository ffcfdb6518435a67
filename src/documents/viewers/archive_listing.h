#pragma once

// The entries of an archive as a table, read without extracting anything:
// ZIP from its central directory, TAR (plain or inside gzip) as a stream of
// headers with GNU long names and pax paths merged in, and a lone gzip file
// sized from its trailer. Hostile or huge archives are bounded by the caps.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace documents {

struct ArchiveTable {
    std::vector<std::string> columns;
    std::vector<std::vector<std::string>> rows;
    // Set only when the listing was cut short.
    std::optional<std::string> note;
};

inline constexpr std::size_t archive_row_limit = 100'000;
inline constexpr std::size_t archive_name_bytes_limit = 16'777'216;
inline constexpr std::size_t archive_header_data_limit = 65'536;

// Blocks; call it off the UI thread.
[[nodiscard]] base::Result<ArchiveTable> list_archive(const std::filesystem::path& path);

}  // namespace documents
