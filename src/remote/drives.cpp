/*
 * Keeps the list of declared network drives and tells where a path lies: below which drive, at
 * which path on its server, and on which mount. set_drives replaces the list and gives the
 * platform's drive map the same folders. Matching a path to a drive works on text alone, with the
 * innermost folder winning, so it never waits on a server. What is mounted is read from the
 * system's mount table. reach_folder is different: it asks the mount itself and can be held up by
 * it.
 */
#include "remote/drives.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <shared_mutex>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/json_record.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/at_folder.h"
#include "platform/drive_map.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "remote/landed_drive.h"

namespace remote {

namespace fs = std::filesystem;

namespace {

std::shared_mutex g_drives_lock;
std::vector<NetworkDrive> g_drives;

// The C0 controls, DEL, and the C1 controls from 0x80 to 0x9F.
bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

std::optional<NetworkDrive> drive_from_json(const base::Json& value) {
    // The callback below gets a position in this array, so the order is part of the code: 3 is the
    // port, and 0, 1, 2 and 4 are the text fields. Reordering the names alone would put values
    // into the wrong fields.
    static constexpr std::string_view keys[] = {"local", "resolved", "host", "port", "remote"};
    NetworkDrive drive;
    auto walk = base::walk_record(value, keys, [&](std::size_t key, const base::Json& member, std::size_t) {
        const base::Result<void> wrong = base::fail(base::Error("wrong type"));
        if (key == 3) {
            if (member.is_null()) return base::Result<void>();
            auto port = base::u64_value(member);
            // A port of 0 passes here and is left for problem() to refuse. 65536 would be cut to 0
            // by the cast, so it fails the record instead.
            if (!port || *port > 65535) return wrong;
            drive.port = static_cast<std::uint16_t>(*port);
            return base::Result<void>();
        }
        auto text = base::string_value(member);
        if (!text) return wrong;
        (key == 0 ? drive.local : key == 1 ? drive.resolved : key == 2 ? drive.host : drive.remote) = std::move(*text);
        return base::Result<void>();
    });
    if (!walk || walk->form == base::RecordForm::Other) return std::nullopt;
    // An array has no names to check, so surplus members show only in its length.
    if (walk->form == base::RecordForm::Array && value.size() > std::size(keys)) return std::nullopt;
    return drive;
}

// The number of names in a part below a folder.
std::size_t names_in(const fs::path& below) {
    return static_cast<std::size_t>(std::distance(below.begin(), below.end()));
}

// Of the folders that hold a path, the part of it below the innermost (the
// one that leaves the fewest names below it).
struct Innermost {
    std::optional<fs::path> below;
    // Whether `folder` holds `path` and lies deeper than the one kept (or as
    // deep, when a later equal wins), which it then becomes.
    bool take(std::string_view folder, std::string_view path, bool later_equal_wins = false) {
        std::optional<fs::path> found = platform::lexically_below(folder, path);
        if (!found) return false;
        // Fewer names below means a deeper folder: for /a/b/c/d, the folder /a leaves three names
        // and /a/b/c leaves one, so /a/b/c is kept. On a tie the first one stays, unless the
        // caller lets a later equal win.
        if (below && (later_equal_wins ? names_in(*found) > names_in(*below) : names_in(*found) >= names_in(*below)))
            return false;
        below = std::move(found);
        return true;
    }
};

// The mount table writes a space in a path as \040, which is turned back here: 0 * 64 + 4 * 8 + 0
// = 32. A backslash without three octal digits after it is kept as it stands.
std::string unescape_mount_field(std::string_view field) {
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() + 1 && i + 3 <= field.size()) {
            std::string_view digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                // Passes the three digits; the loop's own step passes the backslash.
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

std::optional<Share> share_of_source(std::string_view type, std::string_view source) {
    if (type == "cifs" || type == "smb3") {
        // The source has to name both a server and a share: //nas/media gives nas and media, while
        // //nas and //nas/ give none.
        if (!source.starts_with("//")) return std::nullopt;
        std::string_view rest = source.substr(2);
        std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        std::string_view server = rest.substr(0, slash);
        std::string_view share = rest.substr(slash + 1);
        share = share.substr(0, share.find('/'));
        if (server.empty() || share.empty()) return std::nullopt;
        return Share{.label = "//" + std::string(server) + "/" + std::string(share),
                     .server = std::string(server),
                     .share = std::string(share),
                     .server_folder = false};
    }
    if (type.starts_with("nfs") || type == "fuse.sshfs") {
        // Split at the first colon, so nas:/srv/code gives the server nas and the folder
        // /srv/code. An sshfs source keeps its user in the server, as in user@nas.
        std::size_t colon = source.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view server = source.substr(0, colon);
        std::string folder(source.substr(colon + 1));
        if (type.starts_with("nfs")) {
            // An NFS source names the machine alone; the user signs in as themselves.
            if (std::size_t at = server.rfind('@'); at != std::string_view::npos) server = server.substr(at + 1);
        }
        if (folder.empty()) folder = "/";
        return Share{.label = std::string(source),
                     .server = std::string(server),
                     .share = std::move(folder),
                     .server_folder = true};
    }
    return std::nullopt;
}

}  // namespace

// Gives the first problem found, in this order, and set_drives drops a drive that has one. An
// empty resolved folder is not a problem, since local then stands in for it.
std::optional<std::string> NetworkDrive::problem() const {
    if (base::is_blank(local)) return "Choose the folder on this computer.";
    if (!valid_host(host)) return "Give the server as user@host, or a host from your SSH config.";
    if (port && *port == 0) return "The port must be between 1 and 65535.";
    if (remote.empty() || remote.front() != '/') return "Give the folder on the server as a full path, like /srv/code.";
    return std::nullopt;
}

std::string NetworkDrive::server_label() const { return port ? host + ":" + std::to_string(*port) : host; }

bool valid_host(std::string_view host) {
    // A leading dash is refused because a command given the host as an argument could read it as
    // an option.
    if (host.empty() || host.front() == '-') return false;
    for (std::size_t at = 0; at < host.size();) {
        // Whole characters are decoded rather than bytes tested, so that a space such as U+00A0,
        // two bytes long in UTF-8, is found too.
        base::Utf8Char c = base::decode_utf8(host, at);
        if (base::is_unicode_space(c.code_point) || is_control(c.code_point) || c.code_point == '"' ||
            c.code_point == '\'')
            return false;
        // Moves on by at least one byte, as a length of 0 would keep the loop here for ever.
        at += std::max<std::size_t>(c.length, 1);
    }
    return true;
}

// One bad element empties the whole list instead of giving the rest of it. An empty result
// therefore means either no drives or text that could not be read, and the caller cannot tell
// which.
std::vector<NetworkDrive> drives_from_json(std::string_view text) {
    auto value = base::parse_json(text, {.max_depth = 16, .refuse_duplicate_keys = true});
    if (!value || !value->is_array()) return {};
    std::vector<NetworkDrive> list;
    for (const auto& element : *value) {
        auto drive = drive_from_json(element);
        if (!drive) return {};
        list.push_back(std::move(*drive));
    }
    return list;
}

base::Json drives_json(const std::vector<NetworkDrive>& drives) {
    base::Json list = base::Json::array();
    for (const auto& drive : drives) {
        base::Json entry = base::Json::object();
        entry["local"] = drive.local;
        entry["resolved"] = drive.resolved;
        entry["host"] = drive.host;
        // Written as null rather than left out; drive_from_json reads null back as no port.
        entry["port"] = drive.port ? base::Json(*drive.port) : base::Json(nullptr);
        entry["remote"] = drive.remote;
        list.push_back(std::move(entry));
    }
    return list;
}

void set_drives(std::vector<NetworkDrive> drives) {
    // Done before anything is stored, so each drive kept has a local folder that is not blank, a
    // valid host and a server folder that starts with a slash.
    std::erase_if(drives, [](const NetworkDrive& d) { return d.problem().has_value(); });
    // The platform's map knows both forms of each drive's folder, with the
    // lane its looks take (`drive_of`).
    std::vector<platform::Drive> mapped;
    for (const NetworkDrive& drive : drives) {
        // One lane name for both forms of the folder, so that looks through either of them queue
        // on the same thread.
        const std::string lane = drive.local.empty() ? drive.resolved : drive.local;
        const std::string& real = drive.resolved.empty() ? drive.local : drive.resolved;
        // A drive declared at /home/me/code that resolves to /data/code gives two entries, one for
        // each root, both with the lane /home/me/code and the real folder /data/code. A form that
        // is empty or relative gives no entry.
        for (const std::string* root : {&drive.local, &drive.resolved})
            if (root->starts_with('/'))
                mapped.push_back({.root = fs::path(*root).lexically_normal().string(),
                                  .name = drive.host,
                                  .lane = lane,
                                  .real = fs::path(real).lexically_normal().string()});
    }
    // Both lists change under this one lock, so two calls at once cannot leave g_drives from one
    // and the platform's map from the other. The swap leaves the old list in the parameter, which
    // is destroyed after the lock is released.
    std::unique_lock lock(g_drives_lock);
    g_drives.swap(drives);
    platform::set_declared_drives(std::move(mapped));
}

// Returns a copy, so a caller can walk the list without holding the lock.
std::vector<NetworkDrive> drives() {
    std::shared_lock lock(g_drives_lock);
    return g_drives;
}

// Works on text alone and follows no links: /srv/./a/../code gives srv and code, and a .. with
// nothing before it is dropped.
std::vector<std::string> path_components(std::string_view path) {
    std::vector<std::string> parts;
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        // The last piece ends at the size, which puts the next start one past it and so ends the
        // loop.
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view piece = path.substr(at, slash - at);
        at = slash + 1;
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.emplace_back(piece);
    }
    return parts;
}

std::optional<DriveMatch> match_drive(std::span<const NetworkDrive> drives, std::string_view local) {
    if (!local.starts_with('/')) return std::nullopt;
    const NetworkDrive* best = nullptr;
    Innermost innermost;
    // Depth decides before list order, so a drive placed inside another drive's folder gets its
    // own paths. When both forms or two drives name the same folder, the first one tried stays.
    for (const auto& drive : drives)
        for (const std::string* candidate : {&drive.resolved, &drive.local})
            if (!candidate->empty() && candidate->starts_with('/') && innermost.take(*candidate, local)) best = &drive;
    if (!best) return std::nullopt;
    // Trailing slashes go first because each name below brings its own: /srv/code/ with app and
    // main.cc gives /srv/code/app/main.cc. A server folder of / becomes empty here and is put back
    // at the end when no name follows.
    std::string server = best->remote;
    while (!server.empty() && server.back() == '/') server.pop_back();
    for (const fs::path& name : *innermost.below) server += "/" + name.string();
    if (server.empty()) server = "/";
    return DriveMatch{.drive = *best, .server_path = std::move(server)};
}

std::optional<DriveMatch> map_local_path(const fs::path& local) {
    // The list is matched in place under the shared lock, which works because match_drive takes no
    // lock itself.
    std::shared_lock lock(g_drives_lock);
    if (g_drives.empty()) return std::nullopt;
    return match_drive(g_drives, base::lossy_utf8(local.native()));
}

// A path on a drive is answered with true unseen, since a look there could wait on the server.
// Both this and may_be_folder are then true for the same path, so true is no proof of the kind.
// Elsewhere the path is looked at, and one whose facts cannot be read gives false.
bool may_be_file(const fs::path& path) {
    if (platform::drive_at(path)) return true;
    const auto facts = platform::path_facts(path);
    return facts && S_ISREG(facts->st_mode);
}

bool may_be_folder(const fs::path& path) {
    if (platform::drive_at(path)) return true;
    const auto facts = platform::path_facts(path);
    return facts && S_ISDIR(facts->st_mode);
}

// Rewrites a path on a declared drive to lie below the drive's resolved folder, from text alone.
// With local /home/me/code and resolved /data/code, /home/me/code/app becomes /data/code/app. A
// relative path, or one on no declared drive, gives none.
std::optional<fs::path> unlooked_drive_path(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    const std::string text = base::lossy_utf8(path.native());
    std::vector<NetworkDrive> listed = drives();
    auto match = match_drive(listed, text);
    if (!match) return std::nullopt;
    // The drive's folder as it matched, so that the rest is what lies below.
    Innermost innermost;
    // match_drive names the drive but not which of its two folders held the path, so both are
    // tried again.
    for (const std::string* candidate : {&match->drive.resolved, &match->drive.local})
        if (!candidate->empty() && candidate->starts_with('/')) innermost.take(*candidate, text);
    const std::string& real = match->drive.resolved.empty() ? match->drive.local : match->drive.resolved;
    fs::path canonical = "/";
    for (const std::string& part : path_components(real)) canonical /= part;
    // Appending an empty path would add a trailing slash, so the drive's own folder skips this
    // step.
    if (innermost.below && !innermost.below->empty()) canonical /= *innermost.below;
    return canonical;
}

base::Result<fs::path> canonical_unless_on_drive(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path, ec);
    if (ec)
        return base::fail(RemoteErrorKind::Files, fmt::format("{}: {}", path.string(), base::errno_text(ec.value())));
    // A path already written below a declared drive is answered here, before any look at the disk.
    if (auto unlooked = unlooked_drive_path(absolute)) return *std::move(unlooked);
    // Links on this computer are followed, one into a drive too, and nothing
    // on a drive (declared or only mounted) is looked at.
    auto canonical = platform::canonical_until_drive(absolute);
    if (!canonical) return base::fail(base::Error(RemoteErrorKind::Files, canonical.error().message()));
    // Asked a second time because a link may have led to a drive's local folder, which still has
    // to become its resolved one.
    if (auto unlooked = unlooked_drive_path(*canonical)) return *std::move(unlooked);
    return *std::move(canonical);
}

namespace {

// A table that cannot be read comes back empty, which drive_mounted takes as mounted and share_of
// as no share.
std::string mountinfo_table() {
    // The table reports no size, so it is read as a stream.
    return platform::read_named_file("/proc/self/mountinfo", 64 * 1024 * 1024).value_or(std::string());
}

// File systems whose folders may be a server's: a drive's folder may lie
// anywhere inside them, not only where they are mounted.
bool shared_file_system(std::string_view type) {
    // The prefixes take in variants such as nfs4, smb3 and fuse.sshfs.
    return type.starts_with("nfs") || type.starts_with("fuse") || type.starts_with("smb") || type == "cifs" ||
           type == "9p" || type == "ceph" || type == "glusterfs" || type == "afs" || type == "davfs" ||
           type == "virtiofs";
}

// A mount exactly at the folder counts whatever its type; one higher up counts only when its type
// may be a server's. For /mnt/code, an innermost mount of / with ext4 gives false, while /mnt with
// nfs4 gives true.
bool folder_mounted_in(std::string_view mountinfo, std::string_view folder) {
    Innermost innermost;
    std::string_view best_type;
    for (std::string_view line : base::split_lines(mountinfo)) {
        std::vector<std::string_view> fields = base::split_unicode_space(line);
        // The number of optional fields varies, so the type is found by the lone dash before it.
        // The next test makes sure that the mount point and the two fields after the dash exist
        // before they are read.
        auto dash = std::ranges::find(fields, std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
        // On a tie the later line wins, as a later mount at the same point hides the earlier one.
        if (innermost.take(unescape_mount_field(fields[4]), folder, true)) best_type = *(dash + 1);
    }
    if (!innermost.below) return false;
    return innermost.below->empty() || shared_file_system(best_type);
}

}  // namespace

std::string not_mounted_sentence(std::string_view host) {
    return fmt::format("The network drive {} is not mounted.", host);
}

// Either form is enough: the table lists resolved paths, while the declared folder may lead there
// through a link.
bool drive_mounted_in(std::string_view mountinfo, const NetworkDrive& drive) {
    for (const std::string* root : {&drive.local, &drive.resolved})
        if (root->starts_with('/') && folder_mounted_in(mountinfo, *root)) return true;
    return false;
}

bool drive_mounted(const NetworkDrive& drive) {
    // A system that shows no table tells nothing: the drive is taken as mounted.
    const std::string table = mountinfo_table();
    return table.empty() || drive_mounted_in(table, drive);
}

base::Result<void> reach_folder(const fs::path& local) {
    // A mount the user made by hand is asked as a declared drive is: its
    // looks wait on a server all the same.
    std::optional<LandedDrive> landed = landed_drive(local);
    if (!landed) return {};
    const int error = QM_TRY(platform::mount_answer(local));
    // A mount whose helper ended answers every call so, and needs mounting again.
    if (error == ENOTCONN || (landed->declared && !drive_mounted(landed->drive)))
        return base::fail(RemoteErrorKind::NotMounted, not_mounted_sentence(landed->drive.host));
    // The mount test has to come first, because an unmounted drive leaves a bare folder that can
    // also answer with 0. A missing path still counts as reached, since the mount did answer. Any
    // other errno goes on as the cause of the error, and that cause is how drive_state tells a
    // lost server from a missed deadline.
    if (error == 0 || error == ENOENT || error == ENOTDIR) return {};
    return base::fail(drive_not_answering(landed->drive).with_cause(base::Error(base::errno_text(error))));
}

// drive_state compares messages with this one to recognise a missed deadline, so the sentence has
// to be made here and nowhere else.
base::Error drive_not_answering(const NetworkDrive& drive) {
    return base::Error(RemoteErrorKind::Unreachable,
                       fmt::format("Cannot reach {}: its network drive {} does not answer", drive.host, drive.local));
}

// The way back from match_drive: with remote /srv/code and local /mnt/code, /srv/code/app gives
// /mnt/code/app. A relative path, or one outside the drive's server folder, gives none.
std::optional<fs::path> server_to_local(const NetworkDrive& drive, std::string_view server_path) {
    if (!server_path.starts_with('/')) return std::nullopt;
    // A drive's folder on its server is read from the server's top, however
    // it was written.
    const std::string root = drive.remote.starts_with('/') ? drive.remote : "/" + drive.remote;
    const std::optional<fs::path> below = platform::lexically_below(root, server_path);
    if (!below) return std::nullopt;
    // The declared form comes first, so the result reads as the user wrote the folder, not as it
    // resolves.
    std::string local = drive.local.empty() ? drive.resolved : drive.local;
    for (const fs::path& name : *below) {
        // Added only where it is missing, so a local folder of /mnt/code/ does not get two
        // slashes.
        if (!local.ends_with('/')) local += '/';
        local += name.string();
    }
    return fs::path(local);
}

std::optional<Share> share_from_mountinfo(std::string_view mountinfo, std::string_view path) {
    std::optional<Share> best;
    Innermost innermost;
    for (std::string_view line : base::split_lines(mountinfo)) {
        // id parent major:minor root mount-point options [optional...] - type source super-options
        std::vector<std::string_view> fields = base::split_unicode_space(line);
        auto dash = std::ranges::find(fields, std::string_view("-"));
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3) continue;
        if (!innermost.take(unescape_mount_field(fields[4]), path, true)) continue;
        // Assigned even when the source is no share, so a local disk mounted inside a share clears
        // the outer one instead of being told as part of it.
        best = share_of_source(*(dash + 1), unescape_mount_field(*(dash + 2)));
        // The mount's own root below the source, for a bind of a subfolder.
        if (best && best->server_folder) {
            // A source of nas:/srv with the root /code gives /srv/code. A share of / is emptied
            // before the join, so that it gives /code and not //code.
            std::string root = unescape_mount_field(fields[3]);
            if (root != "/") best->share = (best->share == "/" ? "" : best->share) + root;
        }
    }
    // A share is set only after innermost took its mount, so the part below has a value here. Its
    // names are joined without a leading slash, as in app/main.cc.
    if (best)
        for (const fs::path& name : *innermost.below) best->below += (best->below.empty() ? "" : "/") + name.string();
    return best;
}

std::optional<Share> share_of(const fs::path& local) {
    const std::string table = mountinfo_table();
    if (table.empty()) return std::nullopt;
    std::error_code ec;
    // Made absolute and normalised as text, so no link is followed and nothing on the share is
    // looked at.
    fs::path absolute = fs::absolute(local, ec);
    if (ec) return std::nullopt;
    return share_from_mountinfo(table, base::lossy_utf8(absolute.lexically_normal().native()));
}

}  // namespace remote
