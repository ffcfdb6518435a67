/*
 * Pairs each git call with a parser that works on porcelain text alone. The whole-file pair gives
 * short rows in the order of the lines; the one-line pair gives a fuller origin with the file name
 * and the text.
 */
#pragma once

// Line-by-line attribution of a file, whole or for one line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace git {

struct BlameLine {
    std::string commit;  // eight characters
    std::string author;
    std::string summary;
    // Seconds since the Unix epoch; 0 when git's output gave none.
    std::int64_t author_time = 0;
    friend bool operator==(const BlameLine&, const BlameLine&) = default;
};

struct LineOrigin {
    std::string commit;  // forty characters
    std::string author;
    std::string summary;
    std::string filename;
    std::string text;
    std::int64_t author_time = 0;
    friend bool operator==(const LineOrigin&, const LineOrigin&) = default;
};

[[nodiscard]] base::Result<std::vector<BlameLine>> blame_file(const std::filesystem::path& folder,
                                                              std::string_view path);
std::vector<BlameLine> read_blame(std::string_view porcelain);
// `line` counts from 1, and 0 is taken as 1.
[[nodiscard]] base::Result<std::optional<LineOrigin>> blame_lines(const std::filesystem::path& folder,
                                                                  std::string_view path, std::uint32_t line);
std::optional<LineOrigin> read_line_origin(std::string_view porcelain, std::string_view path);

}  // namespace git
