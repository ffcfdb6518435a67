/*
 * Tests the include check against small source trees written to a temporary folder, and the link
 * check against link lists given as text. The include tests start from a tree without violations
 * and add files, so whatever is reported comes from the added ones. The component list below is
 * shared by both kinds of test. Expected messages are mostly compared in full, which fixes their
 * wording and their order too.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include_check.h"
#include "test_support/temp_dir.h"

namespace {

using include_check::Component;
using include_check::Violation;

// Two components share level 6 so that a sideways step can be tested. "test_support" is left out
// on purpose of the list, which makes its files owned by nobody.
const std::vector<Component> components = {
    {0, "base", "qm_base"},
    {5, "agent/connection", "qm_agent_connection"},
    {6, "agent/records", "qm_agent_records"},
    {6, "agent/other", "qm_agent_other"},
    {8, "agent/thread", "qm_agent_thread"},
};

// A tiny tree whose includes all point down, inside their own component or
// to shared helpers and outside files, each in one of the forms sources use.
void write_clean_tree(const qm_test::TempDir& tree) {
    tree.write("base/error.h", "#pragma once\n#include <string>\n");
    tree.write("agent/connection/reply.h", "#pragma once\n#include \"base/error.h\"\n");
    // The first name is found from the root, the second beside the including file. Both lead to
    // the file's own component.
    tree.write("agent/connection/reply.cpp", "#include \"agent/connection/reply.h\"\n#include \"reply.h\"\n");
    // Covers blanks around the "#" and names in angle brackets. "missing.h" begins with a
    // component's first folder but exists nowhere, so it is skipped when resolved; "fmt" is no
    // component's folder.
    tree.write("agent/records/entries.h",
               "#pragma once\n  #  include \"agent/connection/reply.h\"\n#include <agent/connection/reply.h>\n"
               "#include <fmt/format.h>\n#include <string>\n#include <agent/records/missing.h>\n");
    // A tests folder belongs to the component around it. "temp_dir.h" resolves to a file without
    // an owner, and "fake_agent.h" is not in the tree at all.
    tree.write("agent/records/tests/entries_test.cpp",
               "#include \"agent/records/entries.h\"\n#include \"test_support/temp_dir.h\"\n"
               "#include \"fake_agent/fake_agent.h\"\n");
    // This header includes one of level 8 and still gives no violation, because a file outside
    // every component is not checked itself.
    tree.write("test_support/temp_dir.h", "#pragma once\n#include \"agent/thread/chat_thread.h\"\n");
    // The "../" path has to be normalized before its owner is found, and the include in a line
    // comment must not be read.
    tree.write("agent/thread/chat_thread.h",
               "#pragma once\n#include \"agent/records/entries.h\"\n#include \"../connection/reply.h\"\n"
               "// #include <agent/thread/none.h>\n");
}

std::vector<Violation> checked(const qm_test::TempDir& tree) {
    auto violations = include_check::check_tree(tree.path(), components);
    // The error is read only when the expectation fails, as GoogleTest evaluates the streamed part
    // just then.
    EXPECT_TRUE(violations) << violations.error().with_causes();
    // After a failed read the test goes on with an empty list, but it is already marked as failed
    // by the expectation above.
    return violations ? *violations : std::vector<Violation>{};
}

TEST(IncludeCheck, a_tree_whose_includes_point_down_passes) {
    qm_test::TempDir tree;
    write_clean_tree(tree);
    EXPECT_TRUE(checked(tree).empty());
}

TEST(IncludeCheck, upward_and_sideways_includes_are_named_by_file_and_line) {
    qm_test::TempDir tree;
    write_clean_tree(tree);
    // Upward by its full name, upward beside the file, and sideways to a
    // component of the same level.
    tree.write("agent/records/permission.h",
               "#pragma once\n\n#include \"agent/thread/chat_thread.h\"\n#include \"../thread/chat_thread.h\"\n"
               "#include \"agent/other/form.h\"\n");
    // The file must exist: an include that resolves to nothing is skipped, and the sideways case
    // would go unnoticed.
    tree.write("agent/other/form.h", "#pragma once\n");
    tree.write("base/json.h", "#pragma once\n#include \"agent/connection/reply.h\"\n");

    const std::vector<Violation> found = checked(tree);
    // An assertion rather than an expectation, since the lines below index into the list.
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].file, "agent/records/permission.h");
    EXPECT_EQ(found[0].line, 3u);
    EXPECT_EQ(found[0].message,
              "qm_agent_records (level 6) includes agent/thread/chat_thread.h of qm_agent_thread (level 8); a "
              "component includes only its own headers and those of lower levels.");
    EXPECT_EQ(found[1].line, 4u);
    EXPECT_EQ(found[2].line, 5u);
    EXPECT_NE(found[2].message.find("of qm_agent_other (level 6)"), std::string::npos);
    // Comes last because the files are sorted by path and "agent/" stands before "base/".
    EXPECT_EQ(found[3].file, "base/json.h");
    EXPECT_EQ(found[3].line, 2u);
}

TEST(IncludeCheck, angle_bracket_includes_of_components_are_checked) {
    qm_test::TempDir tree;
    write_clean_tree(tree);
    // Upward in angle brackets, which the component's own include path lets
    // compile; the others point down, or name no component's folder.
    tree.write("agent/connection/state.cpp",
               "#include <agent/thread/chat_thread.h>\n#include <base/error.h>\n#include <reply.h>\n");
    const std::vector<Violation> found = checked(tree);
    // Just the first of the three counts: "base/error.h" is of level 0, below 5, and "reply.h" has
    // no folder, so in angle brackets it is taken for an outside header.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].file, "agent/connection/state.cpp");
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_EQ(found[0].message,
              "qm_agent_connection (level 5) includes agent/thread/chat_thread.h of qm_agent_thread (level 8); a "
              "component includes only its own headers and those of lower levels.");
}

TEST(IncludeCheck, an_include_split_over_lines_is_read_whole_and_one_by_a_macro_is_refused) {
    qm_test::TempDir tree;
    write_clean_tree(tree);
    tree.write("agent/connection/split.cpp",
               "#include \\\n  \"agent/thread/chat_thread.h\"\n#define HEADER \"base/error.h\"\n#include HEADER\n"
               "#include_next <string>\n");
    const std::vector<Violation> found = checked(tree);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].line, 1u);
    EXPECT_NE(found[0].message.find("includes agent/thread/chat_thread.h of qm_agent_thread"), std::string::npos);
    EXPECT_EQ(found[1].line, 4u);
    EXPECT_EQ(found[1].message,
              "qm_agent_connection includes HEADER, a name made by the preprocessor that this check "
              "cannot follow; include the file by its own name.");
}

TEST(IncludeCheck, an_include_behind_a_comment_an_include_next_and_a_template_body_file_are_checked) {
    qm_test::TempDir tree;
    write_clean_tree(tree);
    tree.write("agent/connection/forms.cpp",
               "# /* why */ include \"agent/thread/chat_thread.h\"\n"
               "#include_next <agent/thread/chat_thread.h>\n"
               "#include \"base/error.h\" // /* a comment after the name */\n"
               "/* #include \"agent/thread/chat_thread.h\" */\n");
    // Shows that the file ending is among those collected; otherwise the include in it would never
    // be read.
    tree.write("agent/connection/reply.ipp", "#include \"agent/thread/chat_thread.h\"\n");
    std::vector<std::string> places;
    for (const Violation& v : checked(tree)) places.push_back(v.file + ":" + std::to_string(v.line));
    EXPECT_EQ(places, (std::vector<std::string>{"agent/connection/forms.cpp:1", "agent/connection/forms.cpp:2",
                                                "agent/connection/reply.ipp:1"}));
}

TEST(IncludeCheck, links_made_outside_the_component_declaration_get_the_level_test) {
    auto links = include_check::read_links(
        "qm_agent_records qm_agent_connection\n\n"
        // Upward and sideways, as a later target_link_libraries() may add them.
        "qm_agent_connection qm_agent_thread\nqm_agent_records qm_agent_other\n"
        // A testing library stands at its component's level: it may link
        // that component and lower ones, and other testing libraries below it.
        "qm_agent_records_testing qm_agent_records\nqm_agent_thread_testing qm_agent_records_testing\n"
        "qm_agent_records_testing qm_agent_thread\n"
        // Targets of no component (data, helpers) are left alone.
        "qm_agent_records qm_icon_data\nqm_helper qm_agent_thread\n");
    ASSERT_TRUE(links) << links.error().with_causes();
    std::vector<std::string> messages;
    for (const Violation& v : include_check::check_links(components, *links)) messages.push_back(v.message);
    // The order is by the linking target's name, not by the order of the list. "qm_helper" is no
    // component, so its link to level 8 starts no check, and the link between the two testing
    // libraries points down from 8 to 6.
    EXPECT_EQ(messages,
              (std::vector<std::string>{
                  "qm_agent_connection (level 5) links qm_agent_thread of level 8; a component links only components "
                  "of lower levels.",
                  "qm_agent_records (level 6) links qm_agent_other of level 6; a component links only components of "
                  "lower levels.",
                  "qm_agent_records_testing (level 6) links qm_agent_thread of level 8; a component links only "
                  "components of lower levels."}));

    // Three words on a line are refused, not cut to two.
    auto refused = include_check::read_links("qm_a qm_b qm_c\n");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().with_causes(), "Line 1 of the component links is not a target and the one it links.");
}

TEST(IncludeCheck, a_link_through_helper_targets_of_other_names_gets_the_level_test_of_the_end_it_reaches) {
    auto links = include_check::read_links(
        // Up through two helpers, which also link each other round.
        "qm_agent_connection reply_helpers\nreply_helpers reply_glue\nreply_glue reply_helpers\n"
        "reply_glue qm_agent_thread\n"
        // Down through a helper, and a helper no component links.
        "qm_agent_thread thread_helpers\nthread_helpers qm_agent_records\nloose_helper qm_agent_thread\n"
        // A component on the way is checked by its own links, not gone through.
        "qm_agent_records qm_base\nqm_base base_helpers\nbase_helpers qm_agent_thread\n");
    ASSERT_TRUE(links) << links.error().with_causes();
    std::vector<std::string> messages;
    for (const Violation& v : include_check::check_links(components, *links)) messages.push_back(v.message);
    // The way from "qm_agent_connection" runs over "reply_helpers" and "reply_glue", and the
    // message names the first. The circle between the two ends because a target is visited once.
    // "qm_agent_records" is not blamed for the second finding: its way stops at "qm_base", which
    // is reported itself.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "qm_agent_connection (level 5) links qm_agent_thread of level 8 through reply_helpers; a "
                            "component links only components of lower levels.",
                            "qm_base (level 0) links qm_agent_thread of level 8 through base_helpers; a component "
                            "links only components of lower levels."}));
}

TEST(IncludeCheck, the_longest_folder_owns_a_file) {
    // The deeper folder is listed first, so the wider "agent" that follows must not replace it.
    const std::vector<Component> nested = {{1, "agent/protocol", "qm_acp"}, {5, "agent", "qm_agent"}};
    EXPECT_EQ(include_check::owner_of(nested, "agent/protocol/tests/x.cpp")->target, "qm_acp");
    // The name continues past "agent/protocol" without a slash, so that folder does not contain it
    // and the wider one owns the file.
    EXPECT_EQ(include_check::owner_of(nested, "agent/protocolx/x.h")->target, "qm_agent");
    EXPECT_EQ(include_check::owner_of(nested, "app/x.h"), nullptr);
}

TEST(IncludeCheck, levels_read_from_the_build_file) {
    auto read = include_check::read_levels("0 base qm_base\n\n5 agent/connection qm_agent_connection\n");
    ASSERT_TRUE(read) << read.error().with_causes();
    // The blank line between the two gives no entry.
    ASSERT_EQ(read->size(), 2u);
    EXPECT_EQ((*read)[1].level, 5);
    EXPECT_EQ((*read)[1].folder, "agent/connection");
    EXPECT_EQ((*read)[1].target, "qm_agent_connection");

    // In turn: a level that is no number, a missing target, and a number with a letter behind it,
    // which reads as 5 up to the "x".
    for (const char* bad : {"five agent qm_agent\n", "5 agent\n", "5x agent qm_agent\n"}) {
        auto refused = include_check::read_levels(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error().with_causes(),
                  "Line 1 of the component levels is not a level, a folder and a target.");
    }
}

}  // namespace
