/*
 * Keeps each key's JSON value in a file of its own, under a name from which the key can be read
 * back. Reading, writing and removing first turn the key into that name, then reach the file from
 * the artifact's root. Writing also lists the folder to measure it against the limits on keys and
 * total size. Nothing here takes a lock, so calls that write to one folder must be serialised by
 * the caller for those limits to hold.
 */
#include "artifact_server/storage.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "artifacts/manifest.h"
#include "base/errno_text.h"
#include "base/json.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/root.h"

namespace artifacts::storage {

namespace fs = std::filesystem;

namespace {

// Capitals are left out on purpose: "A" becomes "%41" while "a" stays "a", so keys that differ
// only in case keep separate files even where the file system ignores case.
bool plain_byte(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'; }

// Names that Windows reserves for devices. Lower case is enough, since capitals are already
// escaped when this is asked.
bool is_device_stem(std::string_view stem) {
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul") return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' && stem[3] <= '9';
}

// Two upper-case hex digits, high half first: a slash, 0x2F, becomes "%2F" and so cannot split the
// path.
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
    return base::Error(std::move(message)).with_cause(base::Error(base::errno_text(code.value())));
}

std::error_code last_error() { return std::error_code(errno, std::generic_category()); }

// The artifact's folder that holds a storage folder ("data", or
// "data/shared" for the values its visitors share). Every file of the
// storage is reached from there without leaving it: a page's values never
// land in, or come from, a folder that a link leads to outside.
fs::path artifact_root_path(const fs::path& folder) {
    // Both "x/data" and "x/data/shared" give "x". A bare "data" has no parent, so the current
    // folder stands in.
    const fs::path parent = folder.parent_path();
    if (folder.filename() == "shared" && parent.filename() == "data") return parent.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Reached from the held library, as every folder of an artifact is.
base::Result<platform::Root> artifact_root(const fs::path& folder) {
    return platform::Root::held_folder(artifact_root_path(folder));
}

// Tells absence from failure: reading and removing treat a missing file or folder as an ordinary
// answer.
bool gone(const base::Error& error) { return error.is(platform::PlatformErrorKind::NotFound); }

}  // namespace

base::Result<std::string> key_file_name(std::string_view key) {
    if (key.empty() || key.size() > 200) return base::fail("a key is 1 to 200 bytes long");
    for (std::size_t i = 0; i < key.size();) {
        const base::Utf8Char c = base::decode_utf8(key, i);
        // Tested on decoded characters, not bytes: 0x80 to 0x9f also occur as continuation bytes
        // inside ordinary UTF-8 letters.
        if (c.code_point <= 0x1f || (c.code_point >= 0x7f && c.code_point <= 0x9f))
            return base::fail("a key cannot hold control characters");
        i += c.length;
    }
    std::string name;
    // A dot stays only right after a letter or digit, so no name starts with one or holds two from
    // the key in a row: "a.b" is kept, "a..b" becomes "a.%2Eb" and ".." becomes "%2E%2E".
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
    // The stem ends at the first dot, as a device name counts even with an extension. Escaping its
    // first letter is enough: "con.x" becomes "%63on.x.json", which still decodes to the same key.
    // The name has a first byte because empty keys were refused.
    if (is_device_stem(std::string_view(name).substr(0, dot))) {
        const unsigned char first = static_cast<unsigned char>(name[0]);
        std::string escaped;
        escape(escaped, first);
        name.replace(0, 1, escaped);
    }
    return name + ".json";
}

// The inverse of key_file_name, giving nothing for names that cannot be a key's. It accepts
// escapes that key_file_name would not write, such as "%61" for "a".
std::optional<std::string> key_of_file(std::string_view name) {
    if (!name.ends_with(".json")) return std::nullopt;
    name.remove_suffix(5);
    std::string key;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            key.push_back(name[i]);
            continue;
        }
        // Two digits must follow the percent sign: "%4" ends too early, while "%41" gives 4 * 16 +
        // 1 = 65, the letter "A".
        if (i + 2 >= name.size()) return std::nullopt;
        const int high = hex(name[i + 1]);
        const int low = hex(name[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        key.push_back(char(high * 16 + low));
        i += 2;
    }
    // Checked after decoding, since escapes can spell any bytes.
    if (!base::is_valid_utf8(key)) return std::nullopt;
    return key;
}

base::Result<std::optional<std::string>> read_value(const fs::path& folder, std::string_view key) {
    auto name = key_file_name(key);
    if (!name) return base::fail(name.error());
    auto root = artifact_root(folder);
    // O_NONBLOCK keeps the open from hanging on a pipe without a writer; the check for a regular
    // file below then refuses it.
    auto opened = root ? platform::open_beneath(*root, folder / *name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)
                       : base::Result<platform::UniqueFd>(base::fail(std::move(root).error()));
    if (!opened) {
        // A key never stored is a success without a value, not an error.
        if (gone(opened.error())) return std::optional<std::string>();
        return base::fail(base::Error("could not read the value").with_cause(opened.error()));
    }
    struct stat info {};
    // Asked of the open descriptor, so type and size belong to the very file being read, even if
    // its name is replaced meanwhile.
    if (::fstat(opened->get(), &info) != 0) return base::fail(system_cause("could not read the value", last_error()));
    if (!S_ISREG(info.st_mode))
        return base::fail(base::Error("could not read the value").with_cause(base::Error("it is not a file")));
    std::string bytes(std::size_t(info.st_size), '\0');
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got =
            platform::retry_on_eintr([&] { return ::read(opened->get(), bytes.data() + have, bytes.size() - have); });
        if (got < 0) return base::fail(system_cause("could not read the value", last_error()));
        // The file became shorter after its size was taken; the resize below drops the unread zero
        // bytes. Growth past that size is not read.
        if (got == 0) break;
        have += std::size_t(got);
    }
    bytes.resize(have);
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
    // The key, size and JSON checks come first, so a refused value costs no listing.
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
    // Replacing an existing key is allowed even at the limit, as it adds none.
    if (!present && kept.size() >= key_limit)
        return base::fail("this artifact already stores 10000 keys, the most it can");
    // The old value is part of the total, so the subtraction cannot wrap. With 60 MB stored,
    // replacing 4 MB by 5 MB counts as 61 MB.
    if (total - old_size + bytes.size() > folder_limit) return base::fail("this artifact's storage is full (100 MB)");
    const platform::Root opened = QM_TRY(artifact_root(folder));
    return write_file_beneath(opened, folder / *name, bytes);
}

// True when a file was removed, false when there was none. The unlink goes through the folder's
// descriptor, so it acts in the folder that was reached, and it removes a link itself rather than
// its target.
base::Result<bool> remove_value(const fs::path& folder, std::string_view key) {
    auto name = key_file_name(key);
    if (!name) return base::fail(name.error());
    auto root = artifact_root(folder);
    auto reached = root ? platform::open_folder_beneath(*root, folder)
                        : base::Result<platform::UniqueFd>(base::fail(std::move(root).error()));
    if (!reached) {
        if (gone(reached.error())) return false;
        return base::fail(base::Error("could not remove the value").with_cause(reached.error()));
    }
    if (::unlinkat(reached->get(), name->c_str(), 0) == 0) return true;
    if (errno == ENOENT) return false;
    return base::fail(system_cause("could not remove the value", last_error()));
}

// Gives an empty list when the folder cannot be reached or opened, so callers cannot tell that
// from a folder without values.
std::vector<KeptValue> list_keys(const fs::path& folder) {
    std::vector<KeptValue> kept;
    auto root = artifact_root(folder);
    if (!root) return kept;
    auto reached = platform::open_folder_beneath(*root, folder);
    if (!reached) return kept;
    // The listing reads through a descriptor of its own, opened from the
    // folder that was reached.
    auto listed = platform::listable_folder(*reached);
    if (!listed) return kept;
    // On success the stream owns the descriptor and closedir closes it, hence the release below;
    // on failure it stays with its holder, which closes it.
    DIR* listing = ::fdopendir(listed->get());
    if (!listing) return kept;
    (void)listed->release();
    while (const dirent* entry = ::readdir(listing)) {
        const auto info = platform::entry_facts(reached->get(), entry->d_name);
        // Skips folders too, such as "shared" inside "data", whose values are listed on their own.
        if (!info || !S_ISREG(info->st_mode)) continue;
        auto key = key_of_file(entry->d_name);
        if (!key) continue;
        kept.push_back(KeptValue{std::move(*key), std::uint64_t(info->st_size)});
    }
    ::closedir(listing);
    // readdir promises no order. Two files can decode to one key, such as "a.json" and "%61.json",
    // so size breaks the tie.
    std::ranges::sort(kept, [](const KeptValue& a, const KeptValue& b) {
        return a.key != b.key ? a.key < b.key : a.bytes < b.bytes;
    });
    return kept;
}

}  // namespace artifacts::storage
