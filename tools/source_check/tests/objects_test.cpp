#include "objects.h"

#include <gtest/gtest.h>

#include "test_support/temp_dir.h"

#include <fstream>
#include <set>
#include <tuple>

namespace source_check {
namespace {

namespace fs = std::filesystem;

const fs::path planted_sources = fs::path(QM_TEST_SOURCE_DIR) / "tests/planted/src";

std::vector<SymbolRule> project_rules() {
    auto rules = read_symbol_rules(fs::path(QM_TEST_SOURCE_DIR) / "rules");
    EXPECT_TRUE(rules) << rules.error().with_causes();
    if (!rules) return {};
    // The project's lists name the project's files, none of the planted ones.
    for (SymbolRule& rule : *rules) rule.allowed.clear();
    return std::move(*rules);
}

TEST(SymbolCheck, every_planted_form_of_a_banned_call_is_found_at_its_own_file_and_a_door_is_let_be) {
    const std::vector<SymbolRule> rules = project_rules();
    auto scan = scan_objects(rules, QM_PLANTED_OBJECTS, planted_sources);
    ASSERT_TRUE(scan) << scan.error().with_causes();

    std::set<std::pair<std::string, std::string>> found;
    for (const std::string& complaint : check_uses(rules, *scan, planted_sources)) {
        const std::size_t colon = complaint.find(':');
        const std::size_t rule_at = complaint.find(": ", complaint.find(':', colon + 1)) + 2;
        found.insert({complaint.substr(0, colon), complaint.substr(rule_at, complaint.find(':', rule_at) - rule_at)});
    }
    const std::set<std::pair<std::string, std::string>> expected = {
        // A namespace alias, a using-declaration and a type alias.
        {"src/planted/alias.cpp", "filesystem_query"},
        {"src/planted/alias.cpp", "canonical"},
        {"src/planted/alias.cpp", "qt_path_query"},
        // A call behind a macro, a stream's type behind one, a large-file name.
        {"src/planted/macro.cpp", "raw_path_call"},
        {"src/planted/macro.cpp", "named_file_stream"},
        // The stream's template spelled out over lines, `::` and the name apart.
        {"src/planted/split_line.cpp", "named_file_stream"},
        {"src/planted/split_line.cpp", "raw_path_call"},
        {"src/planted/split_line.cpp", "strerror"},
        // Folders made by a path, through a using-declaration and a pointer.
        {"src/planted/folders.cpp", "filesystem_query"},
        // Pointers taken to the calls, one inside a lambda.
        {"src/planted/pointer.cpp", "raw_path_call"},
        {"src/planted/pointer.cpp", "sqlite_open"},
        {"src/planted/pointer.cpp", "app_quit"},
        {"src/planted/pointer.cpp", "end_now"},
        // The environment changed by a call, by Qt's call and through a pointer.
        {"src/planted/environment.cpp", "environment_change"},
        // A look from an open folder by a path it walks.
        {"src/planted/at_descriptor.cpp", "raw_path_call"},
        // The part below a folder taken by hand: resolved through a
        // using-declaration and a pointer, and lexically.
        {"src/planted/containment.cpp", "lexically_relative"},
        // A benchmark's own fixture, beside the fixture door of bench/support.
        {"bench/planted/fixture_bench.cpp", "named_file_stream"},
        // The member of a unity batch beside a door answers for itself.
        {"src/base/batch_member.cpp", "raw_path_call"},
        // Neither the door (src/platform/door.cpp), the benchmarks' fixture
        // door (bench/support/scratch.cpp) nor innocent.cpp, whose calls ask
        // nothing of a path, is here.
    };
    EXPECT_EQ(found, expected);
    // Both ways of making folders are told, not only the first.
    std::set<std::string> made;
    for (const SymbolUse& use : scan->uses)
        if (use.file == "src/planted/folders.cpp") made.insert(use.symbol.substr(0, use.symbol.find('(')));
    EXPECT_EQ(made,
              (std::set<std::string>{"std::filesystem::create_directories", "std::filesystem::create_directory"}));
    std::set<std::string> taken;
    for (const SymbolUse& use : scan->uses)
        if (use.file == "src/planted/containment.cpp") taken.insert(use.symbol.substr(0, use.symbol.find('(')));
    EXPECT_EQ(taken, (std::set<std::string>{"std::filesystem::relative", "std::filesystem::proximate",
                                            "std::filesystem::__cxx11::path::lexically_proximate"}));
    // The door's own call in that batch is not put on its neighbour.
    for (const SymbolUse& use : scan->uses) {
        if (use.file == "src/base/batch_member.cpp") {
            EXPECT_EQ(use.symbol, "openat") << use.line;
        }
    }
}

TEST(SymbolCheck, a_use_is_told_at_its_line_and_a_list_lets_off_only_its_files_while_they_still_call) {
    std::vector<SymbolRule> rules = project_rules();
    auto scan = scan_objects(rules, QM_PLANTED_OBJECTS, planted_sources);
    ASSERT_TRUE(scan) << scan.error().with_causes();
    // The stream of the split declaration is told on one of its lines.
    std::ifstream planted(planted_sources / "planted/split_line.cpp");
    int first = 0;
    int number = 0;
    for (std::string line; std::getline(planted, line) && first == 0;)
        if (++number; line.find("std::") != std::string::npos && line.find("//") == std::string::npos) first = number;
    ASSERT_GT(first, 0);
    const bool at_line = std::ranges::any_of(scan->uses, [&](const SymbolUse& use) {
        return use.file == "src/planted/split_line.cpp" && use.rule == "named_file_stream" && use.line >= first &&
               use.line <= first + 2;
    });
    EXPECT_TRUE(at_line);

    const auto raw = std::ranges::find(rules, "raw_path_call", &SymbolRule::name);
    ASSERT_NE(raw, rules.end());
    raw->allowed = {{"src/planted/macro.cpp", "a reason"},
                    {"src/planted/alias.cpp", "names no raw call"},
                    {"src/planted/gone.cpp", "was removed"}};
    std::set<std::string> about_raw;
    for (const std::string& complaint : check_uses(rules, *scan, planted_sources))
        if (complaint.find(": raw_path_call: ") != std::string::npos) about_raw.insert(complaint);
    const auto says = [&](std::string_view start, std::string_view words) {
        return std::ranges::any_of(about_raw, [&](const std::string& complaint) {
            return complaint.starts_with(start) && complaint.find(words) != std::string::npos;
        });
    };
    EXPECT_FALSE(says("src/planted/macro.cpp", ""));
    EXPECT_TRUE(says("src/planted/alias.cpp: raw_path_call: the file no longer names", ""));
    EXPECT_TRUE(says("src/planted/gone.cpp: raw_path_call: the file is gone", ""));
    EXPECT_TRUE(says("src/planted/pointer.cpp:", "names `access`"));
}

TEST(SymbolCheck, an_object_that_does_not_read_stops_the_check_with_its_name) {
    qm_test::TempDir dir;
    const fs::path fake = dir.write("src/a/CMakeFiles/qm_a.dir/a.cpp.o", "not an object");
    auto scan = scan_objects(project_rules(), dir.path(), planted_sources);
    ASSERT_FALSE(scan);
    EXPECT_NE(scan.error().message().find(fake.string()), std::string::npos) << scan.error().message();
}

TEST(SymbolCheck, a_symbol_rule_reads_only_whole_and_every_allowed_file_says_why) {
    Rule text;
    text.name = "raw";
    text.why = "a look at a path goes through platform.";
    text.doors = {"src/platform/"};
    auto rule =
        read_symbol_rule("raw", "symbol: open\ndoor: src/base/x.cpp\nallow: src/a.cpp asks before it saves.\n", &text);
    ASSERT_TRUE(rule) << rule.error().with_causes();
    EXPECT_EQ(rule->why, text.why);
    EXPECT_EQ(rule->doors, (std::vector<std::string>{"src/platform/", "src/base/x.cpp"}));
    EXPECT_EQ(rule->allowed.at("src/a.cpp"), "asks before it saves.");

    for (std::string_view bad :
         {"symbol: open\nallow: src/a.cpp\n", "symbol: (open\n", "why: w\n", "symbol: open\nsymbols: x\n",
          "symbol: open\nallow: src/a.cpp a\nallow: src/a.cpp b\n"})
        EXPECT_FALSE(read_symbol_rule("raw", bad, &text)) << bad;
    EXPECT_FALSE(read_symbol_rule("own", "symbol: exit\n", nullptr)) << "a rule without a text rule says its why";
}

}  // namespace
}  // namespace source_check
