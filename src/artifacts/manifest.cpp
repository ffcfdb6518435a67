/*
 * Turns an artifact's manifest from JSON text into a Manifest and back, and writes library files.
 * parse_manifest walks the members as written, because the parsed value alone cannot show a key
 * given twice, and hands each to a small reader that checks its type and range; the first wrong
 * member fails the whole parse. Members it does not know go into `extra`, and manifest_text puts
 * them back, so a read followed by a write does not lose them. write_manifest sends that text
 * through write_library_file, which takes a bare path, while write_file_beneath works from a given
 * root.
 */
#include "artifacts/manifest.h"

#include <array>
#include <chrono>
#include <limits>
#include <set>

#include "base/utf8.h"
#include "platform/replace_file.h"

namespace artifacts {

namespace {

// Keep in step with the branches in parse_manifest. A key listed here without a branch would reach
// neither a field nor `extra` and be gone at the next write; a branch whose key is missing here
// would never be reached.
constexpr std::array<std::string_view, 16> known_keys = {
    "id",      "title", "description", "kind",   "entry",     "port",       "created", "updated",
    "version", "files", "bytes",       "source", "share_key", "share_port", "shared",  "share_look_only"};

bool is_known(std::string_view key) {
    for (std::string_view k : known_keys)
        if (k == key) return true;
    return false;
}

base::Error wrong(std::string_view key, std::string_view what) {
    return base::Error(fmt::format("the member \"{}\" must be {}", key, what));
}

base::Result<std::string> text_of(const base::Json& v, std::string_view key) {
    if (!v.is_string()) return base::fail(wrong(key, "a string"));
    return v.get<std::string>();
}

// An integer written without fraction or exponent, within 0..max.
base::Result<std::uint64_t> unsigned_of(const base::Json& v, std::string_view key, std::uint64_t max) {
    // The check against max precedes the callers' narrowing casts: a port of 70000 fails here
    // instead of turning into 4464 in 16 bits. A signed value passes only when it is zero.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n <= max) return n;
    } else if (v.is_number_integer() && v.get<std::int64_t>() == 0) {
        return 0;
    }
    return base::fail(wrong(key, fmt::format("a whole number from 0 to {}", max)));
}

base::Result<std::int64_t> signed_of(const base::Json& v, std::string_view key) {
    // An unsigned value is tried first, since it may lie past the signed range:
    // 9223372036854775807 passes, and 9223372036854775808 drops through to the failure instead of
    // wrapping to a negative number.
    if (v.is_number_unsigned()) {
        const auto n = v.get<std::uint64_t>();
        if (n <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::int64_t(n);
    } else if (v.is_number_integer()) {
        return v.get<std::int64_t>();
    }
    return base::fail(wrong(key, "a whole number"));
}

base::Result<bool> flag_of(const base::Json& v, std::string_view key) {
    if (!v.is_boolean()) return base::fail(wrong(key, "true or false"));
    return v.get<bool>();
}

// `text` is the source member's own text, for its repeated members.
base::Result<std::optional<Source>> source_of(const base::Json& v, std::string_view text) {
    if (v.is_null()) return std::optional<Source>{};
    Source source;
    // Both written forms end here: an array gives the place by position, an object by name. A
    // member left out keeps the default of Source.
    auto take = [&](std::size_t place, const base::Json& member) -> base::Result<void> {
        if (place == 0) {
            source.project = QM_TRY(signed_of(member, "project"));
        } else if (place == 1) {
            source.workspace = QM_TRY(text_of(member, "workspace"));
        } else {
            source.path = std::filesystem::path(QM_TRY(text_of(member, "path")));
        }
        return {};
    };
    if (v.is_array()) {
        // An array [7, "w", "/p"] fills project, workspace and path in that order; a shorter one
        // fills only the first of them.
        if (v.size() > 3) return base::fail("the member \"source\" holds more than three elements");
        for (std::size_t i = 0; i < v.size(); ++i) QM_TRY(take(i, v[i]));
        return std::optional<Source>(std::move(source));
    }
    if (!v.is_object()) return base::fail(wrong("source", "null, an object or an array"));
    // `v` holds one value per name, so a repeated name shows only in a second parse of the raw
    // text. Names other than the three are passed over and not kept.
    base::JsonDocument own = QM_TRY(base::parse_json_document(text));
    std::set<std::string> seen;
    for (const base::JsonMemberAt& m : own.members) {
        const std::array<std::string_view, 3> names = {"project", "workspace", "path"};
        for (std::size_t place = 0; place < names.size(); ++place) {
            if (m.key != names[place]) continue;
            if (!seen.insert(m.key).second)
                return base::fail(fmt::format("the member \"source\" names \"{}\" twice", m.key));
            QM_TRY(take(place, v.at(m.key)));
        }
    }
    return std::optional<Source>(std::move(source));
}

}  // namespace

std::uint64_t unix_now() {
    const auto s =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    // A clock set before 1970 gives a negative count, which the cast alone would turn into a huge
    // number.
    return s < 0 ? 0 : std::uint64_t(s);
}

base::Result<Manifest> parse_manifest(std::string_view bytes) {
    base::JsonDocument doc = QM_TRY(base::parse_json_document(bytes, {.max_depth = 127}));
    if (!doc.value.is_object()) return base::fail("an artifact's manifest is one JSON object");
    Manifest m;
    std::set<std::string> seen;
    for (std::size_t i = 0; i < doc.members.size(); ++i) {
        const base::JsonMemberAt& at = doc.members[i];
        // Unknown keys are skipped before the check for repeats, so only a known key written twice
        // is refused.
        if (!is_known(at.key)) continue;
        if (!seen.insert(at.key).second) return base::fail(fmt::format("the member \"{}\" is written twice", at.key));
        const base::Json& v = doc.value.at(at.key);
        const std::string_view k = at.key;
        // The last branch slices the member's own text out of `bytes` for source_of: in
        // {"source":{"project":7}} the value runs from offset 10 to 23, so 13 bytes are handed on.
        if (k == "id")
            m.id = QM_TRY(text_of(v, k));
        else if (k == "title")
            m.title = QM_TRY(text_of(v, k));
        else if (k == "description")
            m.description = QM_TRY(text_of(v, k));
        else if (k == "kind")
            m.kind = QM_TRY(text_of(v, k));
        else if (k == "entry")
            m.entry = QM_TRY(text_of(v, k));
        else if (k == "share_key")
            m.share_key = QM_TRY(text_of(v, k));
        else if (k == "port")
            m.port = std::uint16_t(QM_TRY(unsigned_of(v, k, 65535)));
        else if (k == "share_port")
            m.share_port = std::uint16_t(QM_TRY(unsigned_of(v, k, 65535)));
        else if (k == "version")
            m.version = std::uint32_t(QM_TRY(unsigned_of(v, k, 4294967295u)));
        else if (k == "created")
            m.created = QM_TRY(unsigned_of(v, k, std::numeric_limits<std::uint64_t>::max()));
        else if (k == "updated")
            m.updated = QM_TRY(unsigned_of(v, k, std::numeric_limits<std::uint64_t>::max()));
        else if (k == "files")
            m.files = QM_TRY(unsigned_of(v, k, std::numeric_limits<std::uint64_t>::max()));
        else if (k == "bytes")
            m.bytes = QM_TRY(unsigned_of(v, k, std::numeric_limits<std::uint64_t>::max()));
        else if (k == "shared")
            m.shared = QM_TRY(flag_of(v, k));
        else if (k == "share_look_only")
            m.share_look_only = QM_TRY(flag_of(v, k));
        else if (k == "source")
            m.source = QM_TRY(source_of(v, bytes.substr(at.value_begin, at.value_end - at.value_begin)));
    }
    for (const auto& [key, value] : doc.value.items())
        if (!is_known(key)) m.extra[key] = value;
    return m;
}

base::Result<std::string> manifest_text(const Manifest& m) {
    base::Json out = base::Json::object();
    out["id"] = m.id;
    out["title"] = m.title;
    out["description"] = m.description;
    // Left out when empty, as `shared` and `share_look_only` are when false; a manifest without
    // them reads back with the defaults of Manifest.
    if (!m.kind.empty()) out["kind"] = m.kind;
    out["entry"] = m.entry;
    out["port"] = std::uint64_t(m.port);
    out["created"] = m.created;
    out["updated"] = m.updated;
    out["version"] = std::uint64_t(m.version);
    out["files"] = m.files;
    out["bytes"] = m.bytes;
    if (m.source) {
        const std::string path = m.source->path.string();
        // A path may hold any bytes, but JSON text must be UTF-8. write_manifest builds the text
        // before it writes, so this failure leaves the manifest on disk as it was.
        if (!base::is_valid_utf8(path)) return base::fail("path contains invalid UTF-8 characters");
        base::Json source = base::Json::object();
        source["project"] = m.source->project;
        source["workspace"] = m.source->workspace;
        source["path"] = path;
        out["source"] = std::move(source);
    } else {
        out["source"] = nullptr;
    }
    out["share_key"] = m.share_key;
    out["share_port"] = std::uint64_t(m.share_port);
    if (m.shared) out["shared"] = true;
    if (m.share_look_only) out["share_look_only"] = true;
    // A member written above wins over one of the same name in `extra`.
    if (m.extra.is_object())
        for (const auto& [key, value] : m.extra.items())
            if (!out.contains(key)) out[key] = value;
    return base::to_json_text_pretty(out);
}

base::Result<void> write_manifest(const Artifact& artifact) {
    const std::string text = QM_TRY(manifest_text(artifact.manifest));
    return write_library_file(artifact.folder / manifest_file, text);
}

std::filesystem::path site_folder(const Artifact& artifact) { return artifact.folder / "site"; }

base::Result<void> write_library_file(const std::filesystem::path& path, std::string_view bytes) {
    // A path that ends in a slash names a folder and has no file name to write to.
    if (path.filename().empty()) return base::fail("no file name");
    if (auto written = platform::replace_file(platform::Unconfined{path}, bytes); !written)
        return base::fail(base::Error("could not write " + path.string()).with_cause(written.error()));
    return {};
}

// Asks for the folders missing on the way to the file to be made, which write_library_file does
// not.
base::Result<void> write_file_beneath(const platform::Root& root, const std::filesystem::path& path,
                                      std::string_view bytes) {
    if (path.filename().empty()) return base::fail("no file name");
    // The context keeps the kind, so that a caller can tell a refusal.
    if (auto written = platform::write_file_atomically(root, path, bytes, {.make_folders = true}); !written)
        return base::fail(std::move(written.error()).context("could not write " + path.string()));
    return {};
}

}  // namespace artifacts
