/*
 * Turns a path into a file URL, escaping only the characters handled below and turning backslashes
 * into slashes.
 */
#include "ui/file_url.h"

#include "base/utf8.h"

namespace ui {

std::string file_url(const std::filesystem::path& path) {
    const std::string text = base::lossy_utf8(path.native());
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
            // Unescaped, a literal "%20" in a name would be read as a space.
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
    // A path like "C:/a" has no leading slash, so the third one is added here.
    return (escaped.starts_with('/') ? "file://" : "file:///") + escaped;
}

}  // namespace ui
