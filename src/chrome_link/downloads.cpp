/*
 * Turns Chrome's download events into a bounded list of records and renders that list as text. A
 * begin event appends a record under its guid; later progress events find it by that guid and
 * overwrite its state and counts, and completion starts a search of the given folder for the
 * finished file. That folder is worked out separately from environment variables and the desktop's
 * user directory settings. Nothing here locks the list, so callers must not use it from two
 * threads at once.
 */
#include "chrome_link/downloads.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "base/utf8.h"
#include "env/login_env.h"
#include "platform/path_looks.h"
#include "platform/read_file.h"

namespace browser {

namespace {

// The highest n tried in "name (n).ext"; with the plain name, one search looks at 51 paths at
// most.
constexpr std::size_t numbered_names = 50;

bool replaced_in_name(char32_t c) {
    if (c < 32 || (c >= 127 && c <= 159)) return true;
    return std::u32string_view(U"/\\:*?\"<>|").find(c) != std::u32string_view::npos;
}

bool trimmed_from_name(char32_t c) { return c == U'.' || base::is_unicode_space(c); }

// A JSON number as a byte count: fractions cut, negatives 0, too large the
// largest count, anything else 0.
std::uint64_t byte_count(const base::Json& params, std::string_view key) {
    const base::Json* value = base::json_member(params, key);
    if (!value || !value->is_number()) return 0;
    // Unsigned must be tested first: is_number_integer is also true for unsigned values, and a
    // count above the signed range would come out negative there and end as 0.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer())
        return static_cast<std::uint64_t>(std::max<std::int64_t>(0, value->get<std::int64_t>()));
    double number = value->get<double>();
    // Written as a negation so that NaN, which fails every comparison, also gives 0 instead of
    // reaching the cast.
    if (!(number > 0)) return 0;
    // 2^64 is the first double beyond the largest count.
    if (number >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(number);
}

// Units step at 1024 and MB is the largest: 1536 gives "1.5 KB", and 1073741824 gives "1024.0 MB".
std::string size_text(std::uint64_t bytes) {
    if (bytes < 1024) return fmt::format("{} B", bytes);
    if (bytes < 1048576) return fmt::format("{:.1f} KB", static_cast<double>(bytes) / 1024.0);
    return fmt::format("{:.1f} MB", static_cast<double>(bytes) / 1048576.0);
}

// The state is looked at before the counts, so a finished download reads "done" even when its
// total was never known. A total of 0 counts as unknown, which also keeps the division from
// dividing by zero. Percentages round down: 999 of 1000 bytes is "99%".
std::string status_text(const DownloadRecord& record) {
    if (record.state == "canceled") return "canceled";
    if (record.state == "completed") return "done";
    if (record.total_bytes > 0) {
        // Kept in 128 bits: a count near the largest would overflow when
        // multiplied by 100.
        auto percent = static_cast<unsigned __int128>(record.received_bytes) * 100 / record.total_bytes;
        return fmt::format("{}%", static_cast<std::uint64_t>(percent));
    }
    return size_text(record.received_bytes) + " so far";
}

std::optional<std::filesystem::path> user_dirs_download(const std::filesystem::path& file, const std::string& home) {
    auto read = platform::read_named_file(file, 1024 * 1024);
    if (!read) return std::nullopt;
    std::optional<std::filesystem::path> found;
    for (std::string_view line : base::split_lines(*read)) {
        std::string_view text = base::trim_unicode_space(line);
        constexpr std::string_view key = "XDG_DOWNLOAD_DIR=";
        if (!text.starts_with(key)) continue;
        text.remove_prefix(key.size());
        // The length test keeps a lone quote from passing as both the opening and the closing one.
        if (text.size() < 2 || text.front() != '"' || text.back() != '"') continue;
        text = text.substr(1, text.size() - 2);
        // The file's format allows only "$HOME/…" and absolute paths; "$HOME/"
        // alone means the folder is switched off.
        std::string value;
        // A backslash is dropped and the character after it taken literally; a backslash at the
        // very end stays, as nothing follows it.
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\\' && i + 1 < text.size()) ++i;
            value.push_back(text[i]);
        }
        if (value.starts_with("$HOME/")) {
            std::string rest = value.substr(6);
            while (!rest.empty() && rest.back() == '/') rest.pop_back();
            // Each usable line overwrites the result of the one before, so the last one in the
            // file decides.
            found = rest.empty() ? std::nullopt : std::optional(std::filesystem::path(home) / rest);
        } else if (value.starts_with('/')) {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

}  // namespace

// Works on decoded characters, not bytes, so a multi-byte character is replaced or trimmed whole.
// Replacing comes before trimming: " ../a:b.txt. " becomes " .._a_b.txt. " and then "_a_b.txt".
std::string clean_download_name(const base::Json* suggested) {
    std::string source = suggested && suggested->is_string() ? suggested->get<std::string>() : "download";
    std::vector<char32_t> chars;
    for (std::size_t at = 0; at < source.size();) {
        auto [c, length] = base::decode_utf8(source, at);
        chars.push_back(replaced_in_name(c) ? U'_' : c);
        // The loop ends only if decode_utf8 gives a length of at least one, for malformed bytes
        // too.
        at += length;
    }
    auto first = std::find_if_not(chars.begin(), chars.end(), trimmed_from_name);
    // The backward search stops at `first`, so a name made only of trimmed characters, such as
    // "..", gives an empty range and not a reversed one.
    auto last = std::find_if_not(chars.rbegin(), std::make_reverse_iterator(first), trimmed_from_name).base();
    std::string name;
    for (auto it = first; it < last; ++it) base::append_utf8(name, *it);
    return name.empty() ? "download" : name;
}

void download_will_begin(DownloadList& list, const base::Json& params, runtime::SystemTime now) {
    list.push_back(DownloadRecord{.guid = base::json_string(params, "guid").value_or(""),
                                  .url = base::json_string(params, "url").value_or(""),
                                  .file_name = clean_download_name(base::json_member(params, "suggestedFilename")),
                                  .began = now});
    // The oldest record goes first. Progress events that still arrive for it find no match and are
    // ignored.
    if (list.size() > download_record_limit) list.pop_front();
}

void download_progress(DownloadList& list, const base::Json& params,
                       const std::optional<std::filesystem::path>& folder) {
    auto guid = base::json_string(params, "guid");
    if (!guid) return;
    auto record = std::find_if(list.begin(), list.end(), [&](const DownloadRecord& r) { return r.guid == *guid; });
    if (record == list.end()) return;
    // Each event replaces all three values; a field missing from the event falls back to its
    // default and does not keep the earlier value.
    record->state = base::json_string(params, "state").value_or("inProgress");
    record->received_bytes = byte_count(params, "receivedBytes");
    record->total_bytes = byte_count(params, "totalBytes");
    if (record->state != "completed") return;
    // Needs the received count stored just above, because only a file of exactly that size is
    // accepted.
    record->final_path =
        folder ? find_download_file(*folder, record->file_name, record->received_bytes, record->began) : std::nullopt;
}

std::string downloads_text(const DownloadList& list) {
    if (list.empty())
        return "Nothing downloaded yet. Chrome saves downloads where it saves the user's (usually their Downloads "
               "folder).";
    std::vector<std::string> entries;
    entries.reserve(list.size());
    for (const auto& record : list) {
        std::string where = record.final_path ? record.final_path->string() : "where Chrome saves downloads";
        entries.push_back(
            fmt::format("{} ({}) → {}\n    from {}", record.file_name, status_text(record), where, record.url));
    }
    return fmt::format("{}", fmt::join(entries, "\n"));
}

std::optional<std::filesystem::path> downloads_folder_in(const std::optional<std::string>& home,
                                                         const std::optional<std::string>& config_home) {
    // An empty home counts as none. A configuration folder that is not absolute is ignored in
    // favour of ".config" in the home folder.
    if (!home || home->empty()) return std::nullopt;
    std::filesystem::path config = config_home && config_home->starts_with('/')
                                       ? std::filesystem::path(*config_home)
                                       : std::filesystem::path(*home) / ".config";
    if (auto chosen = user_dirs_download(config / "user-dirs.dirs", *home)) return chosen;
    return std::filesystem::path(*home) / "Downloads";
}

std::optional<std::filesystem::path> downloads_folder() {
    auto read = [](std::string_view name) -> std::optional<std::string> {
        if (auto value = env::get_var(name)) return std::string(*value);
        return std::nullopt;
    };
    return downloads_folder_in(read("HOME"), read("XDG_CONFIG_HOME"));
}

std::optional<std::filesystem::path> find_download_file(const std::filesystem::path& folder, std::string_view name,
                                                        std::uint64_t received_bytes, runtime::SystemTime began) {
    std::string_view stem = name;
    std::string_view extension;
    // A dot in first place starts no extension, so ".profile" is numbered ".profile (1)", while
    // "report.pdf" becomes "report (1).pdf".
    if (auto dot = name.rfind('.'); dot != std::string_view::npos && dot > 0) {
        stem = name.substr(0, dot);
        extension = name.substr(dot);
    }
    // Clocks of file systems and of the event may differ by a little.
    runtime::SystemTime earliest = began - std::chrono::seconds(1);
    if (earliest > began) earliest = began;
    std::optional<std::filesystem::path> best;
    runtime::SystemTime best_time;
    for (std::size_t n = 0; n <= numbered_names; ++n) {
        std::string candidate = n == 0 ? std::string(name) : fmt::format("{} ({}){}", stem, n, extension);
        std::filesystem::path path = folder / candidate;
        const auto facts = platform::path_facts(path, platform::Links::Refused);
        // A candidate that fails is skipped without ending the search, since numbering may have
        // gaps: "a (1).txt" may be gone while "a (2).txt" is there.
        if (!facts || !S_ISREG(facts->st_mode) || std::uint64_t(facts->st_size) != received_bytes) continue;
        const runtime::SystemTime written = platform::written_at(*facts);
        if (written < earliest) continue;
        // On equal times the higher number wins, because candidates are tried in rising order.
        if (!best || written >= best_time) {
            best = path;
            best_time = written;
        }
    }
    return best;
}

}  // namespace browser
