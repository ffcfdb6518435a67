/*
 * Looks for the marker files of test tools in a folder and turns each tool it recognises into a
 * Suite with an id, a label and a shell command. find_suites calls find_suites_in on the project
 * folder, then on up to 24 of its direct sub-folders, and hands over the kinds found at the top so
 * that suites covered there are not listed again. find_suites_in takes the raw finds of found_in
 * and puts the sub-folder's path before id and label. A folder or file that cannot be read counts
 * as having no markers.
 */
#include "uitest/suite.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include "base/json.h"
#include "base/utf8.h"
#include "platform/path_looks.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "uitest/test_files.h"

namespace uitest {

namespace {

namespace fs = std::filesystem;

// Accepts an entry of any kind, so it serves for folders such as "test" and "spec" as well as for
// files.
bool exists(const fs::path& folder, std::string_view name) {
    return platform::path_kind(folder / name, platform::Links::Followed) != platform::PathKind::Nothing;
}

// An unreadable file gives empty text, in which the marker searches below find nothing.
std::string text_of(const fs::path& path) {
    auto text = read_text_file(path);
    return text ? std::move(*text) : std::string();
}

bool contains(const fs::path& path, std::string_view literal) {
    return text_of(path).find(literal) != std::string::npos;
}

// The first entry of the folder whose name passes `match`.
template <typename Match>
bool any_entry(const fs::path& folder, Match&& match) {
    auto entries = platform::folder_entries(folder, platform::Links::Refused);
    // A folder that is not there, such as "tests" in many projects, is no match rather than an
    // error.
    if (!entries) return false;
    for (const platform::FolderEntry& entry : *entries)
        if (match(entry.name)) return true;
    return false;
}

bool ends_with(std::string_view text, std::string_view end) { return text.ends_with(end); }

// A declared package of package.json: in "dependencies", or else in
// "devDependencies", when that member is an object.
bool declares(const base::Json& package, std::string_view name) {
    // package.json may hold valid JSON that is an array or a bare value; it then declares nothing.
    if (!package.is_object()) return false;
    for (const char* member : {"dependencies", "devDependencies"}) {
        const base::Json* deps = base::json_object(package, member);
        if (deps && deps->contains(name)) return true;
    }
    return false;
}

// A wrapper script beside the build files, run as a program of its own
// when it may be executed and through sh when it lacks the execute bit.
std::string wrapper(const fs::path& folder, std::string_view script, std::string_view otherwise) {
    // For "gradlew" and "gradle": no script gives "gradle", an executable one "./gradlew", any
    // other "sh gradlew". The "./" is needed because sh looks up a name without a slash in PATH,
    // not in the current folder.
    if (!exists(folder, script)) return std::string(otherwise);
    if (platform::is_executable_file(folder / script)) return "./" + std::string(script);
    return "sh " + std::string(script);
}

// Searches the build scripts as plain text, Groovy and Kotlin alike, in the folder and in its
// "app" module. The answer picks the Gradle task in found_in.
bool is_android_project(const fs::path& folder) {
    for (const char* name : {"build.gradle", "build.gradle.kts"}) {
        for (const fs::path& at : {folder / name, folder / "app" / name}) {
            const std::string text = text_of(at);
            if (text.find("com.android.") != std::string::npos || text.find("android {") != std::string::npos)
                return true;
        }
    }
    return false;
}

struct Found {
    // A view that owns nothing: it must point at a string literal, as it does for each entry made
    // in found_in.
    std::string_view short_name;
    std::string label;
    SuiteKind kind;
    std::string command;
};

// One folder can yield several tools; the order of the checks is the order in which the suites are
// listed.
std::vector<Found> found_in(const fs::path& folder) {
    std::vector<Found> out;
    if (exists(folder, "Cargo.toml"))
        out.push_back({"cargo", "cargo test", SuiteKind::Cargo, "cargo test --workspace --no-fail-fast"});

    auto package = base::parse_json(text_of(folder / "package.json"));
    if (package) {
        // The lock file tells which package manager the project uses. The first match wins: pnpm,
        // then yarn, then bun, else npx.
        std::string runner = "npx";
        if (exists(folder, "pnpm-lock.yaml")) {
            runner = "pnpm exec";
        } else if (exists(folder, "yarn.lock")) {
            runner = "yarn";
        } else if (exists(folder, "bun.lockb") || exists(folder, "bun.lock")) {
            runner = "bunx";
        }
        // Stays false when none of the three known runners is declared; the package's own "test"
        // script is offered in that case alone, so the same tests are not listed twice.
        bool tool = false;
        if (declares(*package, "vitest")) {
            out.push_back({"vitest", "Vitest", SuiteKind::Vitest, runner + " vitest run"});
            tool = true;
        }
        if (declares(*package, "jest")) {
            out.push_back({"jest", "Jest", SuiteKind::Jest, runner + " jest"});
            tool = true;
        }
        if (declares(*package, "@playwright/test")) {
            out.push_back({"playwright", "Playwright", SuiteKind::Playwright, runner + " playwright test"});
            tool = true;
        }
        const base::Json* scripts = base::json_object(*package, "scripts");
        const auto test_script = scripts ? base::json_string(*scripts, "test") : std::nullopt;
        // "no test specified" is part of the script that `npm init` writes by default, which does
        // nothing but fail.
        if (!tool && test_script && !test_script->empty() &&
            test_script->find("no test specified") == std::string::npos) {
            // The runner prefixes start a package's binary, not a script, so each needs its own
            // counterpart here. Bun gets "bun run test" because "bun test" would start Bun's
            // built-in test runner instead of the script.
            const std::string command = runner == "yarn"        ? "yarn test"
                                        : runner == "bunx"      ? "bun run test"
                                        : runner == "pnpm exec" ? "pnpm test"
                                                                : "npm test";
            out.push_back({"npm", command, SuiteKind::Other, command});
        }
    }

    const bool pytest = exists(folder, "pytest.ini") || exists(folder, "conftest.py") ||
                        contains(folder / "pyproject.toml", "pytest") ||
                        contains(folder / "setup.cfg", "[tool:pytest]") ||
                        any_entry(folder / "tests", [](const std::string& name) {
                            // In "tests" itself, not deeper, "test_login.py" and "login_test.py"
                            // count while "helpers.py" does not.
                            return name.size() >= 5 && ends_with(name, ".py") &&
                                   (name.starts_with("test_") || ends_with(name, "_test.py"));
                        });
    if (pytest) {
        // Debian has no `python` program, only python3.
        const std::string launcher = exists(folder, "uv.lock")            ? "uv run python"
                                     : exists(folder, "poetry.lock")      ? "poetry run python"
                                     : exists(folder, ".venv/bin/python") ? ".venv/bin/python"
                                                                          : "python3";
        out.push_back({"pytest", "pytest", SuiteKind::Pytest, launcher + " -m pytest"});
    }

    // A settings file alone is enough, as a multi-project root may have no build script. Gradle
    // goes before Maven: pom.xml is looked at only when none of these four exist.
    const bool gradle = exists(folder, "build.gradle") || exists(folder, "build.gradle.kts") ||
                        exists(folder, "settings.gradle") || exists(folder, "settings.gradle.kts");
    if (gradle) {
        const std::string program = wrapper(folder, "gradlew", "gradle");
        // The task must stay the last word of the command: SuiteCaseReader::finish takes it from
        // there as the name of the report folder.
        const std::string task = is_android_project(folder) ? "testDebugUnitTest" : "test";
        out.push_back({"gradle", "Gradle tests", SuiteKind::Gradle, program + " " + task});
    } else if (exists(folder, "pom.xml")) {
        out.push_back({"maven", "Maven tests", SuiteKind::Maven, wrapper(folder, "mvnw", "mvn") + " test"});
    }

    // The package pattern "./..." is left off here; suite_command adds it after its own options.
    if (exists(folder, "go.mod")) out.push_back({"go", "go test", SuiteKind::Go, "go test"});

    // Solution and project files have free names, so the folder's entries are matched by their
    // ending.
    const bool dotnet = any_entry(folder, [](const std::string& n) { return ends_with(n, ".sln"); }) ||
                        any_entry(folder, [](const std::string& n) { return ends_with(n, ".csproj"); }) ||
                        any_entry(folder, [](const std::string& n) { return ends_with(n, ".fsproj"); });
    if (dotnet) out.push_back({"dotnet", "dotnet test", SuiteKind::Other, "dotnet test"});

    if (exists(folder, "pubspec.yaml") && exists(folder, "test")) {
        const std::string command = contains(folder / "pubspec.yaml", "flutter:") ? "flutter test" : "dart test";
        out.push_back({"dart", command, SuiteKind::Other, command});
    }
    if (exists(folder, "deno.json") || exists(folder, "deno.jsonc"))
        out.push_back({"deno", "deno test", SuiteKind::Other, "deno test"});
    if (exists(folder, "mix.exs")) out.push_back({"mix", "mix test", SuiteKind::Other, "mix test"});
    // A Gemfile alone proves no tests; "spec" selects rspec and goes before "test", which selects
    // rake.
    if (exists(folder, "Gemfile") && (exists(folder, "spec") || exists(folder, "test"))) {
        const std::string command = exists(folder, "spec") ? "bundle exec rspec" : "bundle exec rake test";
        out.push_back({"ruby", command, SuiteKind::Other, command});
    }
    return out;
}

// True for the kinds of which one suite at the top stands for the sub-folders too. Other is a mix
// of tools, so a Dart suite at the top must not hide an Elixir one below it.
bool covered_by_top(SuiteKind kind) {
    return kind != SuiteKind::Pytest && kind != SuiteKind::Go && kind != SuiteKind::Other;
}

// Compared with the whole folder name, so "build" is passed over but "build-tools" is examined.
constexpr std::string_view kNeverExamined[] = {"node_modules", "target", "dist",     "build",      "out",
                                               "vendor",       "venv",   "coverage", "__pycache__"};

}  // namespace

// `folder` must be the project folder or lie below it. Otherwise `rel` stays empty and the ids
// would equal those of the project folder's own suites.
std::vector<Suite> find_suites_in(const fs::path& folder, const fs::path& project_folder,
                                  std::span<const SuiteKind> found_kinds) {
    std::string rel;
    if (folder != project_folder) {
        if (const auto relative = platform::lexically_below(project_folder, folder))
            rel = platform::path_text(*relative);
    }
    std::vector<Suite> out;
    for (Found& found : found_in(folder)) {
        // With Cargo and Pytest found at the top, a sub-folder's Cargo suite is dropped here while
        // its Pytest suite stays.
        if (covered_by_top(found.kind) && std::ranges::find(found_kinds, found.kind) != found_kinds.end()) continue;
        Suite suite;
        suite.id = rel.empty() ? std::string(found.short_name) : rel + "/" + std::string(found.short_name);
        suite.label = rel.empty() ? found.label : rel + " \u00b7 " + found.label;
        suite.command = std::move(found.command);
        suite.folder = folder;
        suite.kind = found.kind;
        out.push_back(std::move(suite));
    }
    return out;
}

std::vector<Suite> find_suites(const fs::path& project_folder) {
    // No kinds are passed, so nothing is left out for the project folder itself.
    std::vector<Suite> out = find_suites_in(project_folder, project_folder, {});
    std::vector<SuiteKind> kinds;
    // Taken before the sub-folders are read and not extended later, so two sub-folders with a
    // Cargo.toml each are both listed when the top has none.
    for (const Suite& suite : out) kinds.push_back(suite.kind);

    std::vector<fs::path> folders;
    auto entries = platform::folder_entries(project_folder, platform::Links::Followed);
    if (!entries) return out;
    for (const platform::FolderEntry& entry : *entries) {
        const std::string& name = entry.name;
        if (name.empty() || name.starts_with('.') ||
            std::ranges::find(kNeverExamined, name) != std::end(kNeverExamined))
            continue;
        if (entry.kind != platform::PathKind::Folder) continue;
        folders.push_back(project_folder / name);
    }
    // Sorting must come before the cut, or the order of the directory listing would decide which
    // 24 folders are examined.
    std::stable_sort(folders.begin(), folders.end());
    if (folders.size() > 24) folders.resize(24);
    for (const fs::path& folder : folders) {
        std::vector<Suite> more = find_suites_in(folder, project_folder, kinds);
        std::move(more.begin(), more.end(), std::back_inserter(out));
    }
    return out;
}

}  // namespace uitest
