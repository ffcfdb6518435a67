/*
 * Maps a path to a preview kind by its name alone. kind_for_path takes the last component, lowers
 * its case, tests for environment files and then passes what follows the last dot to
 * kind_of_extension. A step that finds nothing usable gives Other.
 */
#include "preview/kind.h"

#include <string>

#include "base/text.h"
#include "base/utf8.h"

namespace preview {

namespace {

// The file name of a path: its last normal component, past trailing
// separators and "." components; none for the root or "..". Only "/"
// separates: a backslash is a character of the name here.
std::string_view file_name(std::string_view path) {
    // Each round looks at the part after the last slash and cuts it off if it is empty or ".":
    // "a/b/./" becomes "a/b/.", then "a/b", and gives "b".
    while (!path.empty()) {
        const std::size_t cut = path.rfind('/');
        const std::string_view last = cut == std::string_view::npos ? path : path.substr(cut + 1);
        if (last.empty() || last == ".") {
            // What is left is a lone ".", which names no file.
            if (cut == std::string_view::npos) return {};
            path = path.substr(0, cut);
            continue;
        }
        return last == ".." ? std::string_view{} : last;
    }
    return {};
}

// e is in lower case and without its dot. A new extension goes under the case of its own length,
// or it is never compared; one outside 2 to 11 characters also needs the limits in kind_for_path
// widened.
PreviewKind kind_of_extension(std::string_view e) {
    // Fixed comparisons by length; nothing is built at run time.
    switch (e.size()) {
        case 2:
            if (e == "md") return Kind::Markdown;
            if (e == "db") return Kind::Sqlite;
            if (e == "gz") return Kind::Archive;
            break;
        case 3:
            if (e == "mkd" || e == "mdx") return Kind::Markdown;
            if (e == "mmd") return Kind::Mermaid;
            if (e == "svg") return Kind::Svg;
            if (e == "har") return Kind::Json;
            if (e == "yml") return Kind::Yaml;
            // Tables are the one kind made through table(), which records the delimiter; the other
            // kinds convert on return.
            if (e == "csv") return PreviewKind::table(Delimiter::Comma);
            if (e == "tsv" || e == "tab") return PreviewKind::table(Delimiter::Tab);
            if (e == "htm") return Kind::Html;
            if (e == "log") return Kind::Log;
            for (const std::string_view x :
                 {"png", "jpg", "jpe", "gif", "bmp", "ico", "tif", "pbm", "pgm", "ppm", "pnm"}) {
                if (e == x) return Kind::Image;
            }
            for (const std::string_view x : {"mp3", "wav", "ogg", "oga", "m4a", "aac", "aif", "caf"}) {
                if (e == x) return Kind::Audio;
            }
            for (const std::string_view x : {"mp4", "m4v", "mov", "mkv", "avi", "wmv", "mpg", "3gp"}) {
                if (e == x) return Kind::Video;
            }
            if (e == "pdf") return Kind::Pdf;
            if (e == "db3" || e == "sl3") return Kind::Sqlite;
            if (e == "xls" || e == "ods") return Kind::Spreadsheet;
            for (const std::string_view x : {"zip", "jar", "war", "ear", "apk", "aar", "whl", "xpi", "tar", "tgz"}) {
                if (e == x) return Kind::Archive;
            }
            if (e == "ttf" || e == "otf" || e == "ttc") return Kind::Font;
            break;
        case 4:
            if (e == "json") return Kind::Json;
            if (e == "yaml") return Kind::Yaml;
            if (e == "toml") return Kind::Toml;
            if (e == "html") return Kind::Html;
            if (e == "diff") return Kind::Diff;
            if (e == "jpeg" || e == "tiff" || e == "webp") return Kind::Image;
            if (e == "wave" || e == "opus" || e == "flac" || e == "aiff" || e == "aifc") return Kind::Audio;
            if (e == "mpeg" || e == "webm") return Kind::Video;
            if (e == "s3db") return Kind::Sqlite;
            if (e == "xlsx" || e == "xlsm" || e == "xlsb") return Kind::Spreadsheet;
            if (e == "vsix") return Kind::Archive;
            break;
        case 5:
            if (e == "mdown") return Kind::Markdown;
            if (e == "jsonc" || e == "json5") return Kind::Json;
            if (e == "jsonl") return Kind::JsonLines;
            if (e == "xhtml") return Kind::Html;
            if (e == "patch") return Kind::Diff;
            if (e == "ipynb") return Kind::Notebook;
            if (e == "nupkg" || e == "crate") return Kind::Archive;
            break;
        case 6:
            if (e == "ndjson") return Kind::JsonLines;
            if (e == "sqlite") return Kind::Sqlite;
            break;
        case 7:
            if (e == "mermaid") return Kind::Mermaid;
            if (e == "geojson") return Kind::Json;
            if (e == "sqlite3") return Kind::Sqlite;
            break;
        case 8:
            if (e == "markdown") return Kind::Markdown;
            if (e == "topojson") return Kind::Json;
            break;
        case 11:
            if (e == "webmanifest") return Kind::Json;
            break;
        default:
            break;
    }
    return Kind::Other;
}

}  // namespace

PreviewKind kind_for_path(std::string_view path) {
    const std::string_view raw = file_name(path);
    if (raw.empty()) return Kind::Other;
    // extension below is a view into this string, so the string must live until the return. Lower
    // case lets "A.PNG" match "png".
    const std::string name = base::ascii_lower(base::lossy_utf8(raw));
    // Tested before the extension, so that ".env.json" is an environment file and not JSON. The
    // bare ".env" would otherwise end as Other at the leading-dot test below, and "prod.env"
    // matches by its end.
    if (name.size() == 4 ? name == ".env" : name.size() > 4 && (name.starts_with(".env.") || name.ends_with(".env"))) {
        return Kind::Env;
    }
    const std::size_t dot = name.rfind('.');
    // A leading dot starts no extension: a file named just ".json" is Other.
    if (dot == std::string::npos || dot == 0) return Kind::Other;
    // Only the last extension counts: "a.tar.gz" is judged by "gz".
    const std::string_view extension = std::string_view(name).substr(dot + 1);
    // These are the shortest and longest extensions that kind_of_extension compares; "main.c" and
    // a name ending in a dot stop here.
    if (extension.size() < 2 || extension.size() > 11) return Kind::Other;
    return kind_of_extension(extension);
}

}  // namespace preview
