/*
 * Reads review guidance from a clone by running git against origin/<base>, so the texts come from
 * the base branch and not from the change under review. show_at_base does the reading of file
 * contents, and the functions built on it cut what they return to a character limit.
 * repo_rule_files goes further: it lists the instructions files, splits each into patterns and a
 * body, and keeps those whose patterns match a path changed between the base and the head. The
 * parsing and matching helpers work on plain strings and run no git.
 */
#include "review/base_branch.h"

#include "base/text.h"
#include "base/utf8.h"
#include "git/names.h"
#include "git/runner.h"

namespace review {

namespace {

constexpr std::size_t review_md_limit = 20'000;
constexpr std::size_t review_file_limit = 12'000;
constexpr std::size_t instructions_limit = 8'000;
constexpr std::size_t notes_limit = 8'000;
constexpr std::string_view instructions_suffix = ".instructions.md";

// The name is pasted into git's revision arguments, so it has to pass as a branch name before a
// command is built from it.
bool base_refused(std::string_view base) { return !git::check_name("branch", base); }

std::string first(std::string_view text, std::size_t count) { return std::string(base::first_chars(text, count)); }

// Empty lines are dropped, so no empty string reaches the callers as a path.
std::vector<std::string> output_lines(std::string_view output) {
    std::vector<std::string> lines;
    for (std::string_view line : base::split_lines(output))
        if (!line.empty()) lines.emplace_back(line);
    return lines;
}

// Quotes are taken off both ends without being paired, so a value that opens with one kind and
// closes with the other still loses both. A value made of quotes alone becomes empty.
std::string_view strip_quotes(std::string_view value) {
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    return value;
}

// Settles the pattern's first token and calls itself for the rest, trying each length a star may
// take until one works. The match has to use up the whole path, which is why an empty pattern
// accepts only an empty path.
bool match_from(std::string_view pattern, std::string_view path) {
    if (pattern.empty()) return path.empty();
    // Two stars are tested before one, since the single-star branch below would take the first of
    // them and stop at a slash.
    if (pattern.starts_with("**")) {
        std::string_view rest = pattern.substr(2);
        if (rest.starts_with('/')) {
            rest.remove_prefix(1);
            if (match_from(rest, path)) return true;
            for (std::size_t i = 0; i < path.size(); ++i)
                if (path[i] == '/' && match_from(rest, path.substr(i + 1))) return true;
            return false;
        }
        // The bound includes path.size(), so a closing "**" can take the whole path and leave an
        // empty rest against an empty path.
        for (std::size_t i = 0; i <= path.size(); ++i)
            if (match_from(rest, path.substr(i))) return true;
        return false;
    }
    if (pattern.front() == '*') {
        const std::string_view rest = pattern.substr(1);
        for (std::size_t i = 0; i <= path.size(); ++i) {
            if (match_from(rest, path.substr(i))) return true;
            if (i < path.size() && path[i] == '/') return false;
        }
        return false;
    }
    // Only stars can match nothing. This check also keeps the front() calls below off an empty
    // path.
    if (path.empty()) return false;
    if (pattern.front() == '?') return path.front() != '/' && match_from(pattern.substr(1), path.substr(1));
    return pattern.front() == path.front() && match_from(pattern.substr(1), path.substr(1));
}

}  // namespace

std::optional<std::string> show_at_base(const std::filesystem::path& clone, std::string_view base,
                                        std::string_view path) {
    if (base_refused(base)) return std::nullopt;
    // The flag makes git print the stored content rather than the output of a text conversion
    // filter. For base "main" and path "REVIEW.md" the last argument is "origin/main:REVIEW.md".
    auto output =
        git::git_output(clone, {"show", "--no-textconv", "origin/" + std::string(base) + ":" + std::string(path)});
    if (!output || base::is_blank(*output)) return std::nullopt;
    return std::move(*output);
}

std::optional<std::string> repo_review_md(const std::filesystem::path& clone, std::string_view base) {
    auto text = show_at_base(clone, base, ".quillmarch/review.md");
    if (!text) return std::nullopt;
    return first(*text, review_md_limit);
}

std::vector<RuleFile> repo_rule_files(const std::filesystem::path& clone, std::string_view base,
                                      std::string_view head) {
    std::vector<RuleFile> files;
    // show_at_base checks the name too, but the ls-tree and diff calls below build their own
    // arguments from it.
    if (base_refused(base)) return files;
    if (auto review = show_at_base(clone, base, "REVIEW.md"))
        files.push_back({"REVIEW.md", first(*review, review_file_limit)});
    std::vector<std::string> paths;
    // The closing slash makes git list the folder's entries instead of the folder itself, without
    // going into subfolders. The names come back with their folder, so they can go straight to
    // show_at_base.
    if (auto listing = git::git_output(
            clone, {"ls-tree", "--name-only", "origin/" + std::string(base), ".github/instructions/"})) {
        for (std::string& line : output_lines(*listing))
            if (line.size() >= instructions_suffix.size() && line.ends_with(instructions_suffix))
                paths.push_back(std::move(line));
    }
    if (paths.empty()) return files;
    std::vector<std::string> changed;
    // Three dots compare the head with its merge base, so work that landed on the base after the
    // branch left it does not count as changed. When the diff fails, the list stays empty and only
    // files without patterns apply.
    if (auto diff =
            git::git_output(clone, {"diff", "--name-only", "origin/" + std::string(base) + "..." + std::string(head)}))
        changed = output_lines(*diff);
    for (const std::string& path : paths) {
        auto text = show_at_base(clone, base, path);
        if (!text) continue;
        auto parsed = parse_instructions_file(*text);
        // The limit below is applied to the parsed body, so front matter does not use up any of
        // it.
        if (!parsed || parsed->body.empty() || !instructions_apply(parsed->patterns, changed)) continue;
        files.push_back({path, first(parsed->body, instructions_limit)});
    }
    return files;
}

std::vector<RuleFile> agent_notes(const std::filesystem::path& clone, std::string_view base) {
    std::vector<RuleFile> notes;
    if (base_refused(base)) return notes;
    for (std::string_view path : {"AGENTS.md", "CLAUDE.md", ".github/copilot-instructions.md"})
        if (auto text = show_at_base(clone, base, path))
            notes.push_back({std::string(path), first(*text, notes_limit)});
    return notes;
}

std::optional<InstructionsFile> parse_instructions_file(std::string_view text) {
    const std::string_view lead = base::trim_unicode_space_start(text);
    // The result for text with no front matter or with one that is never closed: everything is
    // body and there are no patterns, which makes it apply to any change.
    const InstructionsFile whole{{}, std::string(base::trim_unicode_space(text))};
    if (!lead.starts_with("---")) return whole;
    const std::string_view after = lead.substr(3);
    // The search finds the line break before the closing dashes, so the body starts 4 bytes later,
    // past the break and the three dashes.
    const std::size_t close = after.find("\n---");
    if (close == std::string_view::npos) return whole;
    InstructionsFile file;
    file.body = std::string(base::trim_unicode_space(after.substr(close + 4)));
    for (std::string_view line : base::split_lines(after.substr(0, close))) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string_view key = base::trim_unicode_space(line.substr(0, colon));
        const std::string_view value = strip_quotes(base::trim_unicode_space(line.substr(colon + 1)));
        if (key == "excludeAgent" && value == "code-review") return std::nullopt;
        if (key != "applyTo") continue;
        std::size_t start = 0;
        // For "a.cpp, b.h" the comma at 5 ends the first piece and the second is trimmed to "b.h".
        // Empty pieces, as after a closing comma, add no pattern, and several applyTo lines add
        // up.
        while (start <= value.size()) {
            const std::size_t comma = value.find(',', start);
            const std::string_view piece = base::trim_unicode_space(
                value.substr(start, comma == std::string_view::npos ? value.npos : comma - start));
            if (!piece.empty()) file.patterns.emplace_back(piece);
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    return file;
}

bool instructions_apply(const std::vector<std::string>& patterns, const std::vector<std::string>& changed) {
    // No patterns means no restriction, even when the list of changed paths is empty. With
    // patterns, an empty list gives false.
    if (patterns.empty()) return true;
    for (const std::string& path : changed) {
        const std::size_t slash = path.rfind('/');
        // The bare file name serves patterns without a slash: "*.cpp" cannot cross the slash in
        // "src/a.cpp", but it matches "a.cpp".
        const std::string_view name =
            slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
        // A leading "./" is dropped because git's paths do not carry one and the pattern would
        // then match nothing.
        for (std::string_view pattern : patterns) {
            while (pattern.starts_with("./")) pattern.remove_prefix(2);
            if (glob_match(pattern, path)) return true;
            if (pattern.find('/') == std::string_view::npos && glob_match(pattern, name)) return true;
        }
    }
    return false;
}

bool glob_match(std::string_view pattern, std::string_view path) { return match_from(pattern, path); }

}  // namespace review
