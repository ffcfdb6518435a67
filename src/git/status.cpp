/*
 * Reads git's status in two ways. For display, the porcelain v2 output is cut at its NULs, and
 * each piece is sorted by its first character into branch facts, staged and conflicted paths, and
 * entries. For a fingerprint, the v1 output gives the paths, a look at the disk tells which are
 * regular files, and a hash-object process started beforehand hashes those, while paths with
 * nothing to hash get a zero id. A last function asks the index which of some given names git
 * tracks.
 */
#include "git/status.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_map>

#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"
#include "platform/leftovers.h"
#include "platform/path_facts.h"
#include "platform/unique_fd.h"

namespace git {

namespace fs = std::filesystem;

namespace {

std::uint32_t count_or_zero(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    auto value = parse_u64(text);
    // A number above 4294967295 becomes 0 and is not cut down to its low 32 bits.
    return value && *value <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*value) : 0;
}

// The first `count` - 1 space-separated fields and the rest, which keeps its
// spaces; none when the piece has fewer fields.
std::optional<std::string_view> last_field(std::string_view piece, int count) {
    // Skips count - 1 spaces and returns what is left. With a count of 9, eight spaces are passed,
    // so a path such as "my file.txt" comes back whole.
    std::size_t at = 0;
    for (int i = 1; i < count; ++i) {
        std::size_t space = piece.find(' ', at);
        if (space == std::string_view::npos) return std::nullopt;
        at = space + 1;
    }
    return piece.substr(at);
}

void read_header(RepoStatus& status, std::string_view text) {
    std::size_t space = text.find(' ');
    std::string_view key = text.substr(0, space);
    std::string_view value = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (key == "branch.oid") {
        // Before the first commit there is no id and oid stays unset; otherwise only its first
        // eight characters are kept.
        if (value != "(initial)") status.oid = std::string(value.substr(0, 8));
    } else if (key == "branch.head") {
        if (value != "(detached)") status.head = std::string(value);
    } else if (key == "branch.upstream") {
        status.upstream = std::string(value);
    } else if (key == "branch.ab") {
        std::size_t at = 0;
        // For "+2 -1" the first token sets ahead to 2 and the second sets behind to 1. The sign
        // decides, not the order.
        while (at <= value.size()) {
            std::size_t end = value.find(' ', at);
            std::string_view token =
                value.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
            if (token.starts_with('+'))
                status.ahead = count_or_zero(token.substr(1));
            else if (token.starts_with('-'))
                status.behind = count_or_zero(token.substr(1));
            if (end == std::string_view::npos) break;
            at = end + 1;
        }
    }
}

}  // namespace

RepoStatus read_status_v2(std::string_view output) {
    RepoStatus status;
    std::vector<std::string_view> pieces = split_nul_all(output);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (piece.empty()) continue;
        if (piece.starts_with("# ")) {
            read_header(status, piece.substr(2));
            continue;
        }
        std::size_t space = piece.find(' ');
        // A record's type is a single character, so a piece whose first word is longer, or which
        // starts with a space, is skipped.
        if ((space == std::string_view::npos ? piece.size() : space) != 1) continue;
        std::string_view xy = "..";
        if (space != std::string_view::npos) {
            std::size_t next = piece.find(' ', space + 1);
            xy = piece.substr(space + 1, next == std::string_view::npos ? std::string_view::npos : next - space - 1);
        }
        // The first of the two letters is the index's side and '.' means unchanged there: "M." and
        // "MM" are staged, ".M" is not.
        bool staged = xy.empty() || xy.front() != '.';
        switch (piece.front()) {
            case '1': {
                auto path = last_field(piece, 9);
                if (!path) break;
                if (staged) status.staged.emplace_back(*path);
                // The order of the tests matters: "AD", added to the index and then deleted from
                // the tree, counts as Added, while ".D" and "D." are Deleted.
                StatusKind kind = xy.starts_with('A')                      ? StatusKind::Added
                                  : xy.find('D') != std::string_view::npos ? StatusKind::Deleted
                                                                           : StatusKind::Modified;
                status.entries.push_back({std::string(*path), kind});
                break;
            }
            // Git uses this record for copies as well, and they too become Renamed. The source
            // must be stepped over, since a file named "? x" would otherwise be read as an
            // untracked record.
            case '2': {
                auto path = last_field(piece, 10);
                if (!path) break;
                if (staged) status.staged.emplace_back(*path);
                status.entries.push_back({std::string(*path), StatusKind::Renamed});
                // The source path follows as a piece of its own.
                ++i;
                break;
            }
            case 'u': {
                auto path = last_field(piece, 11);
                if (!path) break;
                status.conflicted.emplace_back(*path);
                status.entries.push_back({std::string(*path), StatusKind::Conflicted});
                break;
            }
            case '?': {
                if (!piece.starts_with("? ")) break;
                // A folder with nothing tracked in it comes as one record, "? build/", and is
                // listed as "build". The slash must go before the leftover test, which looks at
                // the name after the last slash and would get an empty one.
                std::string_view path = piece.substr(2);
                while (path.ends_with('/')) path.remove_suffix(1);
                // A save under way, or one a crash left behind, is no change
                // of the user's. The earlier versions' shapes may be names
                // the user chose and show.
                if (platform::is_atomic_leftover_name(path.substr(path.rfind('/') + 1))) break;
                status.entries.push_back({std::string(path), StatusKind::Untracked});
                break;
            }
            default:
                break;
        }
    }
    return status;
}

base::Result<RepoStatus> parse_status_v2(const fs::path& folder) {
    std::string output =
        QM_TRY(git_output(folder, {"status", "--porcelain=v2", "--branch", "-z", "--untracked-files=normal"}));
    return read_status_v2(output);
}

namespace {

// What each changed file is now. A folder holding many of them is read
// once and its entries' own types answer, where a look at each file would
// cost a system call apiece; links, and files of folders with few changes,
// are looked at one by one, links followed as stat(2) follows them.
class FileKinds {
public:
    enum class Kind { Regular, Folder, Other, Missing };

    FileKinds(const fs::path& top, const std::vector<std::string>& paths) : m_top_path(top) {
        constexpr std::size_t worth_listing = 16;
        std::unordered_map<std::string_view, std::size_t> counts;
        // Only direct parents are counted: "src/a/x.c" adds to "src/a", not to "src". The keys are
        // views into paths, so list() is handed a string of its own to keep.
        for (const std::string& path : paths) ++counts[folder_of(path)];
        for (const auto& [folder, count] : counts)
            if (count >= worth_listing) list(std::string(folder));
    }
    FileKinds(const FileKinds&) = delete;
    FileKinds& operator=(const FileKinds&) = delete;

    Kind of(const std::string& path) const {
        // A folder that was not worth listing, or could not be opened, has no key here, and its
        // files are looked at singly.
        const auto folder = m_listed.find(std::string(folder_of(path)));
        if (folder == m_listed.end()) return looked_at(path);
        const std::size_t slash = path.rfind('/');
        const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
        // A nested repository is listed as its folder, with a final slash.
        if (name.empty()) return looked_at(path);
        const auto entry = folder->second.find(name);
        if (entry == folder->second.end()) return Kind::Missing;
        switch (entry->second) {
            case DT_REG:
                return Kind::Regular;
            case DT_DIR:
                return Kind::Folder;
            // The listing gives a link's own type, not its target's, and some file systems give no
            // type at all, so both need a real look.
            case DT_LNK:
            case DT_UNKNOWN:
                return looked_at(path);
            default:
                return Kind::Other;
        }
    }

private:
    static std::string_view folder_of(std::string_view path) {
        const std::size_t slash = path.rfind('/');
        return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
    }

    void list(std::string folder) {
        const std::string where = folder.empty() ? std::string(".") : folder;
        auto opened = platform::open_named_folder(m_top_path / where);
        if (!opened) return;
        // On success the stream owns the descriptor and closedir closes it, so it is released only
        // after that; on failure the opened handle still closes it.
        DIR* entries = ::fdopendir(opened->get());
        if (!entries) return;
        (void)opened->release();
        // The key is made only once the folder is open. An empty map left by a failed opening
        // would make each file in that folder look missing.
        auto& names = m_listed[std::move(folder)];
        while (const dirent* entry = ::readdir(entries)) names.emplace(entry->d_name, entry->d_type);
        ::closedir(entries);
    }

    // By its path, as git names it: the guard is asked first, as for any
    // path that a link on the way may lead onto another drive.
    Kind looked_at(const std::string& path) const {
        auto facts = platform::path_facts(m_top_path / path);
        if (!facts) return Kind::Missing;
        if (S_ISREG(facts->st_mode)) return Kind::Regular;
        return S_ISDIR(facts->st_mode) ? Kind::Folder : Kind::Other;
    }

    fs::path m_top_path;
    // From a folder's path below the top, "" for the top itself, to the names in it and their
    // d_type.
    std::unordered_map<std::string, std::unordered_map<std::string, unsigned char>> m_listed;
};

// A hash line is plain hex; only something else needs the Unicode trim.
std::string hash_text(std::string_view line) {
    // Bytes from 0x80 up fail this test whether char is signed or not, so a line that ends in one
    // goes to the Unicode trim.
    const auto plain = [](char c) { return c > ' ' && c < 0x7F; };
    if (!line.empty() && plain(line.front()) && plain(line.back())) return std::string(line);
    return trimmed(line);
}

}  // namespace

base::Result<std::vector<PathHash>> status_with_hashes(const fs::path& folder) {
    // The hasher starts while status runs, so that its own start-up is done
    // by the time status has listed what it is to hash; unused, it is killed.
    const Args status_arguments = {"status", "--porcelain=v1", "-z", "--untracked-files=all"};
    auto status = start_git(folder, status_arguments);
    auto hasher = start_git(folder, {"hash-object", "--stdin-paths"});
    if (!status) return std::unexpected(std::move(status).error());
    std::string output = QM_TRY(finish_git(folder, join_arguments(status_arguments), *status, {}));
    std::vector<std::string_view> pieces = split_nul_all(output);
    std::vector<std::string> to_hash;
    std::vector<std::string> gone;
    std::vector<std::string> present;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        // A record is two letters, a space and the path from place 3, so anything under four
        // characters has no path.
        if (piece.size() < 4) continue;
        char x = piece[0], y = piece[1];
        std::string_view path = piece.substr(3);
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
            // With -z the new name comes first and its source is the next piece: "R  new", then
            // "old". The source is consumed for copies too, but only a rename makes it gone.
            std::string_view source = i + 1 < pieces.size() ? pieces[++i] : std::string_view();
            if ((x == 'R' || y == 'R') && !source.empty()) gone.emplace_back(source);
        }
        present.emplace_back(path);
    }
    // Built while present is still whole. It keeps strings of its own, so the loop below may move
    // the paths out.
    const FileKinds kinds(folder, present);
    for (std::string& path : present) {
        switch (kinds.of(path)) {
            case FileKinds::Kind::Regular:
                to_hash.push_back(std::move(path));
                break;
            // A folder, such as a nested repository, has no content of its own to hash and gets no
            // pair.
            case FileKinds::Kind::Folder:
                break;
            case FileKinds::Kind::Other:
            case FileKinds::Kind::Missing:
                gone.push_back(std::move(path));
                break;
        }
    }
    std::vector<PathHash> pairs;
    if (!to_hash.empty()) {
        std::string input;
        for (const auto& path : to_hash) input += stdin_path_line(path) + "\n";
        // A hasher that failed to start is an error only here, where there is something to hash.
        if (!hasher) return std::unexpected(std::move(hasher).error());
        std::string ids = QM_TRY(finish_git(folder, "hash-object", *hasher, input));
        std::vector<std::string_view> lines = lines_of(ids);
        // The ids carry no paths and are matched by position, so to_hash must keep the order in
        // which it was written to the hasher.
        for (std::size_t k = 0; k < to_hash.size() && k < lines.size(); ++k)
            pairs.push_back({to_hash[k], hash_text(lines[k])});
    }
    for (auto& path : gone) pairs.push_back({std::move(path), std::string(40, '0')});
    std::stable_sort(pairs.begin(), pairs.end(), [](const PathHash& a, const PathHash& b) {
        return a.path != b.path ? a.path < b.path : a.id < b.id;
    });
    // unique drops only neighbours, so the sort by path has to come first.
    pairs.erase(
        std::unique(pairs.begin(), pairs.end(), [](const PathHash& a, const PathHash& b) { return a.path == b.path; }),
        pairs.end());
    return pairs;
}

base::Result<std::vector<std::string>> tracked_names(const fs::path& folder, const std::vector<std::string>& names) {
    // Without this return, ls-files would get no paths and list every tracked file.
    if (names.empty()) return std::vector<std::string>{};
    // The option for literal paths belongs to git itself and must stand before the subcommand; it
    // makes "*.txt" match only a file of that name. The "--" keeps names that start with a dash
    // from being read as options.
    Args arguments{"--literal-pathspecs", "ls-files", "--cached", "-z", "--"};
    arguments.insert(arguments.end(), names.begin(), names.end());
    return split_nul(QM_TRY(git_output_bytes(folder, arguments)));
}

}  // namespace git
