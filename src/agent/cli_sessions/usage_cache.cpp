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
#include "agent/cli_sessions/json_cursor.h"
#include "base/utf8.h"
#include "platform/unique_fd.h"

namespace agent {

namespace fs = std::filesystem;

namespace {

void append_json_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x",
                                  static_cast<unsigned>(static_cast<unsigned char>(c)));
                    out += escaped;
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

void append_file_usage(std::string& out, const FileUsage& usage) {
    fmt::format_to(std::back_inserter(out), R"({{"len":{},"modified":{},"read_to":{},"names":[)", usage.len,
                   usage.modified, usage.read_to);
    for (std::size_t i = 0; i < usage.names.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, usage.names[i]);
    }
    out += R"(],"rows":[)";
    for (std::size_t i = 0; i < usage.rows.size(); ++i) {
        const UsageRow& r = usage.rows[i];
        if (i) out += ',';
        fmt::format_to(std::back_inserter(out), "[{},{},{},{},{},{},{},{},{}]", r.time, r.model, r.session, r.cwd,
                       r.input, r.cache_creation, r.cache_read, r.output, r.key);
    }
    out += "]}";
}

// ---- reading -----------------------------------------------------------------

class CacheReader {
public:
    explicit CacheReader(std::string_view text) : m_in(text) {}

    bool u64(std::uint64_t& out) {
        JsonNumber n;
        if (!m_in.read_number(n) || !n.is_u64()) return false;
        out = n.u;
        return true;
    }
    bool u32(std::uint32_t& out) {
        std::uint64_t value = 0;
        if (!u64(value) || value > std::numeric_limits<std::uint32_t>::max()) return false;
        out = static_cast<std::uint32_t>(value);
        return true;
    }
    bool i64(std::int64_t& out) {
        JsonNumber n;
        if (!m_in.read_number(n)) return false;
        if (n.kind == JsonNumber::Kind::Signed) {
            out = n.i;
            return true;
        }
        if (n.kind == JsonNumber::Kind::Unsigned &&
            n.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(n.u);
            return true;
        }
        return false;
    }

    bool row(UsageRow& r) {
        if (!m_in.begin_array()) return false;
        int index = 0;
        while (m_in.next_element()) {
            bool ok = false;
            switch (index) {
                case 0:
                    ok = i64(r.time);
                    break;
                case 1:
                    ok = u32(r.model);
                    break;
                case 2:
                    ok = u32(r.session);
                    break;
                case 3:
                    ok = u32(r.cwd);
                    break;
                case 4:
                    ok = u64(r.input);
                    break;
                case 5:
                    ok = u64(r.cache_creation);
                    break;
                case 6:
                    ok = u64(r.cache_read);
                    break;
                case 7:
                    ok = u64(r.output);
                    break;
                case 8:
                    ok = u64(r.key);
                    break;
                default:
                    break;
            }
            if (!ok) return false;
            ++index;
        }
        return !m_in.failed() && index == 9;
    }

    bool names(std::vector<std::string>& out) {
        if (!m_in.begin_array()) return false;
        while (m_in.next_element()) {
            std::string text;
            if (!m_in.read_string(text)) return false;
            out.push_back(std::move(text));
        }
        return !m_in.failed();
    }

    bool rows(std::vector<UsageRow>& out) {
        if (!m_in.begin_array()) return false;
        while (m_in.next_element()) {
            UsageRow r;
            if (!row(r)) return false;
            out.push_back(r);
        }
        return !m_in.failed();
    }

    bool field(int index, FileUsage& usage) {
        switch (index) {
            case 0:
                return u64(usage.len);
            case 1:
                return i64(usage.modified);
            case 2:
                return u64(usage.read_to);
            case 3:
                return names(usage.names);
            case 4:
                return rows(usage.rows);
            default:
                return false;
        }
    }

    bool file_usage(FileUsage& usage) {
        static constexpr std::string_view keys[] = {"len", "modified", "read_to", "names", "rows"};
        if (m_in.peek() == JsonToken::Array) {
            if (!m_in.begin_array()) return false;
            int index = 0;
            while (m_in.next_element()) {
                if (index >= 5 || !field(index, usage)) return false;
                ++index;
            }
            return !m_in.failed() && index == 5;
        }
        if (!m_in.begin_object()) return false;
        bool seen[5] = {};
        std::string key;
        while (m_in.next_member(key)) {
            int index = -1;
            for (int i = 0; i < 5; ++i)
                if (key == keys[i]) index = i;
            if (index < 0) {
                if (!m_in.skip_value()) return false;
                continue;
            }
            if (seen[index] || !field(index, usage)) return false;
            seen[index] = true;
        }
        if (m_in.failed()) return false;
        for (bool s : seen)
            if (!s) return false;
        return true;
    }

    bool files(UsageFiles& out) {
        if (!m_in.begin_object()) return false;
        std::string path;
        while (m_in.next_member(path)) {
            FileUsage usage;
            if (!file_usage(usage)) return false;
            out.insert_or_assign(path, std::move(usage));
        }
        return !m_in.failed();
    }

    bool saved(std::uint32_t& version, UsageFiles& out) {
        if (m_in.peek() == JsonToken::Array) {
            if (!m_in.begin_array()) return false;
            int index = 0;
            while (m_in.next_element()) {
                bool ok = index == 0 ? u32(version) : index == 1 ? files(out) : false;
                if (!ok) return false;
                ++index;
            }
            return !m_in.failed() && index == 2;
        }
        if (!m_in.begin_object()) return false;
        bool seen_version = false, seen_files = false;
        std::string key;
        while (m_in.next_member(key)) {
            bool ok = true;
            if (key == "version")
                ok = !seen_version && (seen_version = true) && u32(version);
            else if (key == "files")
                ok = !seen_files && (seen_files = true) && files(out);
            else
                ok = m_in.skip_value();
            if (!ok) return false;
        }
        return !m_in.failed() && seen_version && seen_files;
    }

    bool finish() { return m_in.finish(); }

private:
    JsonCursor m_in;
};

}  // namespace

std::string file_usage_json(const FileUsage& usage) {
    std::string out;
    append_file_usage(out, usage);
    return out;
}

base::Result<FileUsage> read_file_usage_json(std::string_view text) {
    CacheReader reader(text);
    FileUsage usage;
    if (!reader.file_usage(usage) || !reader.finish())
        return base::fail(UsageCacheErrorKind::Malformed, "The usage record is not in the cache's form.");
    return usage;
}

base::Result<std::string> usage_cache_text(const UsageFiles& files) {
    std::string out = fmt::format(R"({{"version":{},"files":{{)", usage_cache_version);
    bool first = true;
    for (const auto& [path, usage] : files) {
        if (!base::is_valid_utf8(path))
            return base::fail(UsageCacheErrorKind::NotUnicode,
                              fmt::format("The log path {} is not valid Unicode.", base::lossy_utf8(path)));
        if (!first) out += ',';
        first = false;
        append_json_string(out, path);
        out += ':';
        append_file_usage(out, usage);
    }
    out += "}}";
    return out;
}

base::Result<UsageFiles> read_usage_cache_text(std::string_view text) {
    CacheReader reader(text);
    std::uint32_t version = 0;
    UsageFiles files;
    if (!reader.saved(version, files) || !reader.finish())
        return base::fail(UsageCacheErrorKind::Malformed, "The usage cache is not in its form.");
    if (version != usage_cache_version)
        return base::fail(UsageCacheErrorKind::Version,
                          fmt::format("The usage cache has version {}, not {}.", version, usage_cache_version));
    return files;
}

void UsageCache::load_once(const fs::path& cache_path) {
    if (loaded) return;
    loaded = true;
    auto text = cli_files::read_whole(cache_path);
    if (!text) return;
    auto read = read_usage_cache_text(*text);
    if (!read) return;
    files = std::move(*read);
}

base::Result<void> UsageCache::save(const fs::path& cache_path) const {
    std::string text = QM_TRY(usage_cache_text(files));
    std::error_code ec;
    fs::create_directories(cache_path.parent_path(), ec);
    fs::path part = cache_path;
    part.replace_extension("json.part");
    platform::UniqueFd fd(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd)
        return base::fail(UsageCacheErrorKind::Io,
                          fmt::format("Could not create {}: {}.", part.string(), std::strerror(errno)));
    std::string_view rest = text;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            return base::fail(UsageCacheErrorKind::Io,
                              fmt::format("Could not write {}: {}.", part.string(), std::strerror(errno)));
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    // The new text reaches the disk before it takes the cache's name, so a
    // crash leaves the old cache or the new one, never half of either.
    if (::fsync(fd.get()) != 0)
        return base::fail(UsageCacheErrorKind::Io,
                          fmt::format("Could not write {}: {}.", part.string(), std::strerror(errno)));
    fd.reset();
    if (::rename(part.c_str(), cache_path.c_str()) != 0)
        return base::fail(UsageCacheErrorKind::Io,
                          fmt::format("Could not replace {}: {}.", cache_path.string(), std::strerror(errno)));
    return {};
}

}  // namespace agent
