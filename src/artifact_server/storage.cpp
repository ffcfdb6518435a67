#include "artifact_server/storage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <system_error>

#include "artifacts/manifest.h"
#include "base/json.h"
#include "base/utf8.h"

namespace artifacts::storage {

namespace fs = std::filesystem;

namespace {

bool plain_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

bool is_device_stem(std::string_view stem) {
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

void escape(std::string& out, unsigned char c) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
}

int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

base::Error system_cause(std::string message, const std::error_code& code) {
    return base::Error(std::move(message)).with_cause(base::Error(code.message()));
}

}  // namespace

base::Result<std::string> key_file_name(std::string_view key) {
    if (key.empty() || key.size() > 200) return base::fail("a key is 1 to 200 bytes long");
    for (std::size_t i = 0; i < key.size();) {
        const base::Utf8Char c = base::decode_utf8(key, i);
        if (c.code_point <= 0x1f || (c.code_point >= 0x7f && c.code_point <= 0x9f))
            return base::fail("a key cannot hold control characters");
        i += c.length;
    }
    std::string name;
    bool after_plain = false;
    for (unsigned char c : key) {
        if (plain_byte(c)) {
            name.push_back(char(c));
            after_plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        } else if (c == '.' && after_plain) {
            name.push_back('.');
            after_plain = false;
        } else {
            escape(name, c);
            after_plain = false;
        }
    }
    const std::size_t dot = name.find('.');
    if (is_device_stem(std::string_view(name).substr(0, dot))) {
        const unsigned char first = static_cast<unsigned char>(name[0]);
        std::string escaped;
        escape(escaped, first);
        name.replace(0, 1, escaped);
    }
    return name + ".json";
}

std::optional<std::string> key_of_file(std::string_view name) {
    if (!name.ends_with(".json")) return std::nullopt;
    name.remove_suffix(5);
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            key.push_back(name[i]);
            continue;
        }
        if (i + 2 >= name.size()) return std::nullopt;
        const int high = hex(name[i + 1]);
        const int low = hex(name[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        key.push_back(char(high * 16 + low));
        i += 2;
    }
    if (!base::is_valid_utf8(key)) return std::nullopt;
    return key;
}

base::Result<std::optional<std::string>> read_value(const fs::path& folder, std::string_view key) {
    auto name = key_file_name(key);
    if (!name) return base::fail(name.error());
    std::ifstream in(folder / *name, std::ios::binary);
    if (!in) {
        if (errno == ENOENT) return std::optional<std::string>();
        return base::fail(system_cause("could not read the value", std::error_code(errno, std::generic_category())));
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string bytes = std::move(text).str();
    if (in.bad()) return base::fail(base::Error("could not read the value").with_cause(base::Error("a read failed")));
    if (!base::is_valid_utf8(bytes))
        return base::fail(base::Error("could not read the value").with_cause(base::Error("the file is not UTF-8")));
    return std::optional<std::string>(std::move(bytes));
}

base::Result<void> write_value(const fs::path& folder, std::string_view key, std::string_view bytes) {
    auto name = key_file_name(key);
    if (!name) return base::fail(name.error());
    if (bytes.size() > value_limit) return base::fail("a value can be 5 MB at most; split it over several keys");
    if (auto parsed = base::parse_json(bytes); !parsed)
        return base::fail(base::Error("the value is not JSON").with_cause(parsed.error()));
    const std::vector<KeptValue> kept = list_keys(folder);
    std::uint64_t total = 0;
    std::uint64_t old_size = 0;
    bool present = false;
    for (const KeptValue& value : kept) {
        total += value.bytes;
        if (value.key == key) {
            old_size = value.bytes;
            present = true;
        }
    }
    if (!present && kept.size() >= key_limit)
        return base::fail("this artifact already stores 10000 keys, the most it can");
    if (total - old_size + bytes.size() > folder_limit) return base::fail("this artifact's storage is full (100 MB)");
    std::error_code made;
    fs::create_directories(folder, made);
    if (made) return base::fail(system_cause("could not make the storage folder", made));
    return write_file_atomically(folder / *name, bytes);
}

base::Result<bool> remove_value(const fs::path& folder, std::string_view key) {
    auto name = key_file_name(key);
    if (!name) return base::fail(name.error());
    std::error_code failed;
    const bool removed = fs::remove(folder / *name, failed);
    if (failed) return base::fail(system_cause("could not remove the value", failed));
    return removed;
}

std::vector<KeptValue> list_keys(const fs::path& folder) {
    std::vector<KeptValue> kept;
    std::error_code failed;
    fs::directory_iterator it(folder, failed);
    if (failed) return kept;
    for (; it != fs::directory_iterator(); it.increment(failed)) {
        if (failed) break;
        std::error_code status_failed;
        const fs::file_status status = it->symlink_status(status_failed);
        if (status_failed || !fs::is_regular_file(status)) continue;
        auto key = key_of_file(it->path().filename().native());
        if (!key) continue;
        std::error_code size_failed;
        const std::uintmax_t size = it->file_size(size_failed);
        if (size_failed) continue;
        kept.push_back(KeptValue{std::move(*key), size});
    }
    std::ranges::sort(kept, [](const KeptValue& a, const KeptValue& b) {
        return a.key != b.key ? a.key < b.key : a.bytes < b.bytes;
    });
    return kept;
}

}  // namespace artifacts::storage
