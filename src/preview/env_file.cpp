#include "preview/env_file.h"

#include <algorithm>

#include "base/text.h"
#include "base/utf8.h"

namespace preview {

std::vector<EnvRow> parse_env_file(std::string_view text) {
    std::vector<EnvRow> rows;
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t feed = text.find('\n', at);
        const std::size_t end = feed == std::string_view::npos ? text.size() : feed;
        std::string_view line = base::trim_unicode_space(text.substr(at, end - at));
        at = end + 1;
        if (line.empty()) continue;
        if (line.starts_with('#')) {
            rows.emplace_back(EnvComment{std::string(base::trim_unicode_space(line.substr(1)))});
            continue;
        }
        if (line.size() >= 7 && line.starts_with("export ")) line.remove_prefix(7);
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view key = base::trim_unicode_space(line.substr(0, equals));
        std::string_view value = base::trim_unicode_space(line.substr(equals + 1));
        const bool quoted =
            value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
        if (quoted) {
            value = value.substr(1, value.size() - 2);
        } else if (const std::size_t comment = value.find(" #"); comment != std::string_view::npos) {
            value = base::trim_unicode_space_end(value.substr(0, comment));
        }
        rows.emplace_back(EnvVar{std::string(key), std::string(value)});
    }
    return rows;
}

std::string masked_env_value(std::string_view value) {
    const std::size_t count = std::clamp<std::size_t>(base::utf8_char_count(value), 6, 16);
    std::string out;
    out.reserve(count * 3);
    for (std::size_t i = 0; i < count; ++i) out.append("\u2022");
    return out;
}

}  // namespace preview
