/*
 * Carries a connection's requests from the reader to their answers. A loop reads one request at a
 * time, dispatch settles host and access, a page kind gets the first say, and then the server's
 * own routes or the site folder answer. Site files are tried first through a strict open that
 * follows no link, then through a general one that checks where the opened file really lies. The
 * event stream differs: it takes the socket over and lives until its page goes, fed by other
 * threads through an outbox. Room membership is guarded by the room lock and stored values by the
 * storage lock, and the two are not held together here.
 */
#include "artifact_server/routes.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <linux/openat2.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include "artifact_server/connections.h"
#include "artifact_server/kinds.h"
#include "artifact_server/server.h"
#include "artifact_server/storage.h"
#include "base/json.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/path_looks.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/root.h"
#include "runtime/own_resources.h"

namespace artifacts {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view no_file = "The artifact has no such file.";
constexpr std::string_view no_call = "The app has no such call.";
constexpr std::string_view not_own_page = "only the artifact's own page may ask this";
constexpr std::string_view look_only_refusal = "this artifact is shared to look at only";
// Bounds the whole body of one room post, while the limit below it bounds each message by its data
// written out again as JSON.
constexpr std::size_t room_body_limit = 512 * 1024;
constexpr std::size_t message_limit = 64 * 1024;
// Each frame becomes one iovec of a single sendmsg, so this must not exceed the system's limit on
// parts, which is 1024 on Linux.
constexpr std::size_t frames_per_write = 64;

// Changes ASCII letters only and ignores the locale, so the bytes of other UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

bool ascii_equal_folded(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

std::string hex(std::uint64_t value) { return fmt::format("{:x}", value); }

Answer answer(HttpResponse response, bool close = false) { return Answer{std::move(response), close}; }

HttpResponse not_found() { return text_response(404, std::string(no_file)); }

bool is_get_or_head(const HttpRequest& request) { return request.method == "GET" || request.method == "HEAD"; }

// Nineteen digits reach 9999999999999999999 at most, which is below 2^64 (about 1.8e19), so stoull
// cannot overflow and throw. A longer text is refused even if its extra digits are leading zeros;
// signs and spaces are refused too.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return std::stoull(std::string(text));
}

std::string_view trim_spaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// With "no-cache" a browser may keep the file but must ask again before using it, and the ETag
// lets serve_opened answer that with a short 304.
HttpResponse file_headers(HttpResponse response, const std::string& content_type, const std::string& etag) {
    return std::move(response)
        .with_header("Content-Type", content_type)
        .with_header("ETag", etag)
        .with_header("Cache-Control", "no-cache")
        .with_header("X-Content-Type-Options", "nosniff");
}

// A regular file reached from the site folder through no link at all,
// answered from the one descriptor the kernel opened beneath the folder;
// none when anything else lies there, for the general path to decide.
std::optional<HttpResponse> serve_plain_file(const fs::path& site, const std::string& relative,
                                             const HttpRequest& request, bool guest);

// Rebuilds the path from its segments instead of joining the raw text, so "/a//./b.css" becomes
// "a/b.css". The order of the attempts matters: the entry for the root, a plain file, a folder's
// index, a file reached through links, the entry again for a name without a dot, and last a 404.
Answer serve_site(ArtifactServer& server, const HttpRequest& request, bool guest) {
    const fs::path site = server.folder_now() / "site";
    const std::string entry = server.entry_now();
    std::string relative;
    std::string_view last;
    std::string_view rest = request.path;
    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view segment = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (segment.empty() || segment == ".") continue;
        // A leading dot covers ".." as well as hidden names. The length 3 is given because the
        // literal holds a NUL, which would otherwise end the set early; a NUL in a name would also
        // cut the C string passed to the kernel.
        if (segment.front() == '.' || segment.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos)
            return answer(not_found());
        if (!relative.empty()) relative += '/';
        relative += segment;
        // A view into request.path, which outlives this call, so it stays valid after the loop.
        last = segment;
    }
    auto serve_entry = [&] {
        if (auto plain = serve_plain_file(site, entry, request, guest)) return answer(std::move(*plain));
        return answer(serve_file(site, site / entry, request, guest));
    };
    if (relative.empty()) {
        // An entry such as "app/index.html" is reached by a redirect, so that the browser resolves
        // its relative links against "/app/" and not against the root.
        if (entry.find('/') != std::string::npos) return answer(redirect(302, "/" + entry));
        return serve_entry();
    }
    if (auto plain = serve_plain_file(site, relative, request, guest)) return answer(std::move(*plain));
    const fs::path target = site / relative;
    const platform::PathKind kind = platform::path_kind(target, platform::Links::Followed);
    if (kind == platform::PathKind::Folder) {
        // Without the slash, a link to "a.css" in the index of "/docs" would be looked for at
        // "/a.css" and not at "/docs/a.css".
        if (!request.path.ends_with('/')) return answer(redirect(301, request.path + "/"));
        // A folder without an index falls through to the checks below: "/docs/" then gets the
        // entry, while "/v1.2/" has a dot in its last segment and ends as a 404.
        if (platform::path_kind(target / "index.html", platform::Links::Followed) == platform::PathKind::File)
            return answer(serve_file(site, target / "index.html", request, guest));
    } else if (kind != platform::PathKind::Nothing) {
        return answer(serve_file(site, target, request, guest));
    }
    // A name without a dot is taken for an address the page handles itself: "/settings/profile"
    // gets the entry, but a missing "/logo.png" goes on to the 404.
    if (last.find('.') == std::string::npos) return serve_entry();
    // Browsers ask for this on their own, so a site without an icon answers with nothing instead
    // of an error.
    if (request.path == "/favicon.ico") {
        HttpResponse empty;
        empty.status = 204;
        return answer(std::move(empty));
    }
    return answer(not_found());
}

}  // namespace

namespace {

// `file` is the name in the URL and `resource` the name of the embedded copy. They may differ, as
// they do for the JetBrains Mono rows, so a change to one does not need the other.
struct KitFont {
    std::string_view file;
    std::string_view family;
    int weight;
    bool italic;
    // The program's own embedded copy.
    std::string_view resource;
};

constexpr KitFont kit_fonts[] = {
    {"Inter-Regular.otf", "Inter", 400, false, "Inter-Regular.otf"},
    {"Inter-Italic.otf", "Inter", 400, true, "Inter-Italic.otf"},
    {"Inter-Medium.otf", "Inter", 500, false, "Inter-Medium.otf"},
    {"Inter-SemiBold.otf", "Inter", 600, false, "Inter-SemiBold.otf"},
    {"Inter-Bold.otf", "Inter", 700, false, "Inter-Bold.otf"},
    {"Inter-BoldItalic.otf", "Inter", 700, true, "Inter-BoldItalic.otf"},
    {"JetBrainsMono-Regular.ttf", "JetBrains Mono", 400, false, "JetBrainsMonoNL-Regular.ttf"},
    {"JetBrainsMono-Italic.ttf", "JetBrains Mono", 400, true, "JetBrainsMonoNL-Italic.ttf"},
    {"JetBrainsMono-Bold.ttf", "JetBrains Mono", 700, false, "JetBrainsMonoNL-Bold.ttf"},
    {"JetBrainsMono-BoldItalic.ttf", "JetBrains Mono", 700, true, "JetBrainsMonoNL-BoldItalic.ttf"},
};

// Only the program links the fonts in; elsewhere a font is not there.
std::optional<std::string> font_bytes(std::string_view resource) {
    return runtime::own_resource(":/quillmarch/fonts/" + std::string(resource));
}

}  // namespace

// `base` is put straight before the file name and must end with a slash: "/_artifact/kit/font/"
// gives "/_artifact/kit/font/Inter-Bold.otf". The doubled braces in the format text come out as
// single ones.
std::string kit_fonts_css(std::string_view base) {
    std::string css;
    for (const KitFont& font : kit_fonts) {
        const bool otf = font.file.ends_with(".otf");
        css += fmt::format(
            "@font-face {{ font-family: \"{}\"; font-weight: {}; font-style: {}; font-display: block; "
            "src: url(\"{}{}\") format(\"{}\"); }}\n",
            font.family, font.weight, font.italic ? "italic" : "normal", base, font.file,
            otf ? "opentype" : "truetype");
    }
    return css;
}

// The requested name is only compared with the table; the resource name comes from the matching
// row. None means an unknown name or a font that is not linked into this program.
std::optional<HttpResponse> kit_font(std::string_view file) {
    for (const KitFont& font : kit_fonts)
        if (font.file == file)
            if (auto bytes = font_bytes(font.resource)) {
                HttpResponse response;
                response.headers.emplace_back("Content-Type", file.ends_with(".otf") ? "font/otf" : "font/ttf");
                // Fonts carry no ETag, so a browser reuses them for a day without asking.
                response.headers.emplace_back("Cache-Control", "max-age=86400");
                response.body = std::move(*bytes);
                return response;
            }
    return std::nullopt;
}

namespace {

std::string read_asset(std::string_view name) {
    // A missing resource becomes an empty text, so the routes still answer 200 with an empty body.
    return runtime::own_resource(":/quillmarch/artifact_server/" + std::string(name)).value_or(std::string());
}

// A page kind registered under the artifact's kind, read fresh at every
// request so that a republished artifact is served by its new kind.
std::shared_ptr<PageKind> kind_of(const ArtifactServer& server) {
    if (!server.kinds) return nullptr;
    const std::string name = server.kind_now();
    if (name.empty()) return nullptr;
    // A kind registered without being a PageKind gives null here, and the server's own routes then
    // answer alone.
    return std::dynamic_pointer_cast<PageKind>(server.kinds->find(name));
}

}  // namespace

const std::string& page_script() {
    // Read at the first call and kept for the life of the program. The language makes sure that
    // threads arriving together initialise it once.
    static const std::string script = read_asset("client.js");
    return script;
}

// Any name other than "ui.js" gets the style sheet, so callers must settle which names exist
// before they ask.
const std::string& embedded_asset(std::string_view name) {
    static const std::string css = read_asset("kit.css");
    static const std::string ui = read_asset("ui.js");
    return name == "ui.js" ? ui : css;
}

std::string content_type_for(std::string_view path) {
    // Only the last segment is looked at, so the dot of a folder does not count: "v1.2/readme" has
    // no extension and gets the general binary type.
    const std::size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    // Folded so that "PHOTO.JPG" finds the "jpg" row; the rows themselves must be written in lower
    // case.
    const std::string ext = ascii_lower(name.substr(dot + 1));
    static const std::pair<std::string_view, std::string_view> table[] = {
        {"html", "text/html; charset=utf-8"},
        {"htm", "text/html; charset=utf-8"},
        {"css", "text/css; charset=utf-8"},
        {"js", "text/javascript; charset=utf-8"},
        {"mjs", "text/javascript; charset=utf-8"},
        {"cjs", "text/javascript; charset=utf-8"},
        {"json", "application/json"},
        {"map", "application/json"},
        {"txt", "text/plain; charset=utf-8"},
        {"md", "text/plain; charset=utf-8"},
        {"csv", "text/csv; charset=utf-8"},
        {"xml", "application/xml"},
        {"svg", "image/svg+xml"},
        {"png", "image/png"},
        {"jpg", "image/jpeg"},
        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},
        {"webp", "image/webp"},
        {"avif", "image/avif"},
        {"ico", "image/x-icon"},
        {"bmp", "image/bmp"},
        {"woff", "font/woff"},
        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},
        {"otf", "font/otf"},
        {"pdf", "application/pdf"},
        {"wasm", "application/wasm"},
        {"mp3", "audio/mpeg"},
        {"wav", "audio/wav"},
        {"ogg", "audio/ogg"},
        {"oga", "audio/ogg"},
        {"m4a", "audio/mp4"},
        {"mp4", "video/mp4"},
        {"m4v", "video/mp4"},
        {"webm", "video/webm"},
        {"mov", "video/quicktime"},
        {"gltf", "model/gltf+json"},
        {"glb", "model/gltf-binary"},
        {"zip", "application/zip"},
        {"webmanifest", "application/manifest+json"},
    };
    for (const auto& [e, type] : table)
        if (e == ext) return std::string(type);
    return "application/octet-stream";
}

// Gives the first and last byte, both included. For a file of 1000 bytes "bytes=0-99" is 0 to 99,
// "bytes=900-" is 900 to 999, "bytes=-200" is 800 to 999 and "bytes=990-5000" is 990 to 999. None
// makes serve_opened send the whole file with 200, so a malformed or unsatisfiable range is
// ignored and not refused.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(std::string_view value, std::uint64_t size) {
    value = trim_spaces(value);
    if (!value.starts_with("bytes=")) return std::nullopt;
    value.remove_prefix(6);
    const std::size_t dash = value.find('-');
    // Several ranges at once are not taken. An empty file must leave here, since `size - 1` below
    // would wrap round.
    if (dash == std::string_view::npos || value.find(',') != std::string_view::npos || size == 0) return std::nullopt;
    const std::string_view first_text = trim_spaces(value.substr(0, dash));
    const std::string_view last_text = trim_spaces(value.substr(dash + 1));
    std::uint64_t first = 0;
    std::uint64_t last = size - 1;
    if (!first_text.empty()) {
        auto a = decimal(first_text);
        if (!a) return std::nullopt;
        first = *a;
        if (!last_text.empty()) {
            auto b = decimal(last_text);
            if (!b) return std::nullopt;
            last = std::min(*b, size - 1);
        }
    } else {
        auto n = decimal(last_text);
        if (!n) return std::nullopt;
        // A suffix longer than the file means the whole file. "bytes=-0" makes `first` equal to
        // `size`, which the last check turns away.
        first = *n > size ? 0 : size - *n;
    }
    if (first >= size || last < first) return std::nullopt;
    return std::pair{first, last};
}

// Gives the offset just past the ">" of the first such opening tag, compared without regard to
// ASCII case. It is a plain scan, not an HTML parser, so a tag written inside a comment is found
// as well.
std::optional<std::size_t> find_open_tag(std::string_view bytes, std::string_view tag) {
    std::size_t at = 0;
    while ((at = bytes.find('<', at)) != std::string_view::npos) {
        const std::size_t name_end = at + 1 + tag.size();
        // The strict comparison guarantees a byte after the name, which the next line reads.
        if (name_end < bytes.size() && ascii_equal_folded(bytes.substr(at + 1, tag.size()), tag)) {
            const char after = bytes[name_end];
            // The name must end here, or a search for "head" would stop at "<header>".
            if (after == '\t' || after == '\n' || after == '\f' || after == '\r' || after == ' ' || after == '>' ||
                after == '/') {
                const std::size_t close = bytes.find('>', name_end);
                // The tag is cut off by the end of the text, so there is no place behind it to
                // report.
                if (close == std::string_view::npos) return std::nullopt;
                return close + 1;
            }
        }
        ++at;
    }
    return std::nullopt;
}

// Puts the script tag right behind the opening head tag, ahead of the scripts written there, so
// that it runs before them. In "<!doctype html><head><title>" it lands before "<title>"; without a
// head it goes behind the html tag, then the doctype, and failing those at the very start.
std::string inject_page_script(std::string_view page, bool guest) {
    // A prefix of the page, so an offset found in it is also right for the whole page. Tags beyond
    // the first 64 KiB are not looked for.
    const std::string_view head = page.substr(0, 65536);
    std::size_t point = 0;
    if (auto at = find_open_tag(head, "head")) {
        point = *at;
    } else if (auto html = find_open_tag(head, "html")) {
        point = *html;
    } else if (auto doctype = find_open_tag(head, "!doctype")) {
        point = *doctype;
    }
    const std::string_view tag = guest ? "<script src=\"/_artifact/client.js?guest\"></script>"
                                       : "<script src=\"/_artifact/client.js\"></script>";
    std::string out;
    out.reserve(page.size() + tag.size());
    out.append(page.substr(0, point));
    out.append(tag);
    out.append(page.substr(point));
    return out;
}

// Judges by the headers a browser adds itself. A header that is absent raises no objection; one
// that is present must agree. The origin is compared with its port, so a page from another port of
// the same machine is refused.
bool from_own_page(const HttpRequest& request) {
    const std::string* host = header_value(request, "host");
    if (const std::string* origin = header_value(request, "origin"))
        if (!host || *origin != "http://" + *host) return false;
    // "none" is what browsers send when the user opened the address directly. "same-site" is
    // refused because it ignores ports.
    if (const std::string* site = header_value(request, "sec-fetch-site"))
        if (*site != "none" && *site != "same-origin") return false;
    return true;
}

std::optional<std::uint64_t> page_number(const HttpRequest& request) {
    const std::string* value = header_value(request, "x-artifact-page");
    if (!value) return std::nullopt;
    std::string_view text = *value;
    // One leading plus is allowed, so "+7" is page 7; decimal itself takes no sign.
    if (text.starts_with('+')) text.remove_prefix(1);
    return decimal(text);
}

// Expects a decoded path and encodes all but plain characters and slashes, so a space becomes
// "%20" and a line break cannot start a new header. A "?" is encoded too, which means that no
// query can be passed on this way.
HttpResponse redirect(std::uint16_t status, std::string_view path) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string location;
    // As an unsigned char a byte above 0x7f stays positive and both halves index the sixteen
    // digits: 0xC3 gives "C" and "3".
    for (unsigned char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            location.push_back(char(c));
        } else {
            location.push_back('%');
            location.push_back(digits[c >> 4]);
            location.push_back(digits[c & 15]);
        }
    }
    HttpResponse response;
    response.status = status;
    response.headers.emplace_back("Location", std::move(location));
    return response;
}

namespace {

// The resolved path of what a descriptor holds open: one look-up instead of
// a walk through every component of the path. Without /proc, the walk.
std::optional<fs::path> opened_path(int fd, const fs::path& asked) {
    if (base::Result<fs::path> held = platform::path_of_open(fd)) {
        // What is not a file on disk has no leading slash in its link text, as in "pipe:[123]".
        // The reference points into `held`, so the tests must come before the move.
        const std::string& resolved = held->native();
        // Replaced or removed since it was opened: no longer the site's.
        if (resolved.ends_with(" (deleted)") || !resolved.starts_with('/')) return std::nullopt;
        return std::move(*held);
    }
    base::Result<fs::path> walked = platform::canonical_path(asked);
    if (!walked) return std::nullopt;
    return std::move(*walked);
}

}  // namespace

namespace {

// Takes over the descriptor; `st` must come from that same descriptor, since the size, the ETag
// and the ranges all rest on it. `name` serves only to choose the content type.
HttpResponse serve_opened(Fd fd, const struct stat& st, std::string_view name, const HttpRequest& request, bool guest) {
    const std::uint64_t size = std::uint64_t(st.st_size);
    const std::int64_t nanos = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    const std::string type = content_type_for(name);
    // A page above the limit is served like any other file, without the script but with ranges.
    const bool with_script = type.starts_with("text/html") && size <= script_page_limit;
    // Size and change time in hex: a file of 1024 bytes starts with "400-". The ending keeps the
    // guest's and the owner's page apart, because their injected tags differ though the file is
    // the same. A time before 1970 counts as 0.
    const std::string etag = "\"" + hex(size) + "-" + hex(nanos > 0 ? std::uint64_t(nanos) : 0) +
                             (with_script ? (guest ? "-g" : "-p") : "") + "\"";
    // Compared as one exact text: a list of tags or a weak "W/" tag does not match and gets the
    // full answer.
    if (const std::string* match = header_value(request, "if-none-match"); match && *match == etag) {
        HttpResponse response;
        response.status = 304;
        return file_headers(std::move(response), type, etag);
    }
    // The injected tag shifts the bytes behind it, so such a page is built in memory and offers no
    // ranges.
    if (with_script) {
        std::string page(size, '\0');
        std::size_t got = 0;
        while (got < size) {
            const ssize_t n = platform::retry_on_eintr([&] { return ::read(fd.get(), page.data() + got, size - got); });
            if (n <= 0) break;
            got += std::size_t(n);
        }
        // The file shrank or failed while it was read. The rest of `page` is still zero bytes,
        // which must not go out as content.
        if (got != size) return not_found();
        HttpResponse response;
        response.body = inject_page_script(page, guest);
        return file_headers(std::move(response), type, etag);
    }
    HttpResponse response = file_headers(HttpResponse{}, type, etag).with_header("Accept-Ranges", "bytes");
    if (const std::string* range_header = header_value(request, "range"))
        if (auto range = parse_range(*range_header, size)) {
            response.status = 206;
            // Both ends are included, so 0 to 99 makes 100 bytes.
            const std::uint64_t length = range->second - range->first + 1;
            return std::move(response)
                .with_content_range(fmt::format("bytes {}-{}/{}", range->first, range->second, size))
                .with_body(FileRange{std::move(fd), range->first, length});
        }
    // The answer now owns the descriptor, which must stay open until the body has been written.
    return std::move(response).with_body(FileRange{std::move(fd), 0, size});
}

// Non-blocking, so that a pipe put in the site cannot hold the request.
constexpr int file_open_flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// The site folder reached from the artifact's folder that holds it, itself
// reached from the held library: a site that is a link leading out of that
// folder, or an artifact's folder that is a link out of the library, serves
// nothing.
Fd open_site(const fs::path& site) {
    auto root = platform::Root::held_folder(site.has_parent_path() ? site.parent_path() : fs::path("."));
    if (!root) return Fd();
    auto opened = platform::open_folder_beneath(*root, site);
    // The descriptor changes owner here: released by the platform's holder, closed by the Fd
    // returned. A failure gives an empty Fd, which callers test.
    return opened ? Fd(opened->release()) : Fd();
}

std::optional<HttpResponse> serve_plain_file(const fs::path& site, const std::string& relative,
                                             const HttpRequest& request, bool guest) {
    const Fd site_fd = open_site(site);
    if (!site_fd) return std::nullopt;
    // Beneath the folder and through no link: what opens lies inside the
    // site's real path by construction, so no resolved path is needed.
    open_how how{};
    // The kernel refuses the call if unknown bits are set or a mode is given without creating a
    // file, so the fields not named here must stay zero.
    how.flags = file_open_flags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    // A kernel that lacks this call returns -1 like any other failure. The Fd is then empty and
    // the caller goes on to the general path.
    Fd fd(int(::syscall(SYS_openat2, site_fd.get(), relative.c_str(), &how, sizeof how)));
    if (!fd) return std::nullopt;
    struct stat st {};
    // A folder or a pipe can be opened with these flags as well, so the type is asked of the open
    // descriptor and not of the name.
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    const std::size_t slash = relative.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(relative) : std::string_view(relative).substr(slash + 1);
    return serve_opened(std::move(fd), st, name, request, guest);
}

}  // namespace

// The general way, which follows links as long as they end inside the site. Both paths compared
// are resolved from open descriptors, so a site folder whose own path contains a link still
// matches its files.
HttpResponse serve_file(const fs::path& site, const fs::path& file, const HttpRequest& request, bool guest) {
    // The containment is checked on what was opened, so a link swapped in
    // between the check and the open cannot lead outside.
    const Fd site_fd = open_site(site);
    const auto site_real = site_fd ? opened_path(site_fd.get(), site) : std::nullopt;
    if (!site_real) return not_found();
    // Never waits on a pipe put at the name, and refuses what is no plain file.
    auto named = platform::NamedFile::open(file);
    // Released twice: first out of the named file, then out of the platform's descriptor into this
    // Fd. If the open failed, -1 makes an empty Fd and the checks below end in a 404.
    Fd fd(named ? std::move(*named).release().release() : -1);
    const auto opened = fd ? opened_path(fd.get(), file) : std::nullopt;
    if (!opened || !platform::lexically_holds(*site_real, *opened)) return not_found();
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return not_found();
    // The type follows the resolved name: a link "start" that leads to "start.html" is served as
    // HTML and gets the script.
    return serve_opened(std::move(fd), st, opened->native(), request, guest);
}

HttpResponse asset_response(std::string content_type, std::string bytes) {
    HttpResponse response;
    response.headers.emplace_back("Content-Type", std::move(content_type));
    // No ETag goes with these bytes, so asking again brings them in full and a new program's
    // assets are picked up at once.
    response.headers.emplace_back("Cache-Control", "no-cache");
    response.body = std::move(bytes);
    return response;
}

// The second value is the key that was changed, or none, and tells the shared route what to
// broadcast. A PUT that succeeds reports its key even if the value was the same as before.
std::pair<HttpResponse, std::optional<std::string>> serve_storage(ArtifactServer& server, const fs::path& folder,
                                                                  const HttpRequest& request) {
    const std::optional<std::string> key = query_param(request, "key");
    auto failure = [](const base::Error& error) { return json_error(400, error.with_causes()); };
    HttpResponse done;
    done.status = 204;
    // Without a key, reading lists all keys with their sizes, while writing is refused: there is
    // no way to change everything at once.
    if (!key) {
        if (!is_get_or_head(request)) return {json_error(400, "say which key: ?key=…"), std::nullopt};
        base::Json keys = base::Json::array();
        for (const storage::KeptValue& kept : storage::list_keys(folder)) {
            base::Json entry = base::Json::object();
            entry["key"] = kept.key;
            entry["bytes"] = kept.bytes;
            keys.push_back(std::move(entry));
        }
        base::Json object = base::Json::object();
        object["keys"] = std::move(keys);
        return {json_response(200, base::to_json_text(object)), std::nullopt};
    }
    if (is_get_or_head(request)) {
        auto value = storage::read_value(folder, *key);
        if (!value) return {failure(value.error()), std::nullopt};
        // A key never written reads as JSON null with status 200, so a page needs no special case
        // for it.
        return {json_response(200, value->value_or("null")), std::nullopt};
    }
    if (request.method == "PUT") {
        base::Result<void> written;
        {
            // Held for the change on disk alone. The caller locks the room for its broadcast after
            // this lock is gone.
            std::lock_guard lock(server.storage_lock);
            written = storage::write_value(folder, *key, request.body);
        }
        if (!written) return {failure(written.error()), std::nullopt};
        return {std::move(done), *key};
    }
    if (request.method == "DELETE") {
        base::Result<bool> removed;
        {
            std::lock_guard lock(server.storage_lock);
            removed = storage::remove_value(folder, *key);
        }
        if (!removed) return {failure(removed.error()), std::nullopt};
        // Removing a key that was not there also succeeds with 204 but reports no change, so no
        // page is told.
        return {std::move(done), *removed ? key : std::nullopt};
    }
    return {json_error(405, "storage takes GET, PUT and DELETE").with_header("Allow", "GET, PUT, DELETE"),
            std::nullopt};
}

// Handles a rename and then the messages of one post. The room lock is taken anew for each step,
// so the page may leave in between; that is why every step looks it up again and does not keep an
// iterator.
HttpResponse room_post(ArtifactServer& server, std::string_view body, Access access) {
    if (body.size() > room_body_limit) return json_error(413, "too much said at once");
    auto parsed = base::parse_json(body);
    if (!parsed) return json_error(400, "the room takes JSON");
    const base::Json& json = *parsed;
    auto gone = [] { return json_error(409, "this page is not connected to the room right now"); };
    // A body that is no object, or has no usable page number, gets the same 409 as a page that has
    // left.
    if (!json.is_object()) return gone();
    const auto page = base::json_u64(json, "page");
    if (!page) return gone();
    const bool owner = access == Access::owner;
    {
        std::lock_guard lock(server.room.lock);
        auto it = server.room.contents.members.find(*page);
        // The access must match the one the page joined with: a guest who gives the number of an
        // owner's page is answered as if that page did not exist.
        if (it == server.room.contents.members.end() || it->second.host != owner) return gone();
    }
    if (auto name = base::json_string(json, "name")) {
        const std::string cleaned = clean_person_name(*name);
        {
            std::lock_guard lock(server.room.lock);
            auto& members = server.room.contents.members;
            if (auto it = members.find(*page); it != members.end()) {
                const std::string who = it->second.who;
                // Someone with several pages open is renamed on all of them, since people_of takes
                // the name from the first page it meets.
                for (auto& [number, member] : members)
                    if (member.who == who) member.name = cleaned;
                send_people(server.room.contents);
            }
        }
        // Called after the room lock is released: a listener that locked the room itself would
        // otherwise wait on a mutex this thread holds.
        server.notify_change();
    }
    if (const base::Json* messages = base::json_array(json, "messages")) {
        for (const base::Json& message : *messages) {
            // An entry that is no object, or has no "data", is sent on with null as its data.
            const base::Json* data = message.is_object() ? base::json_member(message, "data") : nullptr;
            const std::string data_text = base::to_json_text(data ? *data : base::Json());
            // Messages are handled in turn, so those ahead of an oversized one have already been
            // queued when this answer is given.
            if (data_text.size() > message_limit) return json_error(413, "a message can be 64 KB at most");
            const std::optional<std::string> to =
                message.is_object() ? base::json_string(message, "to") : std::optional<std::string>();
            // Locked per message, after the JSON has been measured, so that a long list does not
            // keep the room from others throughout.
            std::lock_guard lock(server.room.lock);
            auto& members = server.room.contents.members;
            auto sender = members.find(*page);
            if (sender == members.end()) continue;
            base::Json sent = base::Json::object();
            // Taken from the membership and not from the post, so a page cannot name another
            // sender.
            sent["from"] = sender->second.who;
            sent["data"] = data ? *data : base::Json();
            const Frame frame =
                std::make_shared<const std::string>("event: message\ndata: " + base::to_json_text(sent) + "\n\n");
            for (auto& [number, member] : members) {
                // Only the sending page is left out; other pages of the same person do receive the
                // message.
                if (number == *page) continue;
                // "to" names a person and not a page, so each page that person has open gets a
                // copy.
                if (to && member.who != *to) continue;
                queue_room_frame(*member.outbox, frame);
            }
        }
    }
    HttpResponse done;
    done.status = 204;
    return done;
}

// Joins the page to the room and then serves its event stream on the calling thread, returning
// only when the stream has ended. It owns the socket, which closes on return.
void artifact_room(Fd socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server,
                   const HttpRequest& request, Access access, bool network) {
    const std::optional<std::string> who = query_param(request, "who");
    if (!who || !is_person_id(*who)) {
        (void)write_response(text_response(400, "say who you are: ?who=…"), socket.get(), false, false);
        return;
    }
    const std::string name = clean_person_name(query_param(request, "name").value_or(""));
    auto outbox = std::make_shared<Outbox>();
    std::uint64_t page = 0;
    {
        // Joining and queueing "hello" happen under one hold of the room lock. A broadcast from
        // another thread therefore comes either before the page is a member or behind its "hello",
        // which stays the first frame.
        std::lock_guard lock(server->room.lock);
        RoomContents& contents = server->room.contents;
        if (contents.members.size() >= room_page_limit) {
            // Answered outside the lock: a slow reader must not hold the room.
            page = 0;
        } else {
            // Raised before use, so the first page is 1 and 0 is left to mean that the room was
            // full.
            page = ++contents.next_page;
            const bool host = access == Access::owner;
            // Look-only visitors count as guests too: whoever is not the owner is removed by
            // close_guest_pages.
            contents.members.emplace(page, RoomMember{*who, name, host, outbox, !host});
            const std::vector<Person> people = people_of(contents);
            base::Json hello = base::Json::object();
            hello["page"] = page;
            hello["you"] = person_json(Person{*who, name, host});
            hello["people"] = people_json(people);
            hello["change"] = access != Access::look_only;
            queue_room_frame(*outbox, room_frame("hello", hello));
            // For the others only, as the new page has the same list in its "hello".
            const Frame people_frame = std::make_shared<const std::string>(room_frame("people", people_json(people)));
            for (auto& [number, member] : contents.members)
                if (number != page) queue_room_frame(*member.outbox, people_frame);
        }
    }
    if (page == 0) {
        (void)write_response(text_response(503, "Too many pages are open on this artifact."), socket.get(), false,
                             false);
        return;
    }
    // A stream let go ends as a closed page does: its page joins again.
    slot.begin_stream(server->settings.streams, network ? streams_per_peer : 0, [outbox] { outbox->close(); });
    server->notify_change();
    // A lambda, so that each early return in it still reaches the clean-up below and the page
    // leaves the room.
    auto stream = [&]() {
        // No length is given, so the answer lasts until the connection closes. "retry" tells the
        // browser to wait 1.5 seconds before it connects again, and the version comes ahead of any
        // queued frame.
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\nretry: 1500\n\nevent: version\ndata: " +
            std::to_string(server->version_now()) + "\n\n";
        if (!send_all(socket.get(), head)) return;
        // Switched only after the head is out: the head may wait for the socket up to the send
        // limit, but a later frame may not hold this thread.
        const int flags = ::fcntl(socket.get(), F_GETFL);
        if (flags < 0 || ::fcntl(socket.get(), F_SETFL, flags | O_NONBLOCK) != 0) return;
        const StreamTimes& times = server->settings.stream;
        int idle = 0;
        std::vector<Frame> frames;
        std::vector<iovec> parts;
        while (!server->stop->load()) {
            frames.clear();
            {
                std::unique_lock lock(outbox->lock);
                // The wait is bounded so that the stop flag and a vanished client are noticed in a
                // quiet room. The condition is tested before sleeping, so a frame queued earlier
                // is not missed.
                outbox->wake.wait_for(lock, times.idle_check,
                                      [&] { return !outbox->queue.empty() || outbox->closed.load(); });
                // The queue is looked at before the closed flag, so frames queued ahead of the
                // closing are still sent.
                if (!outbox->queue.empty()) {
                    // What has piled up goes out in one write.
                    while (!outbox->queue.empty() && frames.size() < frames_per_write) {
                        // Moved out so that the write happens without the lock, and broadcasters
                        // need not wait for the network.
                        frames.push_back(std::move(outbox->queue.front()));
                        outbox->queue.pop_front();
                    }
                } else if (outbox->closed) {
                    return;
                }
            }
            if (!frames.empty()) {
                parts.clear();
                std::size_t total = 0;
                for (const Frame& frame : frames) {
                    // The cast is needed because iovec has no const form; sendmsg only reads.
                    // `frames` keeps its share of each text until the write is over.
                    parts.push_back({const_cast<char*>(frame->data()), frame->size()});
                    total += frame->size();
                }
                msghdr message{};
                message.msg_iov = parts.data();
                message.msg_iovlen = parts.size();
                // A page that cannot take its frames at once has fallen behind and loses its stream.
                if (::sendmsg(socket.get(), &message, MSG_NOSIGNAL) != ssize_t(total)) return;
                idle = 0;
                // Goes straight back to the queue, so the look at the client below happens only in
                // a round without frames.
                continue;
            }
            char scratch[64];
            // Tests whether the client is still there. Zero means it closed its side, "would
            // block" means it is merely quiet, and any bytes it sent are dropped.
            const ssize_t got = ::recv(socket.get(), scratch, sizeof scratch, MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return;
            // With 15 checks per keep-alive, for example, fourteen idle rounds pass and the
            // fifteenth sends the line and starts the count again.
            if (++idle < times.checks_per_keep_alive) continue;
            // A line that starts with a colon is a comment in an event stream, so the page's
            // script does not see it.
            constexpr std::string_view still_here = ": still here\n\n";
            if (::send(socket.get(), still_here.data(), still_here.size(), MSG_NOSIGNAL) != ssize_t(still_here.size()))
                return;
            idle = 0;
        }
    };
    stream();
    {
        std::lock_guard lock(server->room.lock);
        auto& members = server->room.contents.members;
        // The page may be gone already, removed by close_guest_pages or close_every_page; then
        // there is nothing left to take out.
        if (auto it = members.find(page); it != members.end()) {
            it->second.outbox->close();
            members.erase(it);
            send_people(server->room.contents);
        }
    }
    server->notify_change();
}

// The message goes into the page as it stands, so it must already be valid HTML text, as the fixed
// sentences passed in this code are.
HttpResponse shared_page(std::string_view message) {
    HttpResponse response;
    response.status = 403;
    response.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    // Keeps the browser from showing this refusal again from its cache once the visitor has been
    // let in.
    response.headers.emplace_back("Cache-Control", "no-store");
    response.body = std::string(
                        "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" content=\"width=device-width, "
                        "initial-scale=1\"><title>Shared with Quillmarch</title><body style=\"font: 16px system-ui, "
                        "sans-serif; margin: 15vh auto; max-width: 28em; padding: 0 1.5em; color-scheme: light "
                        "dark\"><p>") +
                    std::string(message) + "</p>";
    return response;
}

// Gives either the visitor's access or a finished answer. A first visit brings the key in
// "?invite=", is answered with a cookie and a redirect, and the request that follows is admitted
// by the cookie.
std::variant<Access, Answer> network_access(const ArtifactServer& server, const HttpRequest& request) {
    const std::optional<ShareState> share = server.share_now();
    if (!share) return answer(shared_page("This page is not shared any more."), true);
    // Worked out anew for each request, so a change to the share holds from the next request on.
    const Access level = share->guests_may_change ? Access::guest : Access::look_only;
    if (const std::string* cookies = header_value(request, "cookie")) {
        // Browsers do not keep cookies apart by port, so the artifact's id in the name stops two
        // artifacts on one host from overwriting each other's key.
        const std::string name = "artifact_" + server.id;
        std::string_view rest = *cookies;
        for (;;) {
            const std::size_t semicolon = rest.find(';');
            const std::string_view piece = trim_spaces(rest.substr(0, semicolon));
            const std::size_t eq = piece.find('=');
            if (eq != std::string_view::npos && piece.substr(0, eq) == name) {
                if (same_key(piece.substr(eq + 1), share->key)) return level;
                // A cookie with the wrong key ends this search but not the request: the invite is
                // tried next, so a new link can replace an outdated cookie.
                break;
            }
            if (semicolon == std::string_view::npos) break;
            rest.remove_prefix(semicolon + 1);
        }
    }
    // The redirect goes to the bare path, which takes the key out of the address bar.
    if (auto invite = query_param(request, "invite"); invite && same_key(*invite, share->key))
        return answer(redirect(302, request.path)
                          .with_header("Set-Cookie", fmt::format("artifact_{}={}; Path=/; Max-Age=31536000; HttpOnly; "
                                                                 "SameSite=Lax",
                                                                 server.id, share->key))
                          .with_header("Cache-Control", "no-store"));
    return answer(shared_page("This page is shared by a link. Ask the person who shared it for the link."), true);
}

// Settles the checks in a fixed order: host, access, stream, page kind, own routes. The socket is
// moved away only for the event stream, and HandedOver tells the caller not to use it again.
Dispatched dispatch(Fd& socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server, bool network,
                    HttpRequest& request) {
    // HTTP/1.1 asks every request to name its host; one that does not is
    // malformed, whichever listener took it.
    if (!header_value(request, "host")) return answer(text_response(400, "The request names no host."), true);
    Access access = Access::owner;
    if (network) {
        auto admitted = network_access(*server, request);
        if (auto* refused = std::get_if<Answer>(&admitted)) return std::move(*refused);
        access = std::get<Access>(admitted);
    } else {
        const std::string* host = header_value(request, "host");
        const std::string port = std::to_string(server->port);
        const bool own = host && (*host == "127.0.0.1:" + port || ascii_equal_folded(*host, "localhost:" + port));
        if (!own) return answer(text_response(403, "This address is not the artifact's own."), true);
    }
    if (request.path == "/_artifact/events" && request.method == "GET") {
        // Comes back only when the stream has ended, so a page kind never gets to see this
        // request.
        artifact_room(std::move(socket), slot, server, request, access, network);
        return HandedOver{};
    }
    if (const auto kind = kind_of(*server)) {
        // Asked before the kind sees the request, so a kind need not check it again. Pages outside
        // the prefix may be opened from anywhere, and under it client.js alone is exempt.
        const bool may_ask =
            !request.path.starts_with(app_prefix) || request.path == "/_artifact/client.js" || from_own_page(request);
        if (!may_ask) return answer(json_error(403, not_own_page));
        const KindRequest asked{.page = page_number(request),
                                .artifact_id = server->id,
                                .folder = server->folder_now(),
                                .request = request,
                                .room = server->room,
                                .owner = access == Access::owner,
                                .may_change = access != Access::look_only};
        // When the kind gives nothing, the request goes on to the routes below as if there were no
        // kind.
        if (auto response = kind->serve(asked)) return answer(std::move(*response));
    }
    if (!request.path.starts_with(app_prefix)) {
        if (!is_get_or_head(request))
            return answer(
                text_response(405, "An artifact's files can only be read.").with_header("Allow", "GET, HEAD"));
        return serve_site(*server, request, access != Access::owner);
    }
    const std::string& path = request.path;
    if (path == "/_artifact/client.js") {
        if (!is_get_or_head(request)) return answer(text_response(404, std::string(no_call)));
        return answer(asset_response("text/javascript; charset=utf-8", page_script()));
    }
    if ((path == "/_artifact/kit/kit.css" || path == "/_artifact/kit/ui.js") && is_get_or_head(request)) {
        const bool script = path.ends_with(".js");
        return answer(asset_response(script ? "text/javascript; charset=utf-8" : "text/css; charset=utf-8",
                                     embedded_asset(script ? "ui.js" : "kit.css")));
    }
    if (path == "/_artifact/kit/fonts.css" && is_get_or_head(request))
        return answer(asset_response("text/css; charset=utf-8", kit_fonts_css("/_artifact/kit/font/")));
    // The prefix is 20 characters long, so the rest is the bare font name. An unknown font falls
    // through to the 404 at the end.
    if (path.starts_with("/_artifact/kit/font/") && is_get_or_head(request))
        if (auto font = kit_font(std::string_view(path).substr(20))) return answer(std::move(*font));
    if (path == "/_artifact/storage" || path == "/_artifact/shared" || path == "/_artifact/room") {
        if (!from_own_page(request)) return answer(json_error(403, not_own_page));
        // Lies beside the "site" folder and not in it, so stored values are not among the files
        // serve_site looks up.
        const fs::path data = server->folder_now() / "data";
        if (path == "/_artifact/storage") {
            if (access != Access::owner)
                return answer(json_error(403, "a guest's own storage is kept in their browser"));
            // The changed key is dropped: this storage is the owner's own, and the room is not
            // told about it.
            return answer(serve_storage(*server, data, request).first);
        }
        if (path == "/_artifact/shared") {
            if (access == Access::look_only && !is_get_or_head(request))
                return answer(json_error(403, look_only_refusal));
            auto [response, changed] = serve_storage(*server, data / "shared", request);
            if (changed) {
                base::Json object = base::Json::object();
                object["key"] = *changed;
                const auto sender = page_number(request);
                // The page that made the change is skipped because it knows already. Without a
                // page number `skip` is false and everybody is told, so the 0 is not used.
                room_broadcast(server->room, "shared", object, sender.has_value(), sender.value_or(0));
            }
            return answer(std::move(response));
        }
        if (request.method != "POST")
            return answer(json_error(405, "the room takes POST").with_header("Allow", "POST"));
        if (access == Access::look_only) return answer(json_error(403, look_only_refusal));
        return answer(room_post(*server, request.body, access));
    }
    return answer(text_response(404, std::string(no_call)));
}

namespace {

// A refusal may come before the request's body has been read (one too large
// to take, say): closed at once, the socket would answer the unread bytes
// with a reset that can take the refusal with it before the browser reads
// it. The writing side is ended first and what the peer still sends is read
// and dropped until it ends too, for a few seconds at most.
void close_after_refusal(int socket) {
    ::shutdown(socket, SHUT_WR);
    // Bounds a single read, so that a silent peer cannot hold the loop past its end.
    const timeval wait{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    // The time is tested between reads: one begun just before the third second may add its own,
    // making about four in all.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char dropped[16384];
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t n = platform::retry_on_eintr([&] { return ::recv(socket, dropped, sizeof dropped, 0); });
        // The peer ended its side, stayed silent for a second or failed; in each case nothing more
        // is worth waiting for.
        if (n <= 0) break;
    }
}

// An answer that its client stopped taking is cut off with a reset: closed
// plainly, its unsent bytes would stay queued behind a window that never
// opens, holding the kernel's memory long after the place was given back.
void drop_unsent(int socket) {
    // Lingering switched on with zero seconds makes the close that follows discard unsent bytes
    // and reset the connection. Nothing is closed here; that happens when the socket's owner drops
    // it.
    const linger at_once{1, 0};
    ::setsockopt(socket, SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
}

}  // namespace

// Runs one connection to its end on the calling thread. Each round waits for a request, dispatches
// it and writes the answer; the loop ends on a refusal, a stop, a handed-over socket, a failed
// write or an answer that does not keep the connection.
void serve_artifact_http(Fd& socket, ConnectionSlot& slot, const std::shared_ptr<ArtifactServer>& server,
                         const std::shared_ptr<std::atomic<bool>>& stop, bool network) {
    const timeval receive{15, 0};
    // The socket option wants seconds and microseconds apart: 2500 ms is 2,500,000 microseconds,
    // split below into 2 s and 500,000.
    const auto write_time = std::chrono::duration_cast<std::chrono::microseconds>(server->settings.write_time);
    // The stream's head and the plain writes that are not paced wait no
    // longer than a paced answer does.
    const timeval send_limit{time_t(write_time.count() / 1'000'000), suseconds_t(write_time.count() % 1'000'000)};
    // Turns off the gathering of small writes, so a short event frame leaves at once.
    const int on = 1;
    ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive, sizeof receive);
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &send_limit, sizeof send_limit);
    ::setsockopt(socket.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    RequestLimits limits;
    if (network) limits.body = network_body_limit;
    limits.head_time = server->settings.head_time;
    // One reader for the whole connection: made anew in the loop, it would lose the bytes a client
    // had sent ahead.
    RequestReader reader(socket.get(), limits);
    // The callback refers to `slot`, so `pace` must not be kept beyond this call.
    const WritePace pace{.stall = server->settings.write_time, .waiting = [&slot](bool waiting) {
                             if (waiting)
                                 slot.begin_client_wait();
                             else
                                 slot.end_client_wait();
                         }};
    for (;;) {
        slot.begin_wait();
        auto read = reader.next();
        // Comes before each way out of the round, so the slot does not stay marked as waiting for
        // a request.
        slot.end_wait();
        if (auto* refused = std::get_if<RequestRefusal>(&read)) {
            if (refused->answer) {
                (void)write_response(std::move(*refused->answer), socket.get(), false, false, pace);
                // Needed only after an answer; without one there is no text that a reset could
                // take from the client.
                close_after_refusal(socket.get());
            }
            return;
        }
        HttpRequest& request = std::get<HttpRequest>(read);
        // Tested after the read, which may have lasted long: a request that arrives while the
        // server stops gets no answer.
        if (stop->load()) return;
        server->use_stamp = next_use_stamp();
        const bool head_only = request.method == "HEAD";
        const bool keep_alive = request.keep_alive;
        Dispatched done = dispatch(socket, slot, server, network, request);
        auto* written = std::get_if<Answer>(&done);
        // The event stream took the socket and has already ended, so there is nothing to write and
        // nothing to keep.
        if (!written) return;
        // The client's wish and the answer must both allow another request; a refused visitor, for
        // one, is disconnected.
        const bool keep = keep_alive && !written->close;
        if (!write_response(std::move(written->response), socket.get(), head_only, keep, pace)) {
            // Must be set before the caller drops the socket, since the option acts at the close.
            drop_unsent(socket.get());
            return;
        }
        if (!keep) return;
    }
}

}  // namespace artifacts
