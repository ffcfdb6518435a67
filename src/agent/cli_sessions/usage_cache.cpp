/*
 * Writes the per-file usage records as compact JSON and reads them back under strict rules.
 * Writing goes from FileUsage through file_usage_value to the whole text, which save puts on disk.
 * Reading parses the text, sorts out repeated keys, then walks the file, its records and their
 * rows, and one bad value refuses the lot. The order of the keys and of the nine numbers in a row
 * is shared by the writer and the reader, so both sides must change together.
 */
#include "agent/cli_sessions/usage_cache.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "agent/cli_sessions/files.h"
#include "base/json.h"
#include "base/json_record.h"
#include "base/utf8.h"
#include "platform/make_folders.h"
#include "platform/replace_file.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

// Builds the JSON for one record. Model, session and cwd go out as positions in names, so the
// order of names has to be kept as it is.
base::Json file_usage_value(const FileUsage& usage) {
    base::Json names = base::Json::array();
    auto& name_list = names.get_ref<base::Json::array_t&>();
    name_list.reserve(usage.names.size());
    for (const std::string& name : usage.names) name_list.emplace_back(name);
    // A cache holds a row a reply, hundreds of thousands of them: the lists
    // are made at their size.
    base::Json rows = base::Json::array();
    auto& row_list = rows.get_ref<base::Json::array_t&>();
    row_list.reserve(usage.rows.size());
    // Each row is an array without keys, in the order that row_of reads by position: time, model,
    // session, cwd, input, cache_creation, cache_read, output, key. The time is signed and is
    // added apart from the eight unsigned numbers.
    for (const UsageRow& r : usage.rows) {
        base::Json::array_t row;
        row.reserve(9);
        row.emplace_back(r.time);
        for (std::uint64_t n : {std::uint64_t{r.model}, std::uint64_t{r.session}, std::uint64_t{r.cwd}, r.input,
                                r.cache_creation, r.cache_read, r.output, r.key})
            row.emplace_back(n);
        row_list.emplace_back(std::move(row));
    }
    base::Json record = base::Json::object();
    record["len"] = usage.len;
    record["modified"] = usage.modified;
    record["read_to"] = usage.read_to;
    record["names"] = std::move(names);
    record["rows"] = std::move(rows);
    return record;
}

// ---- reading -----------------------------------------------------------------

constexpr std::string_view cache_keys[] = {"version", "files"};
// The position of a key here is the number that record_member switches on, and the place of its
// value when a record is given as an array.
constexpr std::string_view record_keys[] = {"len", "modified", "read_to", "names", "rows"};

// Refuses a number that does not fit instead of cutting it: 4294967296 gives nothing, where a
// plain cast would give 0 and point at the first name.
std::optional<std::uint32_t> u32_value(const base::Json& value) {
    auto wide = base::u64_value(value);
    if (!wide || *wide > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*wide);
}

// Reads one row by position. A length other than nine, or a single value of the wrong kind, gives
// nothing, and that makes the whole record fail.
std::optional<UsageRow> row_of(const base::Json& value) {
    if (!value.is_array() || value.size() != 9) return std::nullopt;
    auto time = base::i64_value(value[0]);
    auto model = u32_value(value[1]);
    auto session = u32_value(value[2]);
    auto cwd = u32_value(value[3]);
    std::optional<std::uint64_t> counts[5];
    for (std::size_t i = 0; i < 5; ++i)
        if (!(counts[i] = base::u64_value(value[4 + i]))) return std::nullopt;
    if (!time || !model || !session || !cwd) return std::nullopt;
    return UsageRow{.time = *time,
                    .model = *model,
                    .session = *session,
                    .cwd = *cwd,
                    .input = *counts[0],
                    .cache_creation = *counts[1],
                    .cache_read = *counts[2],
                    .output = *counts[3],
                    .key = *counts[4]};
}

// Stores one member of a record, with key as its position in record_keys. An error leaves usage
// half filled, so the caller has to drop it, as file_usage_of does.
base::Result<void> record_member(std::size_t key, const base::Json& value, FileUsage& usage) {
    const base::Error wrong("The usage record is not in the cache's form.");
    switch (key) {
        case 0:
        case 2: {
            auto count = base::u64_value(value);
            if (!count) return std::unexpected(wrong);
            (key == 0 ? usage.len : usage.read_to) = *count;
            return {};
        }
        case 1: {
            auto modified = base::i64_value(value);
            if (!modified) return std::unexpected(wrong);
            usage.modified = *modified;
            return {};
        }
        // The names keep their order, because the rows refer to them by position.
        case 3:
            if (!value.is_array()) return std::unexpected(wrong);
            for (const base::Json& name : value) {
                auto text = base::string_value(name);
                if (!text) return std::unexpected(wrong);
                usage.names.push_back(std::move(*text));
            }
            return {};
        default:
            if (!value.is_array()) return std::unexpected(wrong);
            usage.rows.reserve(value.size());
            for (const base::Json& element : value) {
                auto row = row_of(element);
                if (!row) return std::unexpected(wrong);
                usage.rows.push_back(*row);
            }
            return {};
    }
}

// A record by key or as the array of its five values, every one given.
std::optional<FileUsage> file_usage_of(const base::Json& value) {
    if (value.is_array() && value.size() != 5) return std::nullopt;
    FileUsage usage;
    auto walk = base::walk_record(value, record_keys, [&](std::size_t key, const base::Json& member, std::size_t) {
        return record_member(key, member, usage);
    });
    // The mask has one bit for each of the five record_keys. A sixth key would need its own bit
    // here, a larger array length above and a case in record_member.
    if (!walk || walk->form == base::RecordForm::Other || walk->first_missing(0b11111)) return std::nullopt;
    return usage;
}

// Cuts a member's value out of the text. The offsets belong to the text the document was parsed
// from, so the same text must be passed.
std::string_view value_text(std::string_view text, const base::JsonMemberAt& member) {
    return text.substr(member.value_begin, member.value_end - member.value_begin);
}

bool record_repeats_a_key(std::string_view text) { return cli_files::repeats_a_listed_key(text, record_keys); }

// A path given twice takes its later record, but each must be one.
bool files_repeat_a_record_key(std::string_view text) {
    // Works on the raw text because a parsed object keeps one value for a path, and an earlier
    // record under the same path would go unchecked. Anything but an object answers false here and
    // is left for files_of to refuse.
    base::Result<base::JsonDocument> files = base::parse_json_document(text);
    if (!files || !files->value.is_object()) return false;
    for (const base::JsonMemberAt& member : files->members) {
        std::string_view record = value_text(text, member);
        if (record_repeats_a_key(record)) return true;
        auto value = base::parse_json(record);
        // A record that is not in form also answers true, so the caller refuses the text as it
        // does for a repeated key.
        if (!value || !file_usage_of(*value)) return true;
    }
    return false;
}

// Looks for a repeat that spoils the whole file, at the top level or inside a record. In the array
// form the files are the second element, so there is nothing to look into below two elements.
bool cache_repeats_a_key(std::string_view text) {
    base::Result<base::JsonDocument> document = base::parse_json_document(text);
    if (!document) return false;
    if (document->value.is_array())
        return document->members.size() >= 2 && files_repeat_a_record_key(value_text(text, document->members[1]));
    return cli_files::repeats_a_listed_key(text, cache_keys, [](std::size_t key, std::string_view files) {
        return key == 1 && files_repeat_a_record_key(files);
    });
}

// The text as JSON. Only texts with a repeated key pay for telling one the
// cache's rules refuse (a key of the file or of a record) from one they
// keep, the later value winning (a path, or a member nobody reads).
std::optional<base::Json> read_cache_json(std::string_view text, bool whole_file) {
    base::Result<base::Json> parsed = base::parse_json(text, {.refuse_duplicate_keys = true});
    if (parsed) return std::move(*parsed);
    // Text that is broken in some other way is given up here; a repeated key alone earns the
    // second look. Two "version" members are refused, while one path given twice passes and is
    // parsed again with the later record winning.
    if (!parsed.error().is(base::JsonErrorKind::DuplicateKey)) return std::nullopt;
    if (whole_file ? cache_repeats_a_key(text) : record_repeats_a_key(text)) return std::nullopt;
    parsed = base::parse_json(text);
    if (!parsed) return std::nullopt;
    return std::move(*parsed);
}

// Turns the object of paths into records. One bad record drops them all, so a caller does not get
// a partial set.
std::optional<UsageFiles> files_of(const base::Json& value) {
    if (!value.is_object()) return std::nullopt;
    UsageFiles out;
    for (const auto& [path, record] : value.items()) {
        auto usage = file_usage_of(record);
        if (!usage) return std::nullopt;
        out.insert_or_assign(path, std::move(*usage));
    }
    return out;
}

}  // namespace

std::string file_usage_json(const FileUsage& usage) { return base::to_json_text(file_usage_value(usage)); }

// The flag false picks the key rules of a single record instead of those of the whole file. Every
// kind of failure comes out as Malformed.
base::Result<FileUsage> read_file_usage_json(std::string_view text) {
    std::optional<base::Json> value = read_cache_json(text, false);
    std::optional<FileUsage> usage = value ? file_usage_of(*value) : std::nullopt;
    if (!usage) return base::fail(UsageCacheErrorKind::Malformed, "The usage record is not in the cache's form.");
    return std::move(*usage);
}

base::Result<std::string> usage_cache_text(const UsageFiles& files) {
    base::Json by_path = base::Json::object();
    for (const auto& [path, usage] : files) {
        // JSON strings are Unicode, so a path with other bytes cannot stand as a key. One such
        // path fails the whole text, and the error shows it with the bad bytes replaced.
        if (!base::is_valid_utf8(path))
            return base::fail(UsageCacheErrorKind::NotUnicode,
                              fmt::format("The log path {} is not valid Unicode.", base::lossy_utf8(path)));
        by_path[path] = file_usage_value(usage);
    }
    base::Json file = base::Json::object();
    file["version"] = usage_cache_version;
    file["files"] = std::move(by_path);
    return base::to_json_text(file);
}

base::Result<UsageFiles> read_usage_cache_text(std::string_view text) {
    std::optional<base::Json> value = read_cache_json(text, true);
    std::optional<std::uint64_t> version;
    std::optional<UsageFiles> files;
    // An array must hold exactly the version and the files, in that order; an object may name them
    // in either order.
    if (value && (value->is_object() || (value->is_array() && value->size() == 2))) {
        auto walk = base::walk_record(
            *value, cache_keys, [&](std::size_t key, const base::Json& member, std::size_t) -> base::Result<void> {
                if (key == 0)
                    version = u32_value(member);
                else
                    files = files_of(member);
                if (key == 0 ? !version : !files) return base::fail("not the cache's form");
                return {};
            });
        // A walk that failed midway may already have filled files, so they are dropped and the
        // check below reports Malformed.
        if (!walk) files.reset();
    }
    if (!version || !files) return base::fail(UsageCacheErrorKind::Malformed, "The usage cache is not in its form.");
    // Compared after the form: a text with another version number gives Version only if its
    // records still read in this form, and Malformed otherwise.
    if (*version != usage_cache_version)
        return base::fail(UsageCacheErrorKind::Version,
                          fmt::format("The usage cache has version {}, not {}.", *version, usage_cache_version));
    return std::move(*files);
}

void UsageCache::load_once(const fs::path& cache_path) {
    if (loaded) return;
    // Set before the read, so a missing or refused file is not tried again; files then stays as it
    // was and the scan goes on without it.
    loaded = true;
    auto text = cli_files::read_whole(cache_path);
    if (!text) return;
    auto read = read_usage_cache_text(*text);
    if (!read) return;
    files = std::move(*read);
}

base::Result<void> UsageCache::save(const fs::path& cache_path) const {
    // The text is made before the disk is touched, so a path that is not Unicode returns its error
    // and leaves the old cache in place.
    std::string text = QM_TRY(usage_cache_text(files));
    // A folder that cannot be made fails the write just below, which words it.
    (void)platform::make_folders(cache_path.parent_path());
    // The new text reaches the disk before it takes the cache's name, so a
    // crash leaves the old cache or the new one, never half of either.
    if (auto written = platform::write_file_atomically(platform::Unconfined{cache_path}, text,
                                                       {.folder_links = platform::FolderLinks::Followed});
        !written)
        return base::fail(UsageCacheErrorKind::Io,
                          fmt::format("Could not replace {}: {}", cache_path.string(), written.error().message()));
    return {};
}

}  // namespace agent
