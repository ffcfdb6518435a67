#include "agent/notes/command_policy.h"

#include <array>
#include <system_error>

#include "agent/connection/unicode_text.h"
#include "agent/notes/path_answers.h"
#include "base/utf8.h"
#include "platform/paths.h"

namespace agent {

namespace {

namespace fs = std::filesystem;

// A path as its components, with "." and empty components dropped. Paths are
// compared this way, component by component.
struct LexPath {
    bool absolute = false;
    std::vector<std::string> parts;

    static LexPath of(std::string_view text) {
        LexPath out;
        out.absolute = !text.empty() && text.front() == '/';
        std::size_t at = 0;
        while (at <= text.size()) {
            std::size_t slash = text.find('/', at);
            if (slash == std::string_view::npos) slash = text.size();
            std::string_view part = text.substr(at, slash - at);
            if (!part.empty() && part != ".") out.parts.emplace_back(part);
            at = slash + 1;
        }
        return out;
    }
    static LexPath of(const fs::path& path) { return of(std::string_view(path.native())); }

    fs::path to_path() const {
        std::string text = absolute ? "/" : "";
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i > 0) text += '/';
            text += parts[i];
        }
        if (text.empty()) text = ".";
        return fs::path(text);
    }

    friend bool operator==(const LexPath&, const LexPath&) = default;
};

std::optional<LexPath> resolve_lex(const fs::path& base, std::string_view path) {
    if (!path.empty() && path.front() == '~') return std::nullopt;
    LexPath out;
    if (!path.empty() && path.front() == '/')
        out.absolute = true;
    else
        out = LexPath::of(base);
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(at, slash - at);
        at = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (out.parts.empty()) return std::nullopt;
            out.parts.pop_back();
            continue;
        }
        out.parts.emplace_back(part);
    }
    return out;
}

// Every look of the judgement is one of these two, so that it can be
// answered ahead where each path's looks belong (`JudgedFromAnswers`).
PathAnswer looked(PathQuestion question, const fs::path& path) {
    const PathAsked asked{.question = question, .path = path};
    if (JudgedFromAnswers* from = JudgedFromAnswers::current()) return from->answer(asked);
    return answer_of(asked);
}

std::optional<fs::path> canonical_of(const fs::path& path) { return looked(PathQuestion::Canonical, path).canonical; }

std::optional<LexPath> canonical_lex(const fs::path& path) {
    std::optional<fs::path> canonical = canonical_of(path);
    if (!canonical) return std::nullopt;
    return LexPath::of(*canonical);
}

// Whether something is at `path` without following a final symbolic link;
// a look that fails counts as something there (`answer_of`).
bool entry_exists(const fs::path& path) { return looked(PathQuestion::Exists, path).exists; }

std::string_view base_name(std::string_view word) {
    std::size_t cut = word.find_last_of("/\\");
    return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

const base::Json* member(const std::optional<base::Json>& raw_input, std::string_view key) {
    if (!raw_input || !raw_input->is_object()) return nullptr;
    return base::json_member(*raw_input, key);
}

std::optional<std::string> string_member(const std::optional<base::Json>& raw_input, std::string_view key) {
    const base::Json* value = member(raw_input, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

bool all_paths_within(const fs::path& folder, const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        if (!path_within_folder(folder, folder, path)) return false;
    return true;
}

constexpr std::array<std::string_view, 4> program_folders = {"/usr/bin/", "/bin/", "/usr/local/bin/",
                                                             "/opt/homebrew/bin/"};
constexpr std::array<std::string_view, 11> read_only_programs = {"rg",   "ls",   "wc",   "git",  "cat", "pwd",
                                                                 "grep", "head", "tail", "find", "tree"};
constexpr std::array<std::string_view, 4> rg_options = {"--pre", "--hostname-bin", "-L", "--follow"};
constexpr std::array<std::string_view, 2> grep_options = {"-R", "--dereference-recursive"};
constexpr std::array<std::string_view, 11> find_options = {
    "-exec", "-execdir", "-ok", "-okdir", "-delete", "-fprint", "-fprint0", "-fprintf", "-fls", "-L", "-follow"};
constexpr std::array<std::string_view, 3> tree_options = {"-o", "-R", "-l"};
constexpr std::array<std::string_view, 4> tail_options = {"-f", "-F", "--follow", "--retry"};
constexpr std::array<std::string_view, 11> git_subcommands = {
    "log", "diff", "show", "grep", "blame", "status", "ls-files", "cat-file", "shortlog", "rev-parse", "merge-base"};
constexpr std::array<std::string_view, 8> git_options = {
    "--output", "-o", "--ext-diff", "--textconv", "--filters", "--open-files-in-pager", "-O", "--exec"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& list, std::string_view word) {
    for (std::string_view item : list)
        if (item == word) return true;
    return false;
}

bool git_allowed(const fs::path& folder, std::span<const std::string> args) {
    const LexPath folder_lex = LexPath::of(folder);
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        if (arg == "-C") {
            if (i + 1 >= args.size()) return false;
            auto target = resolve_lex(folder, args[i + 1]);
            if (!target || !(*target == folder_lex)) return false;
            i += 2;
            continue;
        }
        if (arg == "--no-pager" || arg == "--no-optional-locks" || arg == "--literal-pathspecs") {
            ++i;
            continue;
        }
        if (arg.starts_with("-")) return false;
        if (!listed(git_subcommands, arg)) return false;
        return !has_listed_flag(args.subspan(i), git_options);
    }
    return false;
}

bool segment_allowed(const fs::path& folder, const std::vector<std::string>& words) {
    if (words.empty()) return false;
    const std::string& program = words.front();
    std::span<const std::string> args(words.begin() + 1, words.end());
    if (program == "cd") return args.size() == 1 && is_same_folder(folder, args.front());

    std::string_view name = base_name(program);
    if (name.size() != program.size()) {
        std::string_view folder_part = std::string_view(program).substr(0, program.size() - name.size());
        if (!listed(program_folders, folder_part)) return false;
    }
    if (!listed(read_only_programs, name)) return false;
    if (name.size() == program.size()) {
        // A program file of that name in the folder would be run in place
        // of the system's own on a system that looks in the current folder.
        for (std::string_view ext : {".exe", ".bat", ".cmd", ".com"})
            if (entry_exists(folder / (std::string(name) + std::string(ext)))) return false;
    }
    for (const std::string& arg : args) {
        std::string_view checked = arg;
        if (arg.starts_with("-")) {
            std::size_t eq = arg.find('=');
            if (eq == std::string::npos) continue;
            checked = std::string_view(arg).substr(eq + 1);
        }
        if (!path_within_folder(folder, folder, checked)) return false;
    }
    if (name == "rg") return !has_listed_flag(args, rg_options);
    if (name == "grep") return !has_listed_flag(args, grep_options);
    if (name == "find") return !has_listed_flag(args, find_options);
    if (name == "tree") return !has_listed_flag(args, tree_options);
    if (name == "tail") return !has_listed_flag(args, tail_options);
    if (name == "git") return git_allowed(folder, args);
    return true;
}

std::optional<std::string> command_text(const std::optional<base::Json>& raw_input) {
    const auto from = [](const base::Json& value) -> std::optional<std::string> {
        if (value.is_string()) return value.get<std::string>();
        if (!value.is_array()) return std::nullopt;
        std::string joined;
        bool first = true;
        for (const base::Json& item : value) {
            if (!item.is_string()) continue;
            const std::string& word = item.get_ref<const std::string&>();
            // The words may reach the program as they are, without a shell:
            // a quote or backslash would let the joined line read them
            // otherwise, and so hide a word from the checks.
            if (word.find_first_of("'\"\\") != std::string::npos) return std::nullopt;
            if (!first) joined += ' ';
            joined += word;
            first = false;
        }
        return joined;
    };
    for (std::string_view key : {"command", "commandline", "cmd"})
        if (const base::Json* value = member(raw_input, key); value && (value->is_string() || value->is_array()))
            return from(*value);
    if (const base::Json* value = member(raw_input, "CommandLine")) return from(*value);
    return std::nullopt;
}

bool judge_execute(const std::optional<base::Json>& raw_input, const fs::path& folder) {
    for (std::string_view key : {"cwd", "workdir", "working_directory", "dir_path", "directory", "Cwd"}) {
        auto dir = string_member(raw_input, key);
        if (dir && !dir->empty() && !is_same_folder(folder, *dir)) return false;
    }
    auto command = command_text(raw_input);
    if (!command) return false;
    if (command->find_first_of("<>\n\r$`") != std::string::npos) return false;
    auto segments = split_command_words(*command);
    if (!segments) return false;
    for (const auto& segment : *segments)
        if (!segment_allowed(folder, segment)) return false;
    return true;
}

}  // namespace

std::vector<std::string> tool_call_paths(const std::optional<base::Json>& raw_input) {
    std::vector<std::string> out;
    if (!raw_input || !raw_input->is_object()) return out;
    for (std::string_view key :
         {"path", "file_path", "filePath", "abs_path", "absolute_path", "notebook_path", "directory", "dir_path"})
        if (auto value = string_member(raw_input, key)) out.push_back(std::move(*value));
    if (const base::Json* paths = member(raw_input, "paths"); paths && paths->is_array())
        for (const base::Json& item : *paths)
            if (item.is_string()) out.push_back(item.get<std::string>());
    return out;
}

std::vector<std::string> tool_call_targets(const std::optional<base::Json>& raw_input) {
    std::vector<std::string> out = tool_call_paths(raw_input);
    for (std::string_view key : {"destination", "new_path", "to", "target_path"})
        if (auto value = string_member(raw_input, key)) out.push_back(std::move(*value));
    return out;
}

std::optional<fs::path> resolve_path(const fs::path& base, std::string_view path) {
    auto resolved = resolve_lex(base, path);
    if (!resolved) return std::nullopt;
    return resolved->to_path();
}

bool path_within_folder(const fs::path& folder, const fs::path& base, std::string_view path) {
    // As written first, so that "~" and a ".." above the root are refused
    // before anything is looked at.
    auto resolved = resolve_lex(base, path);
    if (!resolved || !platform::lexically_holds(folder, resolved->to_path())) return false;
    const fs::path asked =
        !path.empty() && path.front() == '/' ? fs::path(std::string(path)) : base / std::string(path);
    return platform::really_holds(folder, asked);
}

bool is_same_folder(const fs::path& folder, std::string_view dir) {
    if (dir.empty()) return false;
    const LexPath folder_lex = LexPath::of(folder);
    bool climbs = false;
    for (const LexPath& lex = LexPath::of(dir); const std::string& part : lex.parts)
        if (part == "..") climbs = true;
    if (!climbs)
        if (auto resolved = resolve_lex(folder, dir); resolved && *resolved == folder_lex) return true;
    fs::path joined = dir.front() == '/' ? fs::path(std::string(dir)) : folder / std::string(dir);
    auto canonical_dir = canonical_lex(joined);
    auto canonical_folder = canonical_lex(folder);
    return canonical_dir && canonical_folder && *canonical_dir == *canonical_folder;
}

bool has_listed_flag(std::span<const std::string> arguments, std::span<const std::string_view> options) {
    const auto is_letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    for (const std::string& arg : arguments) {
        for (std::string_view option : options) {
            if (option.starts_with("--")) {
                if (!arg.starts_with("--")) continue;
                std::string_view name = std::string_view(arg).substr(2);
                name = name.substr(0, name.find('='));
                std::string_view wanted = option.substr(2);
                if (name.starts_with(wanted) || (base::utf8_char_count(name) >= 2 && wanted.starts_with(name)))
                    return true;
            } else if (option.size() == 2 && option[0] == '-' && is_letter(option[1])) {
                if (arg.starts_with("-") && !arg.starts_with("--") && arg.find(option[1], 1) != std::string::npos)
                    return true;
            } else if (arg.starts_with(option)) {
                return true;
            }
        }
    }
    return false;
}

std::optional<std::vector<std::vector<std::string>>> split_command_words(std::string_view command) {
    const std::vector<text::CharSpan> cs = text::chars(command);
    const std::size_t n = cs.size();
    std::vector<std::vector<std::string>> segments(1);
    std::string word;
    bool started = false;
    const auto end_word = [&] {
        if (started) segments.back().push_back(std::move(word));
        word.clear();
        started = false;
    };
    const auto new_segment = [&] {
        end_word();
        segments.emplace_back();
    };
    const auto add = [&](std::size_t at) {
        word.append(command.substr(cs[at].offset, cs[at].length));
        started = true;
    };
    const auto at_is = [&](std::size_t at, char32_t c) { return at < n && cs[at].code_point == c; };

    for (std::size_t i = 0; i < n;) {
        char32_t c = cs[i].code_point;
        switch (c) {
            case ' ':
            case '\t':
                end_word();
                ++i;
                break;
            case '!':
            case '(':
            case ')':
            case '*':
            case '?':
            case '[':
            case ']':
                return std::nullopt;
            case '"': {
                started = true;
                ++i;
                while (true) {
                    if (i >= n) return std::nullopt;
                    char32_t q = cs[i].code_point;
                    if (q == '"') break;
                    if (q == '\\' && i + 1 < n) {
                        char32_t next = cs[i + 1].code_point;
                        if (next != '"' && next != '\\') add(i);
                        add(i + 1);
                        i += 2;
                        continue;
                    }
                    add(i);
                    ++i;
                }
                ++i;
                break;
            }
            case '\'': {
                started = true;
                ++i;
                while (true) {
                    if (i >= n) return std::nullopt;
                    if (cs[i].code_point == '\'') break;
                    add(i);
                    ++i;
                }
                ++i;
                break;
            }
            case '#':
                if (!started) return std::nullopt;
                add(i);
                ++i;
                break;
            case '&':
                if (!at_is(i + 1, '&')) return std::nullopt;
                new_segment();
                i += 2;
                break;
            case ';':
                new_segment();
                ++i;
                break;
            case '|':
                if (at_is(i + 1, '|')) return std::nullopt;
                new_segment();
                ++i;
                break;
            case '\\':
                if (i + 1 >= n) return std::nullopt;
                add(i + 1);
                i += 2;
                break;
            case '{': {
                std::size_t j = i + 1;
                std::string stretch;
                while (j < n && cs[j].code_point != ' ' && cs[j].code_point != '}') {
                    stretch.append(command.substr(cs[j].offset, cs[j].length));
                    ++j;
                }
                if (stretch.find(',') != std::string::npos || stretch.find("..") != std::string::npos)
                    return std::nullopt;
                add(i);
                ++i;
                break;
            }
            case '~':
                if (!started || (!word.empty() && (word.back() == ':' || word.back() == '='))) return std::nullopt;
                add(i);
                ++i;
                break;
            default:
                add(i);
                ++i;
                break;
        }
    }
    end_word();
    return segments;
}

bool judge_tool_command(ToolKind kind, const std::optional<base::Json>& raw_input, const fs::path& folder) {
    switch (kind) {
        case ToolKind::Read: {
            std::vector<std::string> paths = tool_call_paths(raw_input);
            return !paths.empty() && all_paths_within(folder, paths);
        }
        case ToolKind::Search:
        case ToolKind::Think: {
            if (!all_paths_within(folder, tool_call_paths(raw_input))) return false;
            if (!raw_input || !raw_input->is_object()) return true;
            for (std::string_view key : {"pattern", "glob", "include"}) {
                auto pattern = string_member(raw_input, key);
                if (!pattern) continue;
                bool outward = pattern->starts_with("~") || pattern->starts_with("/");
                if (outward && !path_within_folder(folder, folder, *pattern)) return false;
            }
            return true;
        }
        case ToolKind::Execute:
            return judge_execute(raw_input, folder);
        default:
            return false;
    }
}

bool paths_within_folder(ToolKind kind, const std::optional<base::Json>& raw_input, const fs::path& folder,
                         const fs::path& base) {
    if (kind != ToolKind::Read && kind != ToolKind::Edit && kind != ToolKind::Delete && kind != ToolKind::Move)
        return false;
    const std::vector<std::string> paths = tool_call_targets(raw_input);
    if (paths.empty()) return false;
    std::optional<fs::path> second;
    if (auto canonical = canonical_of(folder); canonical && !(LexPath::of(*canonical) == LexPath::of(folder)))
        second = *canonical;
    for (const std::string& path : paths) {
        if (path_within_folder(folder, base, path)) continue;
        if (second && path_within_folder(*second, base, path)) continue;
        return false;
    }
    return true;
}

}  // namespace agent
