#include "preview/link_path.h"

#include <string>
#include <system_error>

#include "base/text.h"
#include "base/utf8.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"

namespace preview {

namespace fs = std::filesystem;

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hexadecimal digits after it stands for itself.
std::string percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_value(text[i + 1]);
            const int low = hex_value(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out.push_back(static_cast<char>(high * 16 + low));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Two separators in a row at the start, after blanks: a network path.
bool names_a_server(std::string_view text) {
    text = base::trim_unicode_space_start(text);
    return text.size() >= 2 && is_separator(text[0]) && is_separator(text[1]);
}

// Component by component: "." goes, ".." takes back the name before it and
// stays where there is none to take back.
fs::path folded(const fs::path& path) {
    fs::path out;
    for (const fs::path& part : path) {
        const std::string name = part.string();
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            const std::string last = out.empty() ? std::string() : out.filename().string();
            if (!last.empty() && last != ".." && out.has_relative_path()) {
                out = out.parent_path();
                continue;
            }
        }
        out /= part;
    }
    return out;
}

}  // namespace

fs::path link_base(const fs::path& document) {
    fs::path parent = document.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

std::optional<fs::path> link_path(const fs::path& base, std::string_view link) {
    if (link.empty() || link.starts_with('#')) return std::nullopt;
    if (link.size() > 6 && link.starts_with("file://")) {
        link.remove_prefix(7);
    } else if (const std::size_t colon = link.find(':'); colon != std::string_view::npos && colon >= 2) {
        // A scheme: another program's or the network's, never a file here.
        return std::nullopt;
    }
    link = link.substr(0, link.find_first_of("?#"));
    const std::string text = base::lossy_utf8(percent_decoded(link));
    if (text.empty() || names_a_server(text)) return std::nullopt;
    fs::path result = folded(base / fs::path(text));
    if (names_a_server(result.string())) return std::nullopt;
    return result;
}

std::optional<fs::path> existing_link_path(const fs::path& base, std::string_view link) {
    std::optional<fs::path> path = link_path(base, link);
    if (!path) return std::nullopt;
    // A link is followed from the UI thread, which never looks at a network
    // drive: a path on one is kept, for the opener to look at on the
    // drive's own thread.
    if (platform::drive_at(*path)) return path;
    if (!platform::path_facts(*path)) return std::nullopt;
    return path;
}

}  // namespace preview
