/*
 * Runs file choices through prompt_for and compares the picker options it gives back, field by
 * field, with a table. A row holds the choice and the options expected from it, so a further rule
 * needs only a further row.
 */
#include "webview/file_choice.h"

#include <gtest/gtest.h>

namespace webview {
namespace {

using Kind = web_engine::FileChoice::Kind;

TEST(FileChoice, asks_the_picker_for_what_the_input_takes_starting_beside_what_it_held) {
    struct Case {
        web_engine::FileChoice choice;
        bool files, folders, multiple;
        // A held path is split in two: /home/me/report.pdf gives the folder /home/me and, for a
        // Save, the name report.pdf. A Save that held nothing is offered download.
        QString start, save_name;
    };
    const std::vector<Case> cases = {
        {{Kind::File, {"*.csv"}, {}}, true, false, false, {}, {}},
        {{Kind::Files, {}, {"/home/me/a.png", "/home/me/b.png"}}, true, false, true, "/home/me", {}},
        {{Kind::Folder, {}, {"/srv/tree"}}, false, true, false, "/srv", {}},
        {{Kind::Save, {}, {"/home/me/report.pdf"}}, true, false, false, "/home/me", "report.pdf"},
        // A bare name, or none, says nothing of where to start.
        {{Kind::Save, {}, {"report.pdf"}}, true, false, false, {}, "report.pdf"},
        {{Kind::Save, {}, {}}, true, false, false, {}, "download"},
        {{Kind::File, {}, {""}}, true, false, false, {}, {}},
    };
    for (const Case& c : cases) {
        const gui::PathPromptOptions options = prompt_for(c.choice);
        const std::string row = c.choice.previous.join(',').toStdString();
        EXPECT_EQ(options.files, c.files) << row;
        EXPECT_EQ(options.folders, c.folders) << row;
        EXPECT_EQ(options.multiple, c.multiple) << row;
        EXPECT_EQ(options.start_folder, c.start) << row;
        EXPECT_EQ(options.save_name, c.save_name) << row;
        // Patterns must come through unchanged, so the choice itself is the expected value.
        EXPECT_EQ(options.name_patterns, c.choice.patterns) << row;
    }
}

}  // namespace
}  // namespace webview
