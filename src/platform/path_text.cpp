/*
 * Renders paths as text. `file_url` starts from the UTF-8 of `path_text` and escapes it byte by
 * byte, which leaves multi-byte characters whole.
 */
#include "platform/path_text.h"

#include "base/utf8.h"

namespace platform {

std::string path_text(const std::filesystem::path& path) { return base::lossy_utf8(path.native()); }

std::string file_url(const std::filesystem::path& path) {
    const std::string text = path_text(path);
    std::string escaped;
    escaped.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
            case '\\':
                escaped.push_back('/');
                break;
            case ' ':
                escaped.append("%20");
                break;
            case '#':
                escaped.append("%23");
                break;
            // Escaped so that a name holding "%20" literally becomes "%2520" and is not read back
            // as a space.
            case '%':
                escaped.append("%25");
                break;
            case '?':
                escaped.append("%3F");
                break;
            default:
                escaped.push_back(c);
        }
    }
    return (escaped.starts_with('/') ? "file://" : "file:///") + escaped;
}

}  // namespace platform
