/*
 * Builds small project folders in temporary directories and compares the run configurations found
 * there with exact lists of names and commands. Detection reads the folder again on each call, so
 * several tests keep one directory and add or overwrite files between calls; later expectations
 * depend on everything written before them. The target parser is also fed text directly, and the
 * last test covers several folders at once.
 */
#include <gtest/gtest.h>

#include "runs/detect.h"
#include "runs/panel_model.h"
#include "test_support/temp_dir.h"

namespace {

std::vector<std::string> names(const std::vector<runs::RunConfig>& configs) {
    std::vector<std::string> out;
    for (const auto& c : configs) out.push_back(c.name);
    return out;
}

std::vector<std::string> commands(const std::vector<runs::RunConfig>& configs) {
    std::vector<std::string> out;
    for (const auto& c : configs) out.push_back(c.command);
    return out;
}

using Strings = std::vector<std::string>;

TEST(Detect, package_scripts_come_in_rank_order_with_the_lock_files_runner) {
    qm_test::TempDir dir;
    dir.write(
        "package.json",
        R"({"scripts":{"lint":"","b":"","dev":"","a":"","test":"","start":"","-x":"","a b":"","caf\u00e9":"","":"",
              "db:seed":"","build/prod":"","test.unit":"","dev+watch":""}})");
    // dev, start and test move to the front, and the rest keep file order, so b stays before a.
    // Four keys are dropped: the empty one, "-x", "a b" with its space, and the one with a
    // non-ASCII letter. Colon, slash, dot and plus are accepted.
    EXPECT_EQ(names(runs::detect_configs(dir.path())),
              (Strings{"dev", "start", "test", "lint", "b", "a", "db:seed", "build/prod", "test.unit", "dev+watch"}));
    EXPECT_EQ(runs::detect_configs(dir.path())[0].command, "npm run dev");
    dir.write("bun.lock");
    EXPECT_EQ(runs::detect_configs(dir.path())[0].command, "bun run dev");
    // bun.lock is still in the folder, so three lock files compete here and pnpm wins.
    dir.write("yarn.lock");
    dir.write("pnpm-lock.yaml");
    EXPECT_EQ(runs::detect_configs(dir.path())[0].command, "pnpm run dev");
    // Scripts given as an array yield nothing, and the leftover lock files add nothing by
    // themselves. The go.mod rule still runs, so an unusable package.json does not end detection.
    dir.write("package.json", R"({"scripts":["dev"]})");
    dir.write("go.mod");
    EXPECT_EQ(names(runs::detect_configs(dir.path())), (Strings{"go run", "go test"}));
}

TEST(Detect, each_toolchain_gives_its_commands_in_rule_order) {
    struct Case {
        // File name and text, written in this order. At least one is required, because the first
        // name labels a failure.
        std::vector<std::pair<std::string, std::string>> files;
        Strings names;
        Strings commands;
    };
    // Several rows pin down which file wins. manage.py suppresses main.py, while main.py and
    // app.py are both listed. A wrapper script changes the command but not the name: "mvn test"
    // runs ./mvnw test. A comment makes deno.json unreadable, and deno.jsonc is then not used
    // instead, though on its own it may hold comments. With an app folder, gradlew gives the two
    // APK entries and no "gradle run", even though build.gradle mentions application.
    const Case cases[] = {
        {{{"manage.py", ""}, {"main.py", ""}}, {"runserver"}, {"python3 manage.py runserver"}},
        {{{"main.py", ""}, {"app.py", ""}}, {"python main.py", "python app.py"}, {"python3 main.py", "python3 app.py"}},
        {{{"pom.xml", "<x>spring-boot</x>"}, {"mvnw", ""}},
         {"spring-boot:run", "mvn package", "mvn test"},
         {"./mvnw spring-boot:run", "./mvnw package", "./mvnw test"}},
        {{{"App.sln", ""}}, {"dotnet build", "dotnet test"}, {"dotnet build", "dotnet test"}},
        {{{"App.csproj", ""}, {"App.sln", ""}, {".csproj", ""}},
         {"dotnet run", "dotnet build", "dotnet test"},
         {"dotnet run", "dotnet build", "dotnet test"}},
        {{{"deno.json", "{\"tasks\": /* no */ {\"a\": \"\"}}"}, {"deno.jsonc", "{\"tasks\":{\"b\":\"\"}}"}}, {}, {}},
        {{{"deno.jsonc", "// tasks\n{\"tasks\":{\"serve\":\"\"}}\n"}}, {"deno serve"}, {"deno task serve"}},
        {{{"gradlew", ""}, {"app/x", ""}, {"build.gradle", "application"}},
         {"Install debug app", "Build debug APK", "gradle build", "gradle test"},
         {"./gradlew installDebug", "./gradlew assembleDebug", "./gradlew build", "./gradlew test"}},
        {{{"gradlew", ""}, {"build.gradle.kts", "plugins { application }"}},
         {"gradle run", "gradle build", "gradle test"},
         {"./gradlew run", "./gradlew build", "./gradlew test"}},
        {{{"pubspec.yaml", "dependencies:\n  flutter:\n"}, {"compose.yml", ""}},
         {"flutter run", "flutter test", "compose up"},
         {"flutter run", "flutter test", "docker compose up"}},
    };
    for (const auto& c : cases) {
        qm_test::TempDir dir;
        for (const auto& [name, text] : c.files) dir.write(name, text);
        auto found = runs::detect_configs(dir.path());
        EXPECT_EQ(names(found), c.names) << c.files.front().first;
        EXPECT_EQ(commands(found), c.commands) << c.files.front().first;
    }
    EXPECT_TRUE(runs::detect_configs("/no/such/folder").empty());
}

TEST(Detect, make_targets_are_plain_names_once_and_at_most_twelve) {
    // Only all and build survive: the dotted name, the tab-indented recipe line, the :=
    // assignment, the % pattern and the second build are passed over.
    EXPECT_EQ(runs::parse_targets(".PHONY: all\nall: build\nbuild:\n\tcc -o x: y\nVAR := 1\n%.o: %.c\nbuild:\n"),
              (Strings{"all", "build"}));
    // A target led by "-" would be an option to make or just.
    EXPECT_EQ(runs::parse_targets("-n:\n--always-make:\n-:\nclean-all:\n"), (Strings{"clean-all"}));
    qm_test::TempDir dir;
    std::string makefile;
    // Twenty targets meet the limit of twelve, so t0 to t11 fill indexes 0 to 11. The justfile's
    // entry follows at index 12, which makes 13.
    for (int i = 0; i < 20; ++i) makefile += "t" + std::to_string(i) + ":\n";
    dir.write("Makefile", makefile);
    dir.write("justfile", "serve:\n  run\n");
    auto found = runs::detect_configs(dir.path());
    ASSERT_EQ(found.size(), 13u);
    EXPECT_EQ(found[11].command, "make t11");
    EXPECT_EQ(found[12].name, "just serve");
    // The byte 0xff is not valid UTF-8, and it costs the whole Makefile, including its good target
    // all. The one entry left is the justfile's.
    dir.write("Makefile", "all:\n\xff\n");
    EXPECT_EQ(runs::detect_configs(dir.path()).size(), 1u);
    dir.write("justfile", "-n:\n  run\n");
    EXPECT_TRUE(runs::detect_configs(dir.path()).empty());
}

TEST(Detect, several_folders_name_their_configurations_after_the_folder) {
    qm_test::TempDir dir;
    dir.write("web/package.json", R"({"scripts":{"dev":"vite"}})");
    dir.mkdir("api");
    const runs::RunsFolder web{"web", dir.path() / "web"};
    // The api folder is empty and adds no entry, yet two folders were passed, so web's entry gets
    // the prefix and an explicit cwd. Passed alone, the same folder gives a bare name and no cwd.
    auto both = runs::detect_in_folders({web, {"api", dir.path() / "api"}});
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].name, "web: dev");
    EXPECT_EQ(both[0].cwd, dir.path() / "web");
    auto one = runs::detect_in_folders({web});
    EXPECT_EQ(one[0].name, "dev");
    EXPECT_EQ(one[0].cwd, std::nullopt);
}

}  // namespace
