/*
 * Decides which local files a page or an agent may reach, and builds the answer to a page's paused
 * file: request. local_files_of gathers the held workspace folders and the data folder, and the
 * checks work from that LocalFiles. file_address_path turns an address into a path, which is then
 * looked up beneath one folder after another. file_inside stops at yes or no, while
 * answer_file_request opens the file or folder once and builds a Fetch command from that
 * descriptor.
 */
#include "browser/local_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include <fmt/format.h>

#include "base/base64.h"
#include "base/hex.h"
#include "base/html.h"
#include "base/log.h"
#include "base/text.h"
#include "browser/address.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "store/call_folders.h"
#include "store/paths.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

// Empty where there is no colon, which equals none of the schemes the callers compare with. The
// view points into `address` and lives no longer than that text.
std::string_view scheme_of(std::string_view address) {
    const std::size_t colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

// Whether `path` lies in the program's data folder, by its name or by where
// the folder or the path really lead: the data folder is never a workspace's,
// so it is compared, never held.
bool in_data_folder(const fs::path& data, const fs::path& path) {
    // An empty data folder switches the rule off. The comparison by name comes first, so the one
    // by real location runs only when the names have not settled it.
    return !data.empty() && (platform::lexically_holds(data, path) || platform::really_holds(data, path));
}

// The walk refuses a link out before it can find a name missing, so a
// missing name is one whose folders on the way are all inside.
bool reached_beneath(const platform::Root& root, const fs::path& path) {
    base::Result<platform::Place> place = root.place(path);
    if (!place) return false;
    // An empty relative path is the workspace folder itself, which is inside and needs no walk.
    if (place->relative().empty()) return true;
    base::Result<platform::UniqueFd> opened = platform::open_beneath(*place, O_PATH);
    return opened || opened.error().is(platform::PlatformErrorKind::NotFound);
}

// The workspace folder's own place counts too. With the data folder at /home/u/.data, the path
// /home/u/.data/x is refused through a workspace at /home/u, but not through one at
// /home/u/.data/copy, which lies in the data folder itself.
bool in_data_folder_only(const fs::path& path, const platform::Root& folder, const LocalFiles& files) {
    return in_data_folder(files.data_folder, path) && !in_data_folder(files.data_folder, folder.path());
}

// Outside and Unreadable end in a refusal, each with its own note, while Missing is answered with
// a 404 page.
enum class Found : std::uint8_t { Outside, Missing, Unreadable, File, Folder };

// The default is Outside, which is what open_inside gives for an address without a usable path.
// Owning the descriptor here keeps it open until the answer has been built from it.
struct Opened {
    Found found = Found::Outside;
    platform::UniqueFd fd;
    fs::path path;
    std::uint64_t size = 0;
};

// The file or folder the address names, opened beneath the first folder it
// lies in (O_PATH: nothing of a device or a pipe is touched by the look).
Opened open_inside(std::string_view address, const LocalFiles& files) {
    const std::optional<fs::path> path = file_address_path(address);
    if (!path) return {};
    // Kept across the folders: a name missing beneath one may exist beneath the next, so Missing
    // is settled only after the last folder has been tried.
    bool missing = false;
    for (const platform::Root& root : files.folders) {
        // Passes over this folder alone, since a later one may itself lie in the data folder.
        if (in_data_folder_only(*path, root, files)) continue;
        base::Result<platform::Place> place = root.place(*path);
        if (!place) continue;
        base::Result<platform::UniqueFd> opened =
            place->relative().empty() ? platform::open_folder_beneath(*place) : platform::open_beneath(*place, O_PATH);
        if (!opened) {
            if (opened.error().is(platform::PlatformErrorKind::NotFound)) missing = true;
            continue;
        }
        struct stat st {};
        // Asked of the descriptor and not of the path, so the kind and size belong to what was
        // opened even if the name is replaced meanwhile.
        if (::fstat(opened->get(), &st) != 0) return {.found = Found::Unreadable, .fd = {}, .path = *path, .size = 0};
        // A device, a socket or a pipe becomes Unreadable, and so is never reopened for reading.
        const Found found = S_ISDIR(st.st_mode) ? Found::Folder : S_ISREG(st.st_mode) ? Found::File : Found::Unreadable;
        return {
            .found = found, .fd = std::move(*opened), .path = *path, .size = static_cast<std::uint64_t>(st.st_size)};
    }
    return {.found = missing ? Found::Missing : Found::Outside, .fd = {}, .path = *path, .size = 0};
}

// The whole file, read from the descriptor the check opened: reopened through
// its own entry in /proc, which names the inode opened and no path.
std::optional<std::string> read_opened(const Opened& opened) {
    // An O_PATH descriptor cannot be read from, so the file needs a second open; descriptor 7
    // gives /proc/self/fd/7. `opened` must stay alive until then, or the number could name another
    // file.
    const std::string own = fmt::format("/proc/self/fd/{}", opened.fd.get());
    const base::Result<platform::NamedFile> file = platform::NamedFile::open(own);
    if (!file) return std::nullopt;
    base::Result<std::string> bytes = file->read_all(largest_served_file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

// A path as an address's path: everything but the unreserved characters and
// the slashes escaped.
std::string address_path(std::string_view path) {
    std::string out;
    // Unsigned, because a byte above 127 could otherwise be negative and be written wrongly. A
    // space becomes %20, a percent sign %25 and é, two bytes in UTF-8, %C3%A9.
    for (const unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
            c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

// The folder's listing, as the browser's own lists a local folder: each
// entry a link by its whole address, since the page's own address may lack
// the closing slash.
std::string folder_listing(const Opened& opened) {
    std::string shown = opened.path.string();
    if (!shown.ends_with('/')) shown += '/';
    std::vector<std::pair<std::string, bool>> entries;
    for (std::string& name : platform::names_in_folder(opened.fd.get())) {
        // An entry whose facts cannot be read for another reason is still listed, as a file.
        const auto facts = platform::entry_facts(opened.fd.get(), name.c_str());
        // A drive mounted on the name is a folder, told without asking it.
        const bool folder = facts ? S_ISDIR(facts->st_mode) : facts.error() == EXDEV;
        entries.emplace_back(std::move(name), folder);
    }
    // Folders come before files, and each group is in byte order, so Zebra stands before apple.
    std::ranges::sort(entries,
                      [](const auto& a, const auto& b) { return a.second != b.second ? a.second : a.first < b.first; });
    std::string page =
        fmt::format("<!DOCTYPE html><meta charset=\"utf-8\"><title>Index of {0}</title><h1>Index of {0}</h1><ul>",
                    base::escape_html(shown));
    if (shown != "/") {
        // The first parent_path only drops the closing slash and the second goes up: /a/b/ gives
        // /a/b, then /a. From /a/ the parent is / itself, which must not get a second slash.
        const std::string parent = fs::path(shown).parent_path().parent_path().string();
        page += fmt::format("<li><a href=\"file://{}\">[parent directory]</a></li>",
                            base::escape_html(address_path(parent.ends_with('/') ? parent : parent + "/")));
    }
    for (const auto& [name, folder] : entries) {
        const std::string label = folder ? name + "/" : name;
        // Escaped for the address first and for HTML after, so that a name with a #, a quote or a
        // < stays one link with its own text.
        page += fmt::format("<li><a href=\"file://{}\">{}</a></li>", base::escape_html(address_path(shown + label)),
                            base::escape_html(label));
    }
    page += "</ul>\n";
    return page;
}

// The length is that of the plain bytes, while the body travels as base64, as the Fetch command
// takes it: three bytes give a length of 3 and four characters of body. Without a type the header
// is left out, so that the bytes can decide.
base::Json fulfilled(std::string_view request_id, int status, std::string_view type, std::string_view body) {
    base::Json headers = base::Json::array();
    if (!type.empty()) headers.push_back(base::Json{{"name", "Content-Type"}, {"value", type}});
    headers.push_back(base::Json{{"name", "Content-Length"}, {"value", std::to_string(body.size())}});
    return base::Json{{"requestId", request_id},
                      {"responseCode", status},
                      {"responseHeaders", std::move(headers)},
                      {"body", base::base64_encode(body)}};
}

FileAnswer failed(std::string_view request_id, std::string_view reason, std::string note) {
    return {.method = "Fetch.failRequest",
            .params = base::Json{{"requestId", request_id}, {"errorReason", reason}},
            .note = std::move(note)};
}

}  // namespace

// The last dot decides and letter case does not matter: photo.JPG is image/jpeg, while
// archive.tar.gz is looked up as gz and finds nothing. A name that is only .html counts as having
// that extension.
std::string_view file_type_of(std::string_view name) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> types = {{
        {"html", "text/html"},        {"htm", "text/html"},
        {"shtml", "text/html"},       {"xhtml", "application/xhtml+xml"},
        {"css", "text/css"},          {"js", "text/javascript"},
        {"mjs", "text/javascript"},   {"json", "application/json"},
        {"xml", "text/xml"},          {"txt", "text/plain"},
        {"svg", "image/svg+xml"},     {"png", "image/png"},
        {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"webp", "image/webp"},
        {"ico", "image/x-icon"},      {"bmp", "image/bmp"},
        {"avif", "image/avif"},       {"pdf", "application/pdf"},
        {"wasm", "application/wasm"}, {"mp4", "video/mp4"},
        {"webm", "video/webm"},       {"ogg", "audio/ogg"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},
        {"woff", "font/woff"},        {"woff2", "font/woff2"},
        {"ttf", "font/ttf"},          {"otf", "font/otf"},
    }};
    const std::size_t dot = name.rfind('.');
    // A dot in a folder's name is no extension: a.html/readme has a slash after its last dot.
    if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return {};
    const std::string extension = base::ascii_lower(name.substr(dot + 1));
    for (const auto& [known, type] : types)
        if (known == extension) return type;
    return {};
}

// Each case but File returns from inside the switch, so the code after it deals with a regular
// file that is already open.
FileAnswer answer_file_request(std::string_view request_id, std::string_view address, const LocalFiles& files) {
    const Opened opened = open_inside(address, files);
    switch (opened.found) {
        case Found::Outside:
            return failed(
                request_id, "AccessDenied",
                fmt::format("{} was not opened: pages here read only files inside the workspace's folders.", address));
        case Found::Missing: {
            constexpr std::string_view missing = "<!DOCTYPE html><title>Not found</title><p>This file was not found.\n";
            return {.method = "Fetch.fulfillRequest",
                    .params = fulfilled(request_id, 404, "text/html", missing),
                    .note = {}};
        }
        case Found::Unreadable:
            return failed(
                request_id, "AccessDenied",
                fmt::format("{} was not opened: it is neither a file nor a folder that can be read.", address));
        case Found::Folder:
            return {.method = "Fetch.fulfillRequest",
                    .params = fulfilled(request_id, 200, "text/html", folder_listing(opened)),
                    .note = {}};
        case Found::File:
            break;
    }
    // The limit is 64 << 20 bytes, so shifting it back by 20 writes 64.
    const std::string too_large =
        fmt::format("{} was not opened: pages here read files of up to {} MB.", address, largest_served_file >> 20);
    // Checked before the read, so that a large file is refused without being loaded. A file of
    // exactly the limit goes on.
    if (opened.size > largest_served_file) return failed(request_id, "Failed", too_large);
    std::optional<std::string> bytes = read_opened(opened);
    // A failed read of a file of exactly the limit is told as too large, and that of a smaller one
    // as unreadable.
    if (!bytes)
        return failed(request_id, "Failed",
                      opened.size >= largest_served_file ? too_large : fmt::format("{} could not be read.", address));
    // The type comes from the name that was asked for: a link a.txt to a file b.html is served as
    // text/plain.
    return {.method = "Fetch.fulfillRequest",
            .params = fulfilled(request_id, 200, file_type_of(opened.path.filename().string()), *bytes),
            .note = {}};
}

// Looks at the scheme alone, so it also holds for a malformed address that file_address_path turns
// down.
bool is_file_address(std::string_view address) {
    return base::ascii_iequals(scheme_of(base::trim_unicode_space(address)), "file");
}

// Takes the address apart from the left: scheme, two slashes, host, and the path from its first
// slash on, which makes the result absolute. After the host, /a%20b.txt?v=1 gives `/a b.txt`. A
// ".." is kept as written and left to the walk beneath the folders.
std::optional<fs::path> file_address_path(std::string_view address) {
    address = base::trim_unicode_space(address);
    if (!is_file_address(address)) return std::nullopt;
    std::string_view rest = address.substr(address.find(':') + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !base::ascii_iequals(host, "localhost")) return std::nullopt;
    rest.remove_prefix(slash);
    // Cut before the decoding, so that an escaped %3F or %23 stays part of the file's name.
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        // A percent sign without two hex digits after it stands for itself, so 100% and %zz are
        // kept as they are.
        if (rest[at] == '%' && at + 2 < rest.size()) {
            const int high = base::hex_digit_value(rest[at + 1]);
            const int low = base::hex_digit_value(rest[at + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                // A NUL ends a name where the system reads it as a C string, so the path opened
                // would not be the path checked.
                if (byte == '\0') return std::nullopt;
                decoded += byte;
                // Two here and one by the loop step over the three characters of %41, which has
                // become A.
                at += 2;
                continue;
            }
        }
        decoded += rest[at];
    }
    return fs::path(decoded);
}

bool file_inside(std::string_view address, const LocalFiles& files) {
    const std::optional<fs::path> path = file_address_path(address);
    if (!path) return false;
    // Worked out once, as it does not depend on the workspace folder. The loop then applies the
    // same rule as in_data_folder_only.
    const bool in_data = in_data_folder(files.data_folder, *path);
    for (const platform::Root& root : files.folders) {
        if (in_data && !in_data_folder(files.data_folder, root.path())) continue;
        if (reached_beneath(root, *path)) return true;
    }
    return false;
}

bool agents_may_open(std::string_view address, const LocalFiles& files) {
    address = base::trim_unicode_space(address);
    if (is_web_address(address)) return true;
    // Compared in lower case, so DATA: and data: are alike. A scheme not named below is refused.
    const std::string scheme = base::ascii_lower(scheme_of(address));
    if (scheme == "data") return true;
    if (scheme == "file") return file_inside(address, files);
    return false;
}

// A result without folders makes file_inside refuse whatever it is asked, so a failure of the
// store narrows what a page can read and never widens it.
LocalFiles local_files_of(const store::StoreHandle& store, std::int64_t project_id, std::string_view agent_folder) {
    LocalFiles files{.folders = {}, .data_folder = store::data_dir()};
    base::Json call = base::Json::object();
    if (!agent_folder.empty()) call["agent_folder"] = std::string(agent_folder);
    auto reached = store::folders_of_call(store, project_id, call);
    if (!reached) return files;
    // Each as the workspace model holds it: a folder renamed away and
    // replaced, or one nothing holds, gives the page nothing.
    for (const fs::path& folder : reached->folders) {
        // A folder that cannot be held is left out with a debug message, and the others still
        // serve.
        if (base::Result<platform::Root> root = platform::Root::held_folder(folder))
            files.folders.push_back(std::move(*root));
        else
            QM_DEBUG("a page reads nothing in {}: {}", folder.string(), root.error().message());
    }
    return files;
}

std::string agents_may_not_open_message(std::string_view address) {
    return fmt::format(
        "agents can open web addresses (http, https), about:blank, data: and files inside the workspace's folders, "
        "not {}",
        address);
}

}  // namespace browser
