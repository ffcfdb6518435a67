#include "git/checkpoint.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <map>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "git/names.h"
#include "git/output.h"
#include "platform/at_folder.h"
#include "platform/beneath.h"
#include "platform/fd_io.h"
#include "platform/folder_above.h"
#include "platform/folders.h"
#include "platform/path_facts.h"
#include "platform/paths.h"
#include "platform/read_file.h"
#include "platform/remove_beneath.h"
#include "platform/replace_file.h"
#include "platform/unique_fd.h"

namespace git {

namespace fs = std::filesystem;

#define QM_CHECKPOINT_LOG(level, ...) QM_LOG_TO("qm_git::checkpoint", level, __VA_ARGS__)

namespace {

std::atomic<std::uint64_t> g_stamp_counter{0};
std::atomic<std::uint64_t> g_index_counter{0};
std::atomic<std::uint64_t> g_restore_counter{0};

// What a checkpoint needs to know of the user's configuration beyond what
// the checkpoint settings fix: the filter drivers that git would otherwise
// run, and whether line ends were converted when the user's index was made.
struct CheckpointConfig {
    std::vector<std::string> filter_drivers;
    bool autocrlf_converts = false;
};

CheckpointConfig read_checkpoint_config(const fs::path& top) {
    CheckpointConfig config;
    platform::ProcessSpec command = git_command(top);
    for (const char* argument : {"config", "-z", "--get-regexp", "^(filter\\..*|core\\.autocrlf)$"})
        command.arguments.emplace_back(argument);
    // Exit code 1 means no such key: no driver to disarm, no conversion.
    if (auto run = run_command(std::move(command), std::nullopt); run && run->success()) {
        std::set<std::string> seen;
        for (const std::string& entry : split_nul(run->standard_output)) {
            std::size_t newline = entry.find('\n');
            std::string name = entry.substr(0, newline);
            if (name == "core.autocrlf") {
                // A key without a value is a boolean that is set; the last one counts.
                std::string value = newline == std::string::npos ? "true" : trimmed(entry.substr(newline + 1));
                value = base::ascii_lower(value);
                config.autocrlf_converts =
                    value == "true" || value == "input" || value == "yes" || value == "on" || value == "1";
                continue;
            }
            std::size_t first = name.find('.');
            std::size_t last = name.rfind('.');
            if (first == std::string::npos || last <= first + 1) continue;
            std::string driver = name.substr(first + 1, last - first - 1);
            if (seen.insert(driver).second) config.filter_drivers.push_back(driver);
        }
    }
    return config;
}

base::Result<std::string> run_checkpoint_command(const fs::path& folder, const fs::path& temp_index,
                                                 const Args& arguments, std::optional<std::string_view> input,
                                                 const CheckpointConfig& config) {
    platform::ProcessSpec command = git_command(folder);
    // Every path of this program is local, and the null device is the same
    // on both sides of a network drive.
    for (const char* argument :
         {"-c", "core.autocrlf=false", "-c", "core.safecrlf=false", "-c", "core.attributesFile=/dev/null"})
        command.arguments.emplace_back(argument);
    // An attribute may name a filter driver of the user's configuration (one
    // whose program is not even installed); with its commands emptied and
    // its requirement lifted, git stores the bytes it reads.
    for (const std::string& driver : config.filter_drivers) {
        for (const char* variable : {"clean", "smudge", "process"}) {
            command.arguments.emplace_back("-c");
            command.arguments.push_back(fmt::format("filter.{}.{}=", driver, variable));
        }
        command.arguments.emplace_back("-c");
        command.arguments.push_back(fmt::format("filter.{}.required=false", driver));
    }
    command.arguments.insert(command.arguments.end(), arguments.begin(), arguments.end());
    auto& environment = command.environment;
    environment["GIT_ATTR_SOURCE"] = "4b825dc642cb6eb9a060e54bf8d69288fbee4904";
    environment["GIT_ATTR_NOSYSTEM"] = "1";
    environment["GIT_INDEX_FILE"] = temp_index.string();
    environment["GIT_LITERAL_PATHSPECS"] = "1";
    environment["GIT_AUTHOR_NAME"] = "Quillmarch";
    environment["GIT_AUTHOR_EMAIL"] = std::string(checkpoint_email);
    environment["GIT_COMMITTER_NAME"] = "Quillmarch";
    environment["GIT_COMMITTER_EMAIL"] = std::string(checkpoint_email);
    RunOutput run = QM_TRY(run_command(std::move(command), input));
    if (!run.success()) {
        std::string what = arguments.empty() ? std::string() : arguments.front();
        return base::fail(GitErrorKind::Failed, failure_message(folder, what, run));
    }
    return base::lossy_utf8(run.standard_output);
}

base::Result<void> enter_exact_blobs(const fs::path& top, const fs::path& temp_index,
                                     const std::vector<std::pair<std::string, const char*>>& files,
                                     const CheckpointConfig& config);

bool attribute_converts(std::string_view attribute, std::string_view value, bool autocrlf_converts) {
    if (value == "unspecified") return attribute == "text" && autocrlf_converts;
    if (value == "unset") return false;
    // ident and every set text, eol, crlf, filter and encoding change bytes.
    return true;
}

// Paths whose bytes git would change on the way into the index: those with
// line-end, filter, ident or encoding attributes, and every text path when
// the user converts line ends. An unchanged file of such a path keeps in
// the user's index the converted blob, not its bytes, so its bytes are
// stored here directly.
// `tracked_attributes`, the attribute files of the user's index, is read
// when it is not known yet.
base::Result<void> store_exact_bytes(const fs::path& top, const fs::path& git_dir, const fs::path& temp_index,
                                     const std::vector<std::string>& untracked, const CheckpointConfig& config,
                                     std::optional<std::vector<std::string>>& tracked_attributes) {
    // Where attributes could come from. Without any, git converts nothing.
    bool everywhere = config.autocrlf_converts;
    if (!everywhere) {
        // The checkpoint commands read neither the system's nor the user's
        // attribute files; the repository's own one they do.
        if (auto info = git_output(top, {"rev-parse", "--git-path", "info/attributes"})) {
            fs::path path = local_path(top, *info);
            const auto facts = platform::path_facts(path.is_absolute() ? path : top / path);
            if (facts && S_ISREG(facts->st_mode)) everywhere = true;
        }
        (void)git_dir;
    }
    std::vector<std::string> attribute_folders;
    if (!everywhere) {
        auto note = [&](std::string_view path) {
            std::size_t slash = path.rfind('/');
            std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
            if (name != ".gitattributes") return;
            if (slash == std::string_view::npos)
                everywhere = true;
            else
                attribute_folders.emplace_back(path.substr(0, slash));
        };
        if (!tracked_attributes) {
            std::string tracked =
                QM_TRY(git_output(top, {"ls-files", "-z", "--", ".gitattributes", "*/.gitattributes"}));
            tracked_attributes = split_nul(tracked);
        }
        for (const std::string& path : *tracked_attributes) note(path);
        for (const std::string& path : untracked) note(path);
        if (!everywhere && attribute_folders.empty()) return {};
    }
    // Untracked files are in the temporary index too, entered as git would
    // store them; those that an attribute converts are entered again here.
    std::string listed = QM_TRY(run_checkpoint_command(top, temp_index, {"ls-files", "-z"}, std::nullopt, config));
    std::vector<std::string> candidates;
    for (std::string& path : split_nul(listed)) {
        bool under = everywhere;
        for (const std::string& folder : attribute_folders)
            if (platform::lexically_holds(folder, path)) under = true;
        if (under) candidates.push_back(std::move(path));
    }
    if (candidates.empty()) return {};
    std::string answers = QM_TRY(git_output_with_input(
        top, {"check-attr", "-z", "--stdin", "text", "eol", "crlf", "filter", "ident", "working-tree-encoding"},
        join_nul(candidates) + '\0'));
    std::vector<std::string_view> fields = split_nul_all(answers);
    std::set<std::string_view> converted;
    for (std::size_t i = 0; i + 2 < fields.size(); i += 3)
        if (attribute_converts(fields[i + 1], fields[i + 2], config.autocrlf_converts)) converted.insert(fields[i]);
    std::vector<std::pair<std::string, const char*>> files;
    for (std::string_view path : converted) {
        auto st = platform::path_facts(top / std::string(path), platform::Links::Refused);
        if (!st || !S_ISREG(st->st_mode)) continue;
        files.emplace_back(std::string(path), (st->st_mode & S_IXUSR) ? "100755" : "100644");
    }
    return enter_exact_blobs(top, temp_index, files, config);
}

// Writes the blobs of `files` exactly as they are on disk and enters them
// into the temporary index with their modes.
base::Result<void> enter_exact_blobs(const fs::path& top, const fs::path& temp_index,
                                     const std::vector<std::pair<std::string, const char*>>& files,
                                     const CheckpointConfig& config) {
    if (files.empty()) return {};
    std::string hash_input;
    for (const auto& [path, mode] : files) {
        hash_input += stdin_path_line(path);
        hash_input += '\n';
    }
    std::string ids = QM_TRY(run_checkpoint_command(
        top, temp_index, {"hash-object", "--no-filters", "-w", "--stdin-paths"}, hash_input, config));
    std::vector<std::string_view> id_lines = lines_of(ids);
    std::string index_info;
    for (std::size_t i = 0; i < files.size() && i < id_lines.size(); ++i) {
        index_info += fmt::format("{} {}\t{}", files[i].second, trimmed(id_lines[i]), files[i].first);
        index_info += '\0';
    }
    QM_TRY(run_checkpoint_command(top, temp_index, {"update-index", "-z", "--index-info"}, index_info, config));
    return {};
}

// Regular files and symbolic links go in through "update-index", in one
// pass however many there are (a pathspec a file would make "add" match
// every path against every other), with their file metadata, so that the
// next checkpoint reads them again only when they change; where an
// attribute would change their bytes, `store_exact_bytes` enters them again.
// A file deleted since it was listed is left out rather than failing the
// checkpoint. Anything else (a nested repository) goes through "add", which knows how
// to store it.
base::Result<void> add_untracked(const fs::path& top, const fs::path& temp_index, const std::vector<std::string>& paths,
                                 const CheckpointConfig& config) {
    std::string files;
    std::vector<std::string> others;
    for (const std::string& path : paths) {
        if (auto st = platform::path_facts(top / path, platform::Links::Refused);
            st && (S_ISREG(st->st_mode) || S_ISLNK(st->st_mode))) {
            files += path;
            files += '\0';
        } else {
            others.push_back(path);
        }
    }
    if (!files.empty())
        QM_TRY(run_checkpoint_command(top, temp_index, {"update-index", "--add", "--remove", "-z", "--stdin"}, files,
                                      config));
    if (!others.empty())
        QM_TRY(run_checkpoint_command(top, temp_index, {"add", "--pathspec-from-file=-", "--pathspec-file-nul"},
                                      join_nul(others), config));
    return {};
}

std::int64_t now_unix_milliseconds() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : ms;
}

// The temporary index of the last checkpoint is kept in the git folder,
// so that the next checkpoint starts from the file metadata and trees it
// worked out: only files that changed since are read and hashed again. It
// serves only while the user's index holds the same bytes it grew from and
// the settings that decide a file's blob are the same; the state file names
// it, the user's index it grew from and the untracked files it holds, and is
// replaced in one step, so that a reader finds either the old pair or the new.
struct SavedIndex {
    std::string base;
    std::string token;
    std::vector<std::string> untracked;
    // The attribute files of the user's index, when they were read.
    std::optional<std::vector<std::string>> tracked_attributes;
};

fs::path saved_state_path(const fs::path& git_dir) { return git_dir / "quillmarch-checkpoint-state"; }
fs::path saved_index_path(const fs::path& git_dir, std::string_view token) {
    return git_dir / fmt::format("quillmarch-checkpoint-{}.index", token);
}

// The user's index as the saved one must have grown from: its trailing hash
// of everything before it (its file data too when git wrote no hash), and
// the conversion settings. Empty when it cannot be read.
std::string index_base(const fs::path& index, const CheckpointConfig& config) {
    std::string base;
    const base::Result<struct stat> facts = platform::path_facts(index);
    struct stat st {};
    if (facts) st = *facts;
    if (!facts) {
        if (!facts.error().is(platform::PlatformErrorKind::NotFound)) return {};
        base = "none";
    } else {
        std::string trailer(20, '\0');
        auto file = platform::NamedFile::open(index);
        if (!file) return {};
        if (st.st_size >= 20) {
            auto read = file->read_at(static_cast<std::uint64_t>(st.st_size) - 20, 20);
            if (!read || read->size() != 20) return {};
            trailer = std::move(*read);
        }
        bool hashed = false;
        for (char byte : trailer) {
            base += fmt::format("{:02x}", static_cast<unsigned char>(byte));
            hashed = hashed || byte != 0;
        }
        if (!hashed) base += fmt::format(" {} {} {}.{}", st.st_size, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }
    base += config.autocrlf_converts ? " autocrlf" : " plain";
    for (const std::string& driver : config.filter_drivers) base += " filter." + driver;
    std::replace(base.begin(), base.end(), '\n', ' ');
    return base;
}

// The token as `save_index` writes it: three numbers joined by dashes. The
// state file lies where an agent can write, and the token becomes part of a
// file name that is copied and removed, so nothing else is taken.
bool is_saved_token(std::string_view token) {
    int numbers = 0;
    for (std::string_view rest = token;;) {
        const std::size_t dash = rest.find('-');
        const std::string_view number = rest.substr(0, dash);
        if (number.empty() || number.size() > 20 ||
            !std::ranges::all_of(number, [](char c) { return c >= '0' && c <= '9'; }))
            return false;
        ++numbers;
        if (dash == std::string_view::npos) break;
        rest.remove_prefix(dash + 1);
    }
    return numbers == 3;
}

// Removes the indexes earlier checkpoints kept, those of exactly the name
// `save_index` gives, when the state that names the current one is not ours:
// they would stay for good otherwise. Temporary indexes of checkpoints under
// way have another form and are left.
void forget_kept_indexes(const fs::path& git_dir) {
    constexpr std::string_view head = "quillmarch-checkpoint-";
    constexpr std::string_view tail = ".index";
    // Listed and removed from the git folder as reached from the held root
    // that holds it (a lane's copy keeps its git folder in the project's), a
    // link at the name as itself.
    auto root = platform::Root::held_folder(git_dir);
    if (!root) return;
    for (const std::string& name : platform::names_in_folder(root->descriptor())) {
        if (name.size() <= head.size() + tail.size() || !name.starts_with(head) || !name.ends_with(tail)) continue;
        if (is_saved_token(std::string_view(name).substr(head.size(), name.size() - head.size() - tail.size())))
            (void)platform::remove_beneath(*root, name);
    }
}

std::optional<SavedIndex> read_saved_index(const fs::path& git_dir) {
    // The state file lies where an agent can write: a pipe there is refused.
    auto text = platform::read_named_file(saved_state_path(git_dir), 256 * 1024 * 1024);
    if (!text) return std::nullopt;
    std::istringstream in(std::move(*text));
    SavedIndex saved;
    if (!std::getline(in, saved.token) || !std::getline(in, saved.base) || saved.token.empty()) return std::nullopt;
    if (!is_saved_token(saved.token)) {
        QM_CHECKPOINT_LOG(base::log::Level::Warn,
                          "checkpoint: ignoring a saved state whose index name is not ours: {:?}",
                          saved.token.substr(0, 80));
        forget_kept_indexes(git_dir);
        return std::nullopt;
    }
    // The number of attribute files ("-" when unknown), then those and the
    // untracked files, each ended by a NUL.
    std::string count;
    if (!std::getline(in, count)) return std::nullopt;
    std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> paths = split_nul(rest);
    if (count != "-") {
        auto n = parse_u64(count);
        if (!n || *n > paths.size()) return std::nullopt;
        saved.tracked_attributes.emplace(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(*n));
        paths.erase(paths.begin(), paths.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    saved.untracked = std::move(paths);
    return saved;
}

// Keeps `temp_index` for the next checkpoint in place of the one kept before.
void save_index(const fs::path& git_dir, const fs::path& temp_index, const std::string& base,
                const std::vector<std::string>& untracked,
                const std::optional<std::vector<std::string>>& tracked_attributes,
                const std::optional<SavedIndex>& previous) {
    std::string token = fmt::format("{}-{}-{}", ::getpid(), now_unix_milliseconds(), g_index_counter.fetch_add(1));
    fs::path kept = saved_index_path(git_dir, token);
    // Both names are the program's own in the git folder, renamed and
    // removed from that folder as reached from the held root that holds it,
    // never through a link on the way.
    auto root = platform::Root::held_folder(git_dir);
    if (auto renamed = root ? platform::rename_beneath(*root, temp_index.filename(), kept.filename())
                            : base::Result<void>(std::unexpected(root.error()));
        !renamed) {
        QM_CHECKPOINT_LOG(base::log::Level::Debug, "checkpoint: keeping the index: {}", renamed.error().message());
        return;
    }
    std::string state = token + '\n' + base + '\n';
    if (tracked_attributes) {
        state += fmt::format("{}\n", tracked_attributes->size());
        for (const std::string& path : *tracked_attributes) {
            state += path;
            state += '\0';
        }
    } else {
        state += "-\n";
    }
    for (const std::string& path : untracked) {
        state += path;
        state += '\0';
    }
    if (!platform::write_file_atomically(*root, saved_state_path(git_dir).filename(), state)) {
        (void)platform::remove_beneath(*root, kept.filename());
        return;
    }
    if (previous) (void)platform::remove_beneath(*root, saved_index_path(git_dir, previous->token).filename());
}

}  // namespace

base::Result<std::string> checkpoint_env(const fs::path& folder, const fs::path& temp_index, const Args& arguments,
                                         std::optional<std::string_view> input) {
    return run_checkpoint_command(folder, temp_index, arguments, input, read_checkpoint_config(folder));
}

std::string checkpoint_stamp(std::int64_t unix_milliseconds, std::uint64_t counter) {
    return fmt::format("{:015}-{:06}", unix_milliseconds < 0 ? 0 : unix_milliseconds, counter % 1000000);
}

namespace {

// A temporary index's name in the repository's folder, which an agent can
// write to: unguessable, so that no link can wait there for it.
fs::path temp_index_path(const fs::path& git_folder) {
    std::uint64_t word = 0;
    if (::getrandom(&word, sizeof word, 0) != static_cast<ssize_t>(sizeof word))
        word ^= static_cast<std::uint64_t>(now_unix_milliseconds()) * 0x9e3779b97f4a7c15ULL;
    return git_folder /
           fmt::format("quillmarch-checkpoint-{}-{}-{:016x}.index", ::getpid(), g_index_counter.fetch_add(1), word);
}

// Copies `from` into a new temporary index, made where no file or link is,
// with the original's time: git trusts an entry's cached metadata only when
// the index file is newer than the entry, so a copy stamped "now" would make
// a file rewritten within the same second as its entry look unchanged, and
// the checkpoint would miss the edit.
base::Result<void> copy_index(const fs::path& from, const fs::path& to) {
    const auto system_failure = [](int code) { return base::fail(base::Error(base::errno_text(code))); };
    const platform::NamedFile in = QM_TRY(platform::NamedFile::open(from, platform::Links::Refused));
    struct stat st {};
    if (::fstat(in.fd(), &st) != 0) return system_failure(errno);
    platform::UniqueFd out =
        QM_TRY(platform::open_named_for_writing(to, platform::Creating::OnlyNew, st.st_mode & 0777));
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = platform::retry_on_eintr([&] { return ::read(in.fd(), buffer, sizeof buffer); });
        if (n < 0) return system_failure(errno);
        if (n == 0) break;
        if (const int code = platform::write_all(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)));
            code != 0)
            return system_failure(code);
    }
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::futimens(out.get(), times) != 0) return system_failure(errno);
    if (::close(out.release()) != 0) return system_failure(errno);
    return {};
}

}  // namespace

base::Result<TempIndexFile> make_temp_index(const fs::path& git_folder) {
    TempIndexFile guard(temp_index_path(git_folder));
    fs::path index = git_folder / "index";
    if (auto facts = platform::path_facts(index); facts && S_ISREG(facts->st_mode)) {
        // A copy keeps git's cached file metadata, so that "add --update"
        // rereads only the files that changed.
        if (auto copied = copy_index(index, guard.path()); !copied)
            return base::fail(base::Error(GitErrorKind::Files, "copying the index").with_cause(copied.error()));
    }
    return guard;
}

base::Result<std::vector<std::string>> list_checkpoints(const fs::path& folder) {
    std::string text = QM_TRY(git_output(
        folder, {"for-each-ref", "--sort=-refname", "--format=%(objectname)", std::string(checkpoint_ref_prefix)}));
    std::vector<std::string> ids;
    for (std::string_view line : lines_of(text)) ids.emplace_back(line);
    return ids;
}

base::Result<void> prune_checkpoints(const fs::path& folder) {
    std::string text = QM_TRY(git_output(
        folder, {"for-each-ref", "--sort=-refname", "--format=%(refname)", std::string(checkpoint_ref_prefix)}));
    std::vector<std::string_view> refs = lines_of(text);
    for (std::size_t i = checkpoints_kept; i < refs.size(); ++i)
        QM_TRY(git_output(folder, {"update-ref", "-d", std::string(refs[i])}));
    return {};
}

base::Result<std::optional<std::string>> create_checkpoint(const fs::path& folder, std::string_view label) {
    auto git_dir_text = git_output(folder, {"rev-parse", "--absolute-git-dir"});
    if (!git_dir_text) return std::nullopt;
    std::string top_text = QM_TRY(git_output(folder, {"rev-parse", "--show-toplevel"}));
    const fs::path top = local_path(folder, top_text);
    const fs::path git_dir = local_path(folder, *git_dir_text);
    const CheckpointConfig config = read_checkpoint_config(top);
    const fs::path user_index = git_dir / "index";
    const std::string base = index_base(user_index, config);
    std::optional<SavedIndex> saved = read_saved_index(git_dir);
    std::optional<TempIndexFile> reused;
    if (saved && !base.empty() && saved->base == base) {
        reused.emplace(temp_index_path(git_dir));
        // Its own time, for git's check of entries written in the same second.
        if (!copy_index(saved_index_path(git_dir, saved->token), reused->path())) reused.reset();
    }
    if (!reused) saved.reset();
    TempIndexFile index = reused ? std::move(*reused) : QM_TRY(make_temp_index(git_dir));

    QM_TRY(run_checkpoint_command(top, index.path(), {"add", "--update", "--", "."}, std::nullopt, config));

    std::string others = QM_TRY(git_output(top, {"ls-files", "--others", "--exclude-standard", "-z"}));
    std::vector<std::string> untracked = split_nul(others);
    bool partial = false;
    std::vector<std::string> kept;
    if (untracked.size() > max_untracked_files) {
        partial = true;
        QM_CHECKPOINT_LOG(base::log::Level::Info, "checkpoint: {} untracked files, leaving them out", untracked.size());
    } else {
        kept.reserve(untracked.size());
        for (std::string& path : untracked) {
            if (auto st = platform::path_facts(top / path, platform::Links::Refused);
                st && static_cast<std::uintmax_t>(st->st_size) <= max_untracked_file_size)
                kept.push_back(std::move(path));
            else
                partial = true;
        }
    }
    // The saved index holds the untracked files of its checkpoint: those
    // that are gone went with "add --update", those that are now ignored,
    // too large or too many go here, and only the new ones are added.
    std::vector<std::string> added = kept;
    if (saved) {
        std::set<std::string_view> now(kept.begin(), kept.end());
        std::set<std::string_view> before(saved->untracked.begin(), saved->untracked.end());
        std::string dropped;
        for (const std::string& path : saved->untracked) {
            if (now.contains(path)) continue;
            dropped += path;
            dropped += '\0';
        }
        if (!dropped.empty())
            QM_TRY(run_checkpoint_command(top, index.path(), {"update-index", "--force-remove", "-z", "--stdin"},
                                          dropped, config));
        std::erase_if(added, [&](const std::string& path) { return before.contains(path); });
    }
    QM_TRY(add_untracked(top, index.path(), added, config));
    // The attribute files of the user's index are those of the base the saved index grew from.
    std::optional<std::vector<std::string>> tracked_attributes;
    if (saved) tracked_attributes = saved->tracked_attributes;
    QM_TRY(store_exact_bytes(top, git_dir, index.path(), kept, config, tracked_attributes));

    std::string tree = trimmed(QM_TRY(run_checkpoint_command(top, index.path(), {"write-tree"}, std::nullopt, config)));
    // The user's index changed meanwhile: what was built may not have grown from the base read first.
    if (!base.empty() && index_base(user_index, config) == base)
        save_index(git_dir, index.path(), base, kept, tracked_attributes, saved);

    if (!partial) {
        std::vector<std::string> existing = QM_TRY(list_checkpoints(top));
        if (!existing.empty()) {
            auto newest_tree = git_output(top, {"rev-parse", existing.front() + "^{tree}"});
            if (newest_tree && trimmed(*newest_tree) == tree) return existing.front();
        }
    }

    std::optional<std::string> parent;
    if (auto head = git_output(top, {"rev-parse", "--verify", "--quiet", "HEAD"})) parent = trimmed(*head);

    std::string message = "Quillmarch checkpoint\n\n" + trimmed(label);
    if (partial) message += "\n\n" + std::string(partial_trailer);
    Args commit = {"commit-tree", tree, "-m", message};
    if (parent) {
        commit.emplace_back("-p");
        commit.push_back(*parent);
    }
    std::string id = trimmed(QM_TRY(run_checkpoint_command(top, index.path(), commit, std::nullopt, config)));

    std::string ref = fmt::format("{}/{}", checkpoint_ref_prefix,
                                  checkpoint_stamp(now_unix_milliseconds(), g_stamp_counter.fetch_add(1)));
    QM_TRY(git_output(top, {"update-ref", ref, id}));
    QM_TRY(prune_checkpoints(top));
    return id;
}

base::Result<std::set<std::string>> ignored_paths(const fs::path& top, const std::vector<std::string>& paths) {
    platform::ProcessSpec command = git_command(top);
    for (const char* argument : {"check-ignore", "--no-index", "-z", "--stdin"})
        command.arguments.emplace_back(argument);
    std::string input = join_nul(paths);
    input += '\0';
    RunOutput run = QM_TRY(run_command(std::move(command), input));
    if (run.exit_code() >= 2) return base::fail(GitErrorKind::Failed, failure_message(top, "check-ignore", run));
    std::set<std::string> out;
    for (std::string& piece : split_nul(base::lossy_utf8(run.standard_output))) out.insert(std::move(piece));
    return out;
}

namespace {

struct TreeEntry {
    std::string mode;
    std::string id;
};

base::Error restore_error(std::string_view path, std::string cause) {
    return base::Error(GitErrorKind::Files, fmt::format("restoring {}", path))
        .with_cause(base::Error(std::move(cause)));
}

std::string errno_text(int code) { return base::errno_text(code); }

// Puts `bytes` at `path` under a temporary name beside it first, so that a
// crash leaves either the old file or the whole new one. An agent may have
// made a folder on the way a link: the file's folder is reached from `top`
// and never outside it.
base::Result<void> write_entry(const platform::Root& root, std::string_view path, const TreeEntry& entry,
                               std::string_view bytes) {
    const fs::path relative(path);
    const fs::path& top = root.path();
    auto opened = platform::open_folder_beneath(root, relative.parent_path(), true);
    if (!opened) return std::unexpected(restore_error(path, opened.error().message()));
    const int folder = opened->get();
    const std::string name = relative.filename().string();
    if (const auto found = platform::entry_facts(folder, name.c_str()); found && S_ISDIR(found->st_mode)) {
        // A folder that stands where the file was: gone when it is empty.
        if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0)
            return std::unexpected(restore_error(path, errno_text(errno)));
    }
    if (entry.mode != "120000") {
        // The new file's permissions follow the umask; a program gets
        // execute permission wherever it may be read. A link put at any
        // name beside the file, or at its own, is never written through.
        const mode_t mode = entry.mode == "100755" ? 0777 : 0666;
        auto written = platform::write_file_atomically(root, top / relative, bytes,
                                                       {.mode = mode, .synced = false, .make_folders = true});
        if (!written) return std::unexpected(restore_error(path, written.error().message()));
        return {};
    }
    const std::string temporary =
        fmt::format("{}.quillmarch-restore-{}-{}", name, ::getpid(), g_restore_counter.fetch_add(1));
    if (::symlinkat(std::string(bytes).c_str(), folder, temporary.c_str()) != 0)
        return std::unexpected(restore_error(path, errno_text(errno)));
    if (::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        const int code = errno;
        (void)::unlinkat(folder, temporary.c_str(), 0);
        return std::unexpected(restore_error(path, errno_text(code)));
    }
    return {};
}

}  // namespace

base::Result<void> restore_paths(const platform::Root& root, std::string_view id,
                                 const std::vector<std::string>& paths) {
    if (paths.empty()) return {};
    const fs::path& top = root.path();
    QM_TRY(check_name("checkpoint", id));
    // The modes and object ids of the paths in the checkpoint, asked for in
    // batches that keep each command line well inside the system's limit.
    std::map<std::string, TreeEntry, std::less<>> entries;
    std::set<std::string_view> wanted(paths.begin(), paths.end());
    for (std::size_t next = 0; next < paths.size();) {
        Args arguments = {"--literal-pathspecs", "ls-tree", "-z", "--full-tree", std::string(id), "--"};
        std::size_t bytes = 0;
        while (next < paths.size() && (bytes < 65536 || arguments.size() == 6)) {
            bytes += paths[next].size() + 1;
            arguments.push_back(paths[next++]);
        }
        std::string listing = QM_TRY(git_output(top, arguments));
        for (std::string_view record : split_nul_all(listing)) {
            std::size_t tab = record.find('\t');
            if (tab == std::string_view::npos) continue;
            std::string_view info = record.substr(0, tab);
            std::string_view path = record.substr(tab + 1);
            if (!wanted.contains(path)) continue;
            std::size_t first = info.find(' ');
            std::size_t second = info.find(' ', first + 1);
            if (first == std::string_view::npos || second == std::string_view::npos) continue;
            if (info.substr(first + 1, second - first - 1) != "blob") continue;
            entries.insert_or_assign(
                std::string(path), TreeEntry{std::string(info.substr(0, first)), std::string(info.substr(second + 1))});
        }
    }
    // The bytes come straight from the object store: no attribute, filter or
    // line-end rule stands between the checkpoint and the file.
    std::string request;
    std::vector<const std::pair<const std::string, TreeEntry>*> order;
    for (const auto& item : entries) {
        request += item.second.id;
        request += '\n';
        order.push_back(&item);
    }
    if (order.empty()) return {};
    platform::ProcessSpec command = git_command(top);
    for (const char* argument : {"cat-file", "--batch"}) command.arguments.emplace_back(argument);
    RunOutput run = QM_TRY(run_command(std::move(command), request));
    if (!run.success()) return base::fail(GitErrorKind::Failed, failure_message(top, "cat-file", run));
    std::string_view out = run.standard_output;
    for (const auto* item : order) {
        std::size_t line_end = out.find('\n');
        if (line_end == std::string_view::npos)
            return std::unexpected(restore_error(item->first, "git gave no content for it"));
        std::string_view header = out.substr(0, line_end);
        out.remove_prefix(line_end + 1);
        std::size_t last_space = header.rfind(' ');
        auto size = last_space == std::string_view::npos ? std::nullopt : parse_u64(header.substr(last_space + 1));
        if (!size || header.find(" missing") != std::string_view::npos || out.size() < *size + 1)
            return std::unexpected(restore_error(item->first, fmt::format("git gave no content for it: {}", header)));
        std::string_view bytes = out.substr(0, *size);
        out.remove_prefix(*size + 1);
        QM_TRY(write_entry(root, item->first, item->second, bytes));
    }
    return {};
}

base::Result<RestoreOutcome> restore_checkpoint(const fs::path& folder, std::string_view id) {
    QM_TRY(check_name("checkpoint", id));
    std::string top_text = QM_TRY(git_output(folder, {"rev-parse", "--show-toplevel"}));
    const fs::path top = local_path(folder, top_text);
    if (auto exists = git_output(top, {"cat-file", "-e", std::string(id) + "^{commit}"}); !exists)
        return base::fail(base::Error(GitErrorKind::Gone, "that checkpoint is gone").with_cause(exists.error()));
    // The working tree is written from its top as reached from the folder a
    // workspace holds: a folder no workspace holds is not restored, and a
    // top above the workspace is taken only where it holds that folder.
    const platform::Root held = QM_TRY(platform::Root::held_folder(folder));
    const platform::Root top_root = QM_TRY(platform::open_folder_above(held, top));

    std::optional<std::string> undo = QM_TRY(create_checkpoint(top, "Before restoring a checkpoint"));
    if (!undo) return base::fail(GitErrorKind::NotRepository, "not a Git repository");
    RestoreOutcome outcome{.undo_checkpoint = *undo};

    std::string changes =
        QM_TRY(git_output(top, {"diff", "--name-status", "--no-renames", "-z", std::string(id), *undo}));
    std::vector<std::string_view> pieces = split_nul_all(changes);
    std::vector<std::string> added;
    std::vector<std::string> restore;
    for (std::size_t i = 0; i + 1 < pieces.size(); i += 2) {
        if (pieces[i].empty()) break;
        (pieces[i] == "A" ? added : restore).emplace_back(pieces[i + 1]);
    }

    std::string message = QM_TRY(git_output(top, {"log", "-1", "--format=%B", std::string(id)}));
    bool partial = false;
    for (std::string_view line : lines_of(message))
        if (base::trim_unicode_space(line) == partial_trailer) partial = true;
    if (partial) {
        outcome.kept = added.size();
        added.clear();
    }

    std::vector<std::string> ignore_files;
    std::vector<std::string> other_files;
    for (std::string& path : restore) {
        std::size_t slash = path.rfind('/');
        std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        (name == ".gitignore" ? ignore_files : other_files).push_back(std::move(path));
    }
    // The checkpoint's ignore rules decide which new files are spared.
    QM_TRY(restore_paths(top_root, id, ignore_files));

    if (!added.empty()) {
        auto ignored = ignored_paths(top, added);
        if (!ignored) {
            QM_CHECKPOINT_LOG(base::log::Level::Warn, "restore: checking ignored files: {}",
                              ignored.error().with_causes());
            added.clear();
        } else {
            std::erase_if(added, [&](const std::string& path) { return ignored->contains(path); });
        }
        for (const std::string& path : added) {
            // The file is removed from its folder as reached beneath the top,
            // so a folder on the way made a link meanwhile is never followed.
            // Folders, and paths that are gone already, are left alone.
            auto removed = platform::remove_beneath(top_root, path);
            if (removed || removed.error().is(platform::PlatformErrorKind::NotFound) ||
                removed.error().is(platform::RemoveErrorKind::Folder))
                continue;
            return base::fail(base::Error(GitErrorKind::Files, fmt::format("removing {}", path))
                                  .with_cause(std::move(removed).error()));
        }
    }
    QM_TRY(restore_paths(top_root, id, other_files));

    outcome.restored = ignore_files.size() + other_files.size();
    outcome.removed = added.size();
    return outcome;
}

}  // namespace git
