#include "git/status.h"

#include <sys/stat.h>

#include <algorithm>

#include "git/output.h"
#include "git/runner.h"
#include "platform/leftovers.h"

namespace git {

namespace fs = std::filesystem;

namespace {

std::uint32_t count_or_zero(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    auto value = parse_u64(text);
    return value && *value <= 0xFFFFFFFFu ? static_cast<std::uint32_t>(*value) : 0;
}

// The first `count` - 1 space-separated fields and the rest, which keeps its
// spaces; none when the piece has fewer fields.
std::optional<std::string_view> last_field(std::string_view piece, int count) {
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
        if (value != "(initial)") status.oid = std::string(value.substr(0, 8));
    } else if (key == "branch.head") {
        if (value != "(detached)") status.head = std::string(value);
    } else if (key == "branch.upstream") {
        status.upstream = std::string(value);
    } else if (key == "branch.ab") {
        std::size_t at = 0;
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
        if ((space == std::string_view::npos ? piece.size() : space) != 1) continue;
        std::string_view xy = "..";
        if (space != std::string_view::npos) {
            std::size_t next = piece.find(' ', space + 1);
            xy = piece.substr(space + 1, next == std::string_view::npos ? std::string_view::npos : next - space - 1);
        }
        bool staged = xy.empty() || xy.front() != '.';
        switch (piece.front()) {
            case '1': {
                auto path = last_field(piece, 9);
                if (!path) break;
                if (staged) status.staged.emplace_back(*path);
                StatusKind kind = xy.starts_with('A')                      ? StatusKind::Added
                                  : xy.find('D') != std::string_view::npos ? StatusKind::Deleted
                                                                           : StatusKind::Modified;
                status.entries.push_back({std::string(*path), kind});
                break;
            }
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
                std::string_view path = piece.substr(2);
                while (path.ends_with('/')) path.remove_suffix(1);
                // A save under way, or one a crash left behind, is no change
                // of the user's.
                if (platform::is_leftover_name(path.substr(path.rfind('/') + 1))) break;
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

base::Result<std::vector<PathHash>> status_with_hashes(const fs::path& folder) {
    std::string output = QM_TRY(git_output(folder, {"status", "--porcelain=v1", "-z", "--untracked-files=all"}));
    std::vector<std::string_view> pieces = split_nul_all(output);
    std::vector<std::string> to_hash;
    std::vector<std::string> gone;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        std::string_view piece = pieces[i];
        if (piece.size() < 4) continue;
        char x = piece[0], y = piece[1];
        std::string_view path = piece.substr(3);
        if (x == 'R' || x == 'C' || y == 'R' || y == 'C') {
            std::string_view source = i + 1 < pieces.size() ? pieces[++i] : std::string_view();
            if ((x == 'R' || y == 'R') && !source.empty()) gone.emplace_back(source);
        }
        if (path.find('\n') != std::string_view::npos) continue;
        struct stat st {};
        std::string text(path);
        if (::stat((folder / text).c_str(), &st) == 0) {
            if (S_ISREG(st.st_mode))
                to_hash.push_back(std::move(text));
            else if (!S_ISDIR(st.st_mode))
                gone.push_back(std::move(text));
        } else {
            gone.push_back(std::move(text));
        }
    }
    std::vector<PathHash> pairs;
    if (!to_hash.empty()) {
        std::string input;
        for (const auto& path : to_hash) input += path + "\n";
        std::string ids = QM_TRY(git_output_with_input(folder, {"hash-object", "--stdin-paths"}, input));
        std::vector<std::string_view> lines = lines_of(ids);
        for (std::size_t k = 0; k < to_hash.size() && k < lines.size(); ++k)
            pairs.push_back({to_hash[k], trimmed(lines[k])});
    }
    for (auto& path : gone) pairs.push_back({std::move(path), std::string(40, '0')});
    std::stable_sort(pairs.begin(), pairs.end(), [](const PathHash& a, const PathHash& b) {
        return a.path != b.path ? a.path < b.path : a.id < b.id;
    });
    pairs.erase(
        std::unique(pairs.begin(), pairs.end(), [](const PathHash& a, const PathHash& b) { return a.path == b.path; }),
        pairs.end());
    return pairs;
}

}  // namespace git
