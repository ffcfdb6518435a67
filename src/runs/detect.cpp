/*
 * Probes one folder for the marker files of common build tools and appends a name and a command
 * for each tool it recognises. detect_configs wraps the path in a Folder and passes it, with one
 * output vector, through the helpers, so the order of the calls is the order of the result. A
 * helper whose file is missing, unreadable or malformed adds nothing, and the next one still runs.
 * Script, task and target names read from files end up in command lines, so each passes a
 * character filter first.
 */
#include "runs/detect.h"

#include <algorithm>

#include "base/json.h"
#include "base/log.h"
#include "base/text.h"
#include "base/utf8.h"
#include "platform/folder_entries.h"
#include "platform/read_file.h"

namespace runs {

namespace fs = std::filesystem;

namespace {

// A package manifest or a Makefile is a few kilobytes; one of megabytes is
// no project's, and is not read.
constexpr std::size_t most_file_bytes = 4 * 1024 * 1024;

class Folder {
public:
    explicit Folder(fs::path path) : m_path(std::move(path)) {}
    bool exists(std::string_view name) const { return platform::path_facts(m_path / name).has_value(); }
    // The whole file as UTF-8; none when missing, unreadable, no plain
    // file (a FIFO an agent put there is never waited for), larger than a
    // project's file of this kind is, or not UTF-8.
    std::optional<std::string> read(std::string_view name) const {
        base::Result<std::string> text = platform::read_named_file(m_path / name, most_file_bytes);
        if (!text) {
            // A missing file is the ordinary case when probing, so it stays silent; any other
            // failure is logged. The caller sees none either way.
            if (!text.error().is(platform::PlatformErrorKind::NotFound))
                QM_WARN("run detection skips {}: {}", (m_path / name).string(), text.error().with_causes());
            return std::nullopt;
        }
        if (!base::is_valid_utf8(*text)) return std::nullopt;
        return std::move(*text);
    }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

// The name is pasted unquoted behind "npm run" or "deno task", so blanks, quotes and shell
// operators are refused, and a leading "-" would be read as an option. "build:prod" passes; "my
// task" and "a&&b" are left out.
bool usable_name(std::string_view name) {
    if (name.empty() || name.front() == '-') return false;
    return std::ranges::all_of(name, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("-_:./+").find(c) != std::string_view::npos;
    });
}

// The views point into `text`, which must outlive them. Empty lines are kept: "a\r\nb\n" gives
// "a", "b" and a final "".
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A "\r" goes only when a "\n" followed it; at the very end of the text it is no line
        // break and stays.
        if (line.ends_with('\r') && end != std::string_view::npos) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

void add(std::vector<RunConfig>& out, std::string name, std::string command) {
    out.push_back({.name = std::move(name), .command = std::move(command), .custom = false, .cwd = std::nullopt});
}

void add_same(std::vector<RunConfig>& out, const std::string& text) { add(out, text, text); }

void package_scripts(const Folder& folder, std::vector<RunConfig>& out) {
    auto text = folder.read("package.json");
    if (!text) return;
    // The lock file decides the runner and the first match in this order wins: with both
    // pnpm-lock.yaml and yarn.lock present the commands start with "pnpm run".
    std::string runner = "npm run";
    if (folder.exists("pnpm-lock.yaml"))
        runner = "pnpm run";
    else if (folder.exists("yarn.lock"))
        runner = "yarn run";
    else if (folder.exists("bun.lockb") || folder.exists("bun.lock"))
        runner = "bun run";
    auto json = base::parse_json(*text);
    if (!json || !json->is_object()) return;
    const base::Json* scripts = base::json_object(*json, "scripts");
    if (!scripts) return;
    std::vector<std::string> names;
    for (const auto& [name, body] : scripts->items()) names.push_back(name);
    // The sort must be stable so that scripts of equal rank keep the order they were read in:
    // lint, zip, dev, docs becomes dev, lint, zip, docs.
    std::ranges::stable_sort(names, {}, [](const std::string& n) { return script_rank(n); });
    for (const auto& name : names)
        if (usable_name(name)) add(out, name, runner + " " + name);
}

void dotnet(const Folder& folder, std::vector<RunConfig>& out) {
    auto entries = platform::folder_entries(folder.path(), platform::Links::Refused, 500);
    if (!entries) return;
    std::optional<std::string> kind;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        const std::size_t dot = name.rfind('.');
        // Skips names without an extension and names that are nothing but one, such as ".sln".
        if (dot == std::string::npos || dot == 0) continue;
        const std::string extension = name.substr(dot + 1);
        // A project file always sets the kind, a solution only while none is set, so the order of
        // the entries does not matter: App.sln and App.csproj together end as "csproj".
        if (extension == "csproj" || extension == "fsproj")
            kind = extension;
        else if ((extension == "sln" || extension == "slnx") && !kind)
            kind = extension;
    }
    if (!kind) return;
    // "dotnet run" needs a project, so a folder holding only a solution is offered build and test
    // alone.
    if (*kind == "csproj" || *kind == "fsproj") add_same(out, "dotnet run");
    add_same(out, "dotnet build");
    add_same(out, "dotnet test");
}

void deno_tasks(const Folder& folder, std::vector<RunConfig>& out) {
    auto text = folder.read("deno.json");
    // The second name is tried only when the first cannot be read, not when its JSON fails to
    // parse.
    if (!text) text = folder.read("deno.jsonc");
    if (!text) return;
    std::string kept;
    bool first = true;
    for (std::string_view line : lines_of(*text)) {
        // Drops lines that hold nothing but a "//" comment before the text goes to the JSON
        // parser. A "//" further along a line, as inside a string value, is left as it is.
        if (base::trim_unicode_space_start(line).starts_with("//")) continue;
        if (!first) kept += '\n';
        kept += line;
        first = false;
    }
    auto json = base::parse_json(kept);
    if (!json || !json->is_object()) return;
    const base::Json* tasks = base::json_object(*json, "tasks");
    if (!tasks) return;
    for (const auto& [name, body] : tasks->items())
        if (usable_name(name)) add(out, "deno " + name, "deno task " + name);
}

void gradle(const Folder& folder, std::vector<RunConfig>& out) {
    // All commands here go through the wrapper script, so without it there is nothing to offer.
    if (!folder.exists("gradlew")) return;
    const std::string runner = "./gradlew";
    // An "app" entry is taken as the layout of an Android project, which gets install and assemble
    // tasks in place of "run".
    if (folder.exists("app")) {
        add(out, "Install debug app", runner + " installDebug");
        add(out, "Build debug APK", runner + " assembleDebug");
    } else {
        // The "run" task comes from Gradle's application plugin, so it is offered only when a
        // build file mentions that word. The break keeps it from being added twice when both files
        // do.
        for (const char* file : {"build.gradle", "build.gradle.kts"}) {
            auto text = folder.read(file);
            if (text && text->find("application") != std::string::npos) {
                add(out, "gradle run", runner + " run");
                break;
            }
        }
    }
    add(out, "gradle build", runner + " build");
    add(out, "gradle test", runner + " test");
}

void targets(const Folder& folder, std::string_view file, std::string_view tool, std::vector<RunConfig>& out) {
    auto text = folder.read(file);
    if (!text) return;
    auto names = parse_targets(*text);
    // Keeps the first twelve in file order, so a Makefile with thirty targets cannot flood the
    // list.
    if (names.size() > 12) names.resize(12);
    for (const auto& target : names) add_same(out, std::string(tool) + " " + target);
}

}  // namespace

int script_rank(std::string_view name) {
    // The position in this array is the rank, so reordering it changes which scripts come first.
    // The fallback 99 only has to stay above the last index.
    constexpr std::string_view ranked[] = {"dev", "start", "build", "test", "lint"};
    for (std::size_t i = 0; i < std::size(ranked); ++i)
        if (name == ranked[i]) return static_cast<int>(i);
    return 99;
}

// Takes what stands before a line's first colon and keeps it only if it is one plain name. "build:
// main.o" gives "build", while "a b: c" and "%.o: %.c" give nothing because of the blank and the
// "%".
std::vector<std::string> parse_targets(std::string_view text) {
    std::vector<std::string> found;
    for (std::string_view line : lines_of(text)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view candidate = base::trim_unicode_space_end(line.substr(0, colon));
        // A name led by "-" would reach make or just as an option ("make -n").
        if (candidate.empty() || std::string_view("\t #.-").find(candidate.front()) != std::string_view::npos) continue;
        // "CC := gcc" is an assignment, not a target; without this check "CC" would be offered.
        if (colon + 1 < line.size() && line[colon + 1] == '=') continue;
        if (!std::ranges::all_of(candidate, [](char c) {
                return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                       c == '_';
            }))
            continue;
        if (std::ranges::find(found, candidate) == found.end()) found.emplace_back(candidate);
    }
    return found;
}

std::vector<RunConfig> detect_configs(const fs::path& path) {
    const Folder folder(path);
    std::vector<RunConfig> out;
    package_scripts(folder, out);
    if (folder.exists("Cargo.toml")) {
        add_same(out, "cargo run");
        add_same(out, "cargo test");
    }
    if (folder.exists("go.mod")) {
        add(out, "go run", "go run .");
        add(out, "go test", "go test ./...");
    }
    // A manage.py settles how the project starts, so main.py and app.py are then not offered.
    const bool django = folder.exists("manage.py");
    if (django) add(out, "runserver", "python3 manage.py runserver");
    for (const char* script : {"main.py", "app.py"})
        if (!django && folder.exists(script))
            add(out, std::string("python ") + script, std::string("python3 ") + script);
    if (folder.exists("pyproject.toml") || folder.exists("pytest.ini") || folder.exists("setup.py"))
        add(out, "pytest", "python3 -m pytest");
    if (folder.exists("pom.xml")) {
        const std::string maven = folder.exists("mvnw") ? "./mvnw" : "mvn";
        // A pom.xml that exists but cannot be read counts as empty text here: the Spring Boot
        // entry is left out, package and test are still added.
        if (folder.read("pom.xml").value_or("").find("spring-boot") != std::string::npos)
            add(out, "spring-boot:run", maven + " spring-boot:run");
        add(out, "mvn package", maven + " package");
        add(out, "mvn test", maven + " test");
    }
    dotnet(folder, out);
    if (folder.exists("CMakeLists.txt")) {
        // Configure is listed before build because "cmake --build build" needs the tree that the
        // first command creates.
        add(out, "cmake configure", "cmake -S . -B build");
        add(out, "cmake build", "cmake --build build");
    }
    if (auto pubspec = folder.read("pubspec.yaml")) {
        const std::string tool = pubspec->find("flutter:") != std::string::npos ? "flutter" : "dart";
        add_same(out, tool + " run");
        add_same(out, tool + " test");
    }
    deno_tasks(folder, out);
    gradle(folder, out);
    // Compose finds its file by itself, so the command names none, and one match is enough: the
    // break prevents a second identical entry.
    for (const char* compose : {"compose.yaml", "compose.yml", "docker-compose.yml", "docker-compose.yaml"}) {
        if (folder.exists(compose)) {
            add(out, "compose up", "docker compose up");
            break;
        }
    }
    targets(folder, "Makefile", "make", out);
    targets(folder, "justfile", "just", out);
    return out;
}

}  // namespace runs
