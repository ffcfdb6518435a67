/*
 * Decides whether a shell command line runs tests by splitting it roughly as a shell would and
 * then walking through its words. The line is lowercased first, because the tables below hold
 * lowercase words, and cut into segments at separators such as `;` and `|`. Within a segment,
 * leading assignments and known wrappers are stepped over until a test command or an unknown
 * program is met. A shell's `-c` argument is judged as a command line of its own, so the decision
 * can recurse. The functions share no state beyond the constant tables.
 */
#include "agent/records/test_command.h"

#include <string>
#include <vector>

#include "agent/connection/unicode_text.h"
#include "base/text.h"

namespace agent {

namespace {

using Words = std::vector<std::string>;

// The first word is the program, and the later ones must follow it in order, with flags allowed in
// between. Words are parted by exactly one space, as split_spaces makes an empty word of a second
// one.
constexpr std::string_view test_commands[] = {
    "cargo test", "cargo nextest", "npm test",     "npm run test", "pnpm test",      "pnpm run test", "yarn test",
    "bun test",   "deno test",     "pytest",       "go test",      "jest",           "vitest",        "mocha",
    "mvn test",   "gradle test",   "gradlew test", "dotnet test",  "swift test",     "flutter test",  "rspec",
    "phpunit",    "ctest",         "make test",    "make check",   "xcodebuild test"};

// Tried from the top, and the first match wins, so a longer form must stand before its bare
// program. With `pnpm` above `pnpm dlx`, the line `pnpm dlx jest` would lose only `pnpm` and stop
// at `dlx`, which is no wrapper.
constexpr std::string_view wrappers[] = {"pnpm exec",
                                         "pnpm dlx",
                                         "pnpm run",
                                         "npm exec",
                                         "npm run",
                                         "yarn exec",
                                         "yarn dlx",
                                         "yarn run",
                                         "bun run",
                                         "bun x",
                                         "uv run",
                                         "poetry run",
                                         "pipenv run",
                                         "pdm run",
                                         "hatch run",
                                         "rye run",
                                         "bundle exec",
                                         "python -m",
                                         "python3 -m",
                                         "py -m",
                                         "doppler run",
                                         "mise exec",
                                         "op run",
                                         "docker compose exec",
                                         "docker compose run",
                                         "docker exec",
                                         "docker run",
                                         "docker-compose exec",
                                         "docker-compose run",
                                         "sudo",
                                         "doas",
                                         "time",
                                         "env",
                                         "nice",
                                         "nohup",
                                         "command",
                                         "exec",
                                         "npx",
                                         "bunx",
                                         "pnpx",
                                         "uvx",
                                         "dotenv",
                                         "xvfb-run",
                                         "timeout",
                                         "gtimeout",
                                         "pnpm",
                                         "yarn"};

constexpr std::string_view shells[] = {"bash", "dash", "fish", "zsh", "sh"};

// Gives at least one word even for an empty entry, so callers may take front() unchecked.
Words split_spaces(std::string_view entry) {
    Words out;
    std::size_t at = 0;
    while (at <= entry.size()) {
        std::size_t sp = entry.find(' ', at);
        if (sp == std::string_view::npos) sp = entry.size();
        out.emplace_back(entry.substr(at, sp - at));
        at = sp + 1;
    }
    return out;
}

// Honours quotes and backslashes but expands nothing. The last segment can be empty, for example
// after a trailing `;`, so callers must check for that.
std::vector<Words> split_segments(std::string_view line) {
    std::vector<Words> segments(1);
    std::string word;
    // Tells an empty quoted word from no word at all: `''` sets it without adding a character, so
    // an empty argument keeps its place.
    bool started = false;
    const auto end_word = [&] {
        if (started) segments.back().push_back(std::move(word));
        word.clear();
        started = false;
    };
    const auto new_segment = [&] {
        end_word();
        // An empty segment is reused, so `a && b` gives two segments although `&` ends one twice.
        if (!segments.back().empty()) segments.emplace_back();
    };
    const std::vector<text::CharSpan> cs = text::chars(line);
    const auto add = [&](std::size_t i) {
        word.append(line.substr(cs[i].offset, cs[i].length));
        started = true;
    };
    enum class Quote { None, Single, Double } quote = Quote::None;
    for (std::size_t i = 0; i < cs.size(); ++i) {
        char32_t c = cs[i].code_point;
        // A backslash is an ordinary character inside single quotes.
        if (quote == Quote::Single) {
            if (c == '\'')
                quote = Quote::None;
            else
                add(i);
            continue;
        }
        if (quote == Quote::Double) {
            if (c == '"') {
                quote = Quote::None;
            } else if (c == '\\') {
                // Takes the next character as it stands, so an escaped quote does not close the
                // string. A backslash at the very end of the line is dropped.
                if (i + 1 < cs.size()) add(++i);
            } else {
                add(i);
            }
            continue;
        }
        if (c == ' ' || c == '\t') {
            end_word();
        } else if (base::is_unicode_space(c)) {
            // Spaces other than the blank and the tab, such as a newline, end the command and not
            // just the word.
            new_segment();
        } else if (c == '&' || c == '(' || c == ')' || c == ';' || c == '{' || c == '|' || c == '}') {
            new_segment();
        } else if (c == '\'' || c == '"') {
            // The word goes on through the quote: `a'b c'd` is the one word `ab cd`.
            quote = c == '\'' ? Quote::Single : Quote::Double;
            started = true;
        } else if (c == '\\') {
            if (i + 1 < cs.size()) add(++i);
        } else {
            add(i);
        }
    }
    // The last word has no separator behind it. An unclosed quote ends here too, with what it has
    // gathered.
    end_word();
    return segments;
}

// Needs a non-empty name of ASCII letters, digits and underscores before the first `=`, so `--x=1`
// and `=x` are not assignments.
bool is_assignment(std::string_view word) {
    if (word.starts_with("-")) return false;
    std::size_t eq = word.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    for (char c : word.substr(0, eq)) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

// Lets `/usr/bin/pytest` match `pytest`. A path that ends in a separator gives an empty name,
// which equals no table entry.
std::string_view program_name(std::string_view word) {
    std::size_t cut = word.find_last_of("/\\");
    return cut == std::string_view::npos ? word : word.substr(cut + 1);
}

// `program` is the index of the program in `words`, and `name` is that word without its path. What
// follows the last matched word is ignored, so `cargo test --lib` counts. `cargo +nightly test`
// counts too, since words that begin with `-` or `+` are skipped before each expected word.
bool matches_test_command(const Words& words, std::size_t program, std::string_view name) {
    for (std::string_view entry : test_commands) {
        Words parts = split_spaces(entry);
        if (parts.front() != name) continue;
        std::size_t j = program + 1;
        bool all = true;
        for (std::size_t k = 1; k < parts.size() && all; ++k) {
            while (j < words.size() && (words[j].starts_with("-") || words[j].starts_with("+"))) ++j;
            // The colon admits script variants: `npm run test:unit` matches `npm run test`, while
            // `npm run tests` does not.
            if (j < words.size() && (words[j] == parts[k] || words[j].starts_with(parts[k] + ":")))
                ++j;
            else
                all = false;
        }
        if (all) return true;
    }
    return false;
}

// Each pass of the loop returns or moves `pos` forward, so it ends. In `env a=1 npx jest`, `env`
// goes as a wrapper, `a=1` as an assignment and `npx` as a wrapper, and then `jest` matches.
bool segment_runs_tests(const Words& words) {
    std::size_t pos = 0;
    while (true) {
        while (pos < words.size() && is_assignment(words[pos])) ++pos;
        if (pos >= words.size()) return false;
        std::string_view name = program_name(words[pos]);
        // Must come before the wrappers: `npm run` is one of them, and stepping over it in `npm
        // run test` would leave `test`, which is no entry.
        if (matches_test_command(words, pos, name)) return true;
        for (std::string_view shell : shells) {
            if (name != shell) continue;
            for (std::size_t j = pos + 1; j < words.size(); ++j) {
                // Combined flags such as `-lc` count as well. The next word is the whole script,
                // already freed of its quotes.
                if (words[j].starts_with("-") && words[j].ends_with("c")) {
                    return j + 1 < words.size() && is_test_command(words[j + 1]);
                }
            }
            // A shell given a script file or nothing to run does not count, whatever the file is
            // called.
            return false;
        }
        bool skipped = false;
        for (std::string_view wrapper : wrappers) {
            Words parts = split_spaces(wrapper);
            // `pos` is below words.size() here, so the subtraction cannot wrap, and the size check
            // keeps `words[pos + k]` in range.
            if (parts.front() != name || parts.size() > words.size() - pos) continue;
            bool equal = true;
            for (std::size_t k = 1; k < parts.size(); ++k)
                if (words[pos + k] != parts[k]) equal = false;
            if (!equal) continue;
            pos += parts.size();
            const std::string& first = parts.front();
            if (first == "docker" || first == "timeout" || first == "gtimeout" || first == "docker-compose") {
                while (pos < words.size() && (words[pos].starts_with("-") || is_assignment(words[pos]))) ++pos;
                // One operand stands before the inner command: a container, service or image, or a
                // time limit. In `docker compose run --rm app pytest`, `--rm` is skipped above and
                // `app` here. This can move `pos` past the end, which the check at the top of the
                // loop catches.
                ++pos;
            }
            skipped = true;
            break;
        }
        if (!skipped) return false;
    }
}

}  // namespace

bool is_test_command(std::string_view command_line) {
    // The words own their bytes, so the lowercased temporary may go once the split is done.
    for (const Words& segment : split_segments(text::to_lower(command_line)))
        if (!segment.empty() && segment_runs_tests(segment)) return true;
    return false;
}

}  // namespace agent
