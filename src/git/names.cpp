/*
 * Guards what goes into git and interprets paths that come out, without starting a process. Names
 * are refused outright, while paths for standard input are escaped instead. The repository search
 * climbs one parent at a time until it finds `.git`, leaves the drive, is refused a look or runs
 * out of parents.
 */
#include "git/names.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/hex.h"
#include "base/text.h"
#include "git/runner.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "remote/ssh.h"

namespace git {

namespace fs = std::filesystem;

namespace {

// Decodes one code point for the control-character test; a malformed byte
// counts as itself, which is never a C1 control.
bool holds_control_character(std::string_view value) {
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Where plain `char` is signed, a UTF-8 byte such as 0xC3 would be negative and pass for a
        // control character without this cast.
        auto byte = static_cast<unsigned char>(value[i]);
        if (byte < 0x20 || byte == 0x7F) return true;
        // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
        if (byte == 0xC2 && i + 1 < value.size()) {
            // C2 85 is refused, while C2 A0, the no-break space, passes.
            auto next = static_cast<unsigned char>(value[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return true;
        }
    }
    return false;
}

}  // namespace

base::Result<void> check_name(std::string_view what, std::string_view value) {
    // The empty test must come first, since `front()` on an empty view is undefined.
    if (value.empty() || value.front() == '-' || holds_control_character(value))
        return base::fail(GitErrorKind::InvalidName, fmt::format("not a valid {} name: `{}`", what, value));
    return {};
}

std::string stdin_path_line(std::string_view path) {
    bool plain = !path.empty() && path.front() != '"';
    for (char c : path)
        if (c == '\\' || c == '"' || static_cast<unsigned char>(c) < 0x20) plain = false;
    if (plain) return std::string(path);
    std::string out = "\"";
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            // Always three octal digits, so a digit that follows in the path is not read as part
            // of the escape: a tab becomes `\011`.
            out += fmt::format("\\{:03o}", byte);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

bool is_object_id(std::string_view word) {
    if (word.size() != 40 && word.size() != 64) return false;
    return std::ranges::all_of(word, [](char c) { return base::hex_digit_value(c) >= 0; });
}

bool is_null_object_id(std::string_view id) {
    // The length test matters: an empty view also has no character other than '0'.
    return is_object_id(id) && id.find_first_not_of('0') == std::string_view::npos;
}

std::optional<fs::path> repository_top(const fs::path& path) {
    // A drive, declared or only mounted, is searched no higher than its
    // folder, and only where its looks belong.
    const std::optional<platform::Drive> drive = platform::drive_at(path);
    fs::path current = path;
    for (;;) {
        if (drive && !platform::lexically_holds(fs::path(drive->root), current)) return std::nullopt;
        // A refused look ends the whole search; the parents are not tried.
        if (!platform::guard_look(current / ".git", "repository_top")) return std::nullopt;
        if (platform::path_facts(current / ".git")) return current;
        fs::path parent = current.parent_path();
        // A root is its own parent, and a relative path runs out: `a/b` is searched at `a/b` and
        // `a`, then stops.
        if (parent.empty() || parent == current) return std::nullopt;
        current = std::move(parent);
    }
}

bool in_repository(const fs::path& path) { return repository_top(path).has_value(); }

fs::path local_path(const fs::path& folder, std::string_view printed) {
    std::string_view trimmed = base::trim_unicode_space(printed);
    if (auto drive = remote::map_local_path(folder)) {
        if (auto local = remote::server_to_local(drive->drive, trimmed)) return *local;
    }
    return fs::path(std::string(trimmed));
}

TempIndexFile::~TempIndexFile() {
    // A moved-from owner has an empty path, so only the last owner deletes.
    if (m_path.empty()) return;
    std::error_code ignored;
    fs::remove(m_path, ignored);
    fs::path lock = m_path;
    // Swaps the last extension, so `x.index` gives `x.index.lock`. This matches git's lock name
    // only when the path ends in `.index`.
    lock.replace_extension("index.lock");
    fs::remove(lock, ignored);
}

}  // namespace git
