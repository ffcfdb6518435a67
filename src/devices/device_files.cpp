/*
 * Lists a folder on a device and moves files to and from it through adb. A listing runs `ls -la`
 * in the device's shell on the quoted folder, parses each output line into a row and sorts the
 * rows. Transfers hand the two paths to adb push or pull and keep just success or failure. The
 * other functions are string and path work for walking folders, naming downloads and showing
 * sizes. No state is kept between calls.
 */
#include "devices/device_files.h"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>
#include <QString>

#include "base/text.h"
#include "base/utf8.h"

namespace devices {

namespace {

// QString folds non-ASCII letters too, which a byte-wise tolower cannot do in UTF-8.
std::string lower(std::string_view text) { return QString::fromUtf8(text.data(), text.size()).toLower().toStdString(); }

}  // namespace

std::string quoted_folder(std::string_view folder) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    // The slash makes ls list what a linked folder holds instead of the link itself. Both "" and
    // "/" end up as "/".
    std::string path = std::string(folder) + "/";
    std::string out = "'";
    // A single quote cannot be escaped inside single quotes, so it closes the string, adds an
    // escaped quote and reopens: it's becomes 'it'\''s/'.
    for (char c : path) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

std::optional<FileRow> parse_listing_line(std::string_view line) {
    // perms links owner group size date time name...
    std::vector<std::string_view> words;
    std::size_t at = 0;
    std::size_t name_start = std::string_view::npos;
    // After seven words the rest of the line is the name, so "my file.txt" keeps its space.
    while (at < line.size()) {
        while (at < line.size() && line[at] == ' ') ++at;
        if (at >= line.size()) break;
        if (words.size() == 7) {
            name_start = at;
            break;
        }
        const std::size_t end = std::min(line.find(' ', at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    if (words.size() < 7 || name_start == std::string_view::npos) return std::nullopt;
    std::string_view name = line.substr(name_start);
    const char type = words[0].empty() ? '-' : words[0][0];
    if (type == 'l') {
        // A link prints as "name -> target"; the row keeps "name".
        if (const auto arrow = name.find(" -> "); arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    std::uint64_t size = 0;
    const auto sized = std::from_chars(words[4].data(), words[4].data() + words[4].size(), size);
    // A size that is not wholly digits, or overflows, counts as 0 so that the entry still shows.
    if (sized.ec != std::errc() || sized.ptr != words[4].data() + words[4].size()) size = 0;
    return FileRow{std::string(name), size, type == 'd' || type == 'l'};
}

void sort_rows(std::vector<FileRow>& rows) {
    std::stable_sort(rows.begin(), rows.end(), [](const FileRow& a, const FileRow& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return lower(a.name) < lower(b.name);
    });
}

base::Result<std::vector<FileRow>> list_files(const std::filesystem::path& adb, const DeviceSerial& serial,
                                              std::string_view folder) {
    AdbOutput output = QM_TRY(run_adb(adb, serial, {"shell", "ls -la " + quoted_folder(folder)}));
    // The failure is held back until the rows are parsed, since ls also exits non-zero when a
    // single entry cannot be read.
    std::optional<std::string> failure;
    if (output.exit_code != 0) {
        std::string detail(base::trim_unicode_space(base::lossy_utf8(output.stderr_bytes)));
        if (detail.empty()) detail = base::trim_unicode_space(base::lossy_utf8(output.stdout_bytes));
        failure = "adb shell: " + detail;
    }
    std::vector<FileRow> rows;
    const std::string text = base::lossy_utf8(output.stdout_bytes);
    for (std::string_view line : base::split_lines(text)) {
        // The name runs to the end of the line, so a carriage return would become part of it.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (auto row = parse_listing_line(line)) rows.push_back(std::move(*row));
    }
    if (failure && rows.empty()) return base::fail(*failure);
    sort_rows(rows);
    return rows;
}

base::Result<void> push_file(const std::filesystem::path& adb, const DeviceSerial& serial,
                             const std::filesystem::path& local, std::string_view remote) {
    QM_TRY(adb_output(adb, serial, {"push", base::lossy_utf8(local.string()), std::string(remote)}));
    return {};
}

base::Result<void> pull_file(const std::filesystem::path& adb, const DeviceSerial& serial, std::string_view remote,
                             const std::filesystem::path& local) {
    QM_TRY(adb_output(adb, serial, {"pull", std::string(remote), base::lossy_utf8(local.string())}));
    return {};
}

std::string child_path(std::string_view folder, std::string_view name) {
    while (folder.ends_with('/')) folder.remove_suffix(1);
    // For the root the loop leaves "", which gives "/name".
    return std::string(folder) + "/" + std::string(name);
}

std::optional<std::string> parent_folder(std::string_view folder) {
    if (folder == "/") return std::nullopt;
    // Expects no trailing slash: "/sdcard/Download" gives "/sdcard", and "/sdcard" gives "/".
    const auto slash = folder.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return std::string("/");
    return std::string(folder.substr(0, slash));
}

std::filesystem::path free_download_path(const std::filesystem::path& folder, std::string_view name,
                                         const std::function<bool(const std::filesystem::path&)>& taken) {
    std::filesystem::path path = folder / std::string(name);
    if (!taken(path)) return path;
    const auto dot = name.rfind('.');
    // A leading dot starts no extension: ".profile" becomes ".profile (2)", while "a.tar.gz"
    // becomes "a.tar (2).gz".
    const bool split = dot != std::string_view::npos && dot > 0;
    const std::string stem(split ? name.substr(0, dot) : name);
    const std::string extension(split ? name.substr(dot) : std::string_view());
    for (unsigned n = 2;; ++n) {
        path = folder / fmt::format("{} ({}){}", stem, n, extension);
        if (!taken(path)) return path;
    }
}

std::string format_size(std::uint64_t bytes) {
    // Units are powers of 1000, not 1024: 12,345 bytes give "12 KB".
    if (bytes < 1000) return fmt::format("{} B", bytes);
    if (bytes < 1'000'000) return fmt::format("{:.0f} KB", bytes / 1000.0);
    if (bytes < 1'000'000'000) return fmt::format("{:.1f} MB", bytes / 1'000'000.0);
    return fmt::format("{:.1f} GB", bytes / 1'000'000'000.0);
}

}  // namespace devices
