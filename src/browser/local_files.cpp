#include "browser/local_files.h"

#include <fcntl.h>

#include <fmt/format.h>

#include "base/hex.h"
#include "base/text.h"
#include "browser/address.h"
#include "platform/beneath.h"
#include "platform/folders.h"
#include "store/paths.h"
#include "store/projects.h"

namespace browser {

namespace fs = std::filesystem;

namespace {

std::string_view scheme_of(std::string_view address) {
    const std::size_t colon = address.find(':');
    return colon == std::string_view::npos ? std::string_view() : address.substr(0, colon);
}

bool under(const fs::path& root, const fs::path& path) {
    if (root.empty()) return false;
    return platform::path_beneath(root, path).has_value();
}

// The walk refuses a link out before it can find a name missing, so a
// missing name is one whose folders on the way are all inside.
bool reached_beneath(const fs::path& folder, const fs::path& path) {
    base::Result<fs::path> relative = platform::path_beneath(folder, path);
    if (!relative) return false;
    if (relative->empty()) return true;
    base::Result<platform::UniqueFd> opened = platform::open_beneath(folder, *relative, O_PATH);
    return opened || opened.error().is(platform::PlatformErrorKind::NotFound);
}

}  // namespace

bool is_file_address(std::string_view address) {
    return base::ascii_iequals(scheme_of(base::trim_unicode_space(address)), "file");
}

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
    rest = rest.substr(0, rest.find_first_of("?#"));
    std::string decoded;
    decoded.reserve(rest.size());
    for (std::size_t at = 0; at < rest.size(); ++at) {
        if (rest[at] == '%' && at + 2 < rest.size()) {
            const int high = base::hex_digit_value(rest[at + 1]);
            const int low = base::hex_digit_value(rest[at + 2]);
            if (high >= 0 && low >= 0) {
                const char byte = static_cast<char>(high * 16 + low);
                if (byte == '\0') return std::nullopt;
                decoded += byte;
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
    const bool in_data = under(files.data_folder, *path);
    for (const fs::path& folder : files.folders) {
        if (in_data && !under(files.data_folder, folder)) continue;
        if (reached_beneath(folder, *path)) return true;
    }
    return false;
}

bool agents_may_open(std::string_view address, const LocalFiles& files) {
    address = base::trim_unicode_space(address);
    if (is_web_address(address)) return true;
    const std::string scheme = base::ascii_lower(scheme_of(address));
    if (scheme == "data") return true;
    if (scheme == "file") return file_inside(address, files);
    return false;
}

LocalFiles local_files_of(const store::StoreHandle& store, std::int64_t project_id) {
    LocalFiles files{.folders = {}, .data_folder = store::data_dir()};
    if (auto project = store::get_project(store, project_id); project && *project)
        files.folders = (*project)->all_folders();
    return files;
}

std::string agents_may_not_open_message(std::string_view address) {
    return fmt::format(
        "agents can open web addresses (http, https), about:blank, data: and files inside the workspace's folders, "
        "not {}",
        address);
}

}  // namespace browser
