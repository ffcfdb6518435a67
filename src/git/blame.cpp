/*
 * Runs git blame on a file or on one line and turns its porcelain output into values. blame_file
 * and blame_lines check the path, run git and hand the text to read_blame and read_line_origin,
 * which work on text alone. In both parsers an object id opens an entry, header words fill it in,
 * and the source line, led by a tab, closes it.
 */
#include "git/blame.h"

#include <map>

#include <fmt/format.h>

#include "git/names.h"
#include "git/output.h"
#include "git/runner.h"

namespace git {

namespace {

std::pair<std::string_view, std::string_view> word_and_rest(std::string_view line) {
    std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {line, {}};
    return {line.substr(0, space), line.substr(space + 1)};
}

}  // namespace

std::vector<BlameLine> read_blame(std::string_view porcelain) {
    struct Facts {
        std::string author, summary;
        std::int64_t time = 0;
    };
    // Porcelain output gives a commit's author, summary and time only where the commit first
    // appears, so they are kept by id for its later lines.
    std::map<std::string, Facts, std::less<>> seen;
    std::optional<std::string> current;
    std::vector<BlameLine> rows;
    for (std::string_view line : lines_of(porcelain)) {
        if (line.starts_with('\t')) {
            // A source line with no id before it has no commit to name and gives no row.
            if (!current) continue;
            const Facts& facts = seen[*current];
            rows.push_back({current->substr(0, 8), facts.author, facts.summary, facts.time});
            current.reset();
            continue;
        }
        auto [word, rest] = word_and_rest(line);
        if (is_object_id(word)) {
            // A commit met again keeps the facts already gathered, as try_emplace leaves an
            // existing entry alone.
            seen.try_emplace(std::string(word));
            current = std::string(word);
        } else if (current) {
            Facts& facts = seen[*current];
            if (word == "author")
                facts.author = std::string(rest);
            else if (word == "summary")
                facts.summary = std::string(rest);
            else if (word == "author-time")
                facts.time = parse_i64_or_zero(rest);
        }
    }
    return rows;
}

std::optional<LineOrigin> read_line_origin(std::string_view porcelain, std::string_view path) {
    std::optional<LineOrigin> origin;
    for (std::string_view line : lines_of(porcelain)) {
        if (line.starts_with('\t')) {
            if (!origin) return std::nullopt;
            // Only the leading tab is git's; the line's own indentation stays.
            origin->text = std::string(line.substr(1));
            return origin;
        }
        auto [word, rest] = word_and_rest(line);
        if (!origin) {
            if (is_object_id(word)) {
                origin = LineOrigin{};
                origin->commit = std::string(word);
                // Stands until a "filename" header gives the path the line had in that commit.
                origin->filename = std::string(path);
            }
            continue;
        }
        if (word == "author")
            origin->author = std::string(rest);
        else if (word == "summary")
            origin->summary = std::string(rest);
        else if (word == "filename")
            origin->filename = std::string(rest);
        else if (word == "author-time")
            origin->author_time = parse_i64_or_zero(rest);
    }
    return origin;
}

base::Result<std::vector<BlameLine>> blame_file(const std::filesystem::path& folder, std::string_view path) {
    QM_TRY(check_name("path", path));
    return read_blame(QM_TRY(
        git_output(folder, {"--literal-pathspecs", "blame", "--porcelain", "--no-textconv", "--", std::string(path)})));
}

base::Result<std::optional<LineOrigin>> blame_lines(const std::filesystem::path& folder, std::string_view path,
                                                    std::uint32_t line) {
    QM_TRY(check_name("path", path));
    // Git counts lines from 1, so 0 is read as 1: 0 asks for "1,1" and 7 for "7,7".
    std::uint32_t wanted = line == 0 ? 1 : line;
    // -w passes over changes of whitespace, while -M and -C follow moved and copied lines, so the
    // origin may lie in another file.
    std::string output =
        QM_TRY(git_output(folder, {"--literal-pathspecs", "blame", "--porcelain", "--no-textconv", "-w", "-M", "-C",
                                   "-L", fmt::format("{},{}", wanted, wanted), "--", std::string(path)}));
    return read_line_origin(output, path);
}

}  // namespace git
